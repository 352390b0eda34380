// Process entry: the host receives the command line as UTF-16 text without the program name.
// Arguments are read as UTF-8 whatever the locale says.
#include <string>

#include "host/system.h"
#include "platform/win32/termination_requests.h"
#include "support/strings.h"

int main(int argc, char** argv) {
  std::u16string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += u' ';
    command_line += to_utf16(argv[i]);
  }
  // Ctrl+C and SIGTERM close the player's windows as a request to end a program does on its own
  // platform, so that the frame loop ends and the shutdown runs.
  win32::catch_termination_signals();
  return win_main(command_line.c_str());
}
