#pragma once
// Requests to end the process from outside it (SIGINT from a terminal's Ctrl+C, SIGTERM from a
// service manager or kill): the window stand-in answers one as the platform answers a request to
// end a program, by asking each of its windows to close (WM_CLOSE); with no window open, the
// message loop ends at once (WM_QUIT).

namespace win32 {

// Catches SIGINT and SIGTERM for the whole process, before SDL starts (SDL would otherwise turn
// them into its quit event). A handler only notes the request and gives the signal back to the
// system's default, so that a second one still ends a process whose loop no longer answers.
void catch_termination_signals();

// Notes a request as a caught signal does.
void request_termination();

// Whether a request was noted since the last call.
bool take_termination_request();

}  // namespace win32
