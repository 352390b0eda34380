/*
 * Starts a program with its standard output and error joined on one pipe, reads that pipe until it
 * closes, the deadline passes or the output bound is exceeded, and then reaps the child. The
 * address-space bound is set from the parent right after the spawn. On a timeout or a cut output
 * the child is killed and its exit status is left unread. abnormal_end turns the result fields
 * into a message.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/printf.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

process_result_t run_process(const std::vector<std::string>& arguments, const process_limits_t& limits) {
  process_result_t result;
  if (arguments.empty()) return result;
  int pipe_ends[2];
  // O_CLOEXEC keeps both pipe ends out of the child beyond the two dup2 copies, so the read loop
  // sees end-of-file once the child closes its output.
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
    result.output = std::strerror(errno);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  // Output and error go to the same write end, so `output` holds them interleaved in the order
  // they were written.
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
  std::vector<char*> argv;
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH for the program and returns an error number instead of setting
  // errno.
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed, or the read loop would never see end-of-file.
  close(pipe_ends[1]);
  if (spawned != 0) {
    close(pipe_ends[0]);
    result.output = "cannot run " + arguments[0] + ": " + std::strerror(spawned);
    return result;
  }
  // Set from here rather than in the child, which posix_spawn gives no hook: the program has at most
  // started when the bound takes hold, and every allocation after it counts.
  if (limits.memory_bytes > 0) {
    // The soft and hard limits are set equal, so the child cannot raise its own bound.
    const rlimit memory{limits.memory_bytes, limits.memory_bytes};
    prlimit(pid, RLIMIT_AS, &memory, nullptr);
  }
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                           std::chrono::duration<double>(limits.seconds));
  char buffer[4096];
  for (;;) {
    int wait_ms = -1;
    if (limits.seconds > 0) {
      // Rounding up means a deadline 0.4 ms away still waits 1 ms instead of ending early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
      if (left <= 0) {
        result.timed_out = true;
        break;
      }
      // With no time limit, poll blocks indefinitely (-1); otherwise it waits for what is left,
      // capped at one minute.
      wait_ms = static_cast<int>(std::min<long long>(left, 1000 * 60));
    }
    pollfd readable{pipe_ends[0], POLLIN, 0};
    const int ready = poll(&readable, 1, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) continue;  // the deadline is checked above
    // A read of 0 bytes is end-of-file, which ends the loop; an EINTR retries; any other error
    // stops reading.
    const ssize_t n = read(pipe_ends[0], buffer, sizeof(buffer));
    if (n > 0) {
      result.output.append(buffer, static_cast<size_t>(n));
      // With a 1 MiB bound, output that grows to 1 MiB + 100 bytes is cut to exactly 1 MiB and the
      // child is then killed.
      if (limits.output_bytes > 0 && result.output.size() > limits.output_bytes) {
        result.output.resize(limits.output_bytes);
        result.output_cut = true;
        break;
      }
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipe_ends[0]);
  int status = 0;
  bool reaped = false;
  // A program that closed its output may still run: the deadline holds until it exits.
  while (!result.timed_out && !result.output_cut && limits.seconds > 0) {
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) {
      reaped = true;
      break;
    }
    if (ended < 0 && errno != EINTR) break;
    if (clock::now() >= deadline) {
      result.timed_out = true;
    } else {
      usleep(2000);
    }
  }
  // SIGKILL cannot be caught, so a hung or chattering child always ends here.
  if (result.timed_out || result.output_cut) kill(pid, SIGKILL);
  // The child is always reaped, so no zombie is left, and EINTR retries the wait.
  if (!reaped)
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  // A killed run keeps exit_code at -1 and signal at 0, so its only mark is its flag.
  if (result.timed_out || result.output_cut) return result;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::string abnormal_end(const process_result_t& result, const process_limits_t& limits) {
  // Timeout is checked first, then the cut output, then a signal.
  if (result.timed_out) return fmt::sprintf("ran longer than %g s: stopped", limits.seconds);
  if (result.output_cut)
    return fmt::sprintf("printed more than %d MiB: stopped", static_cast<int>(limits.output_bytes >> 20));
  if (result.signal != 0) {
    std::string text = fmt::sprintf("ended by signal %d (%s)", result.signal, strsignal(result.signal));
    // Past the address-space bound an allocation fails, and the program aborts or faults.
    if (limits.memory_bytes > 0 && (result.signal == SIGABRT || result.signal == SIGSEGV))
      text += fmt::sprintf(", perhaps past its %d MiB of memory or its stack",
                           static_cast<int>(limits.memory_bytes >> 20));
    return text;
  }
  return {};
}
