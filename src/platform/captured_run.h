#pragma once

// Running a short-lived program to completion with its output and error
// streams captured apart, within a time limit. Standard types only, like
// platform.h.

#include "platform/platform.h"

#include <chrono>
#include <string>

namespace platform {

struct CapturedRun {
  int exit_code = -1;      // minus the signal number when a signal ended it
  bool timed_out = false;  // the limit passed and the program was killed
  std::string output;      // raw bytes of the standard output
  std::string error;       // raw bytes of the standard error
};

// Starts process_launch.program without a shell (a bare name is looked up in PATH),
// with the null device as standard input, reads both streams until the
// program ends, and kills it when the limit passes, keeping what it wrote so
// far. process_launch.stdio is ignored. Throws std::runtime_error when the program
// cannot be started.
CapturedRun run_captured(const ProcessLaunch& process_launch, std::chrono::milliseconds time_limit);

}  // namespace platform
