#pragma once
// Runs a program and collects what it prints (standard output and error together), within limits:
// a program that runs past its time, prints past its output bound or is ended by a signal is said
// so, so that no source can hang the build or fill its memory through the program.

#include <cstddef>
#include <string>
#include <vector>

struct process_limits_t {
  double seconds = 0;       // wall-clock time before the program is killed; 0: no limit
  size_t memory_bytes = 0;  // the program's address space, set as it starts; 0: no limit
  size_t output_bytes = 0;  // what it may print before it is killed; 0: no limit
};

struct process_result_t {
  int exit_code = -1;  // -1 when the program could not be started or did not exit normally
  int signal = 0;      // the signal that ended it, when one did
  bool timed_out = false;
  bool output_cut = false;  // killed for printing more than its bound (`output` holds the bound)
  std::string output;
};

process_result_t run_process(const std::vector<std::string>& arguments, const process_limits_t& limits = {});

// Why a run that did not exit normally ended ("ran longer than 60 s: stopped", "ended by signal 11
// (Segmentation fault)"), or an empty text when it exited.
std::string abnormal_end(const process_result_t& result, const process_limits_t& limits);
