#pragma once

// Runs a program with a time limit and collects what it printed.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct RunOptions {
  std::filesystem::path working_directory;  // empty: the program's folder
  std::string standard_input;               // written, then the input is closed
  std::chrono::milliseconds timeout{20000};
  std::vector<std::pair<std::string, std::string>> extra_env;
  std::vector<std::string> remove_env;
};

struct RunResult {
  int exit_code = -1;
  bool timed_out = false;
  bool crashed = false;
  std::string out;
  std::string err;
};

RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// The same with the program's main thread on a stack of stack_kib KiB: under
// a shell that lowers the limit first on POSIX; on Windows, where the
// executable's header sets the size, by rewriting that header, so the program
// must be a copy of the test's own (as a Windows test installation has).
RunResult run_program_on_stack(const std::filesystem::path& program, const std::vector<std::string>& args,
                               int stack_kib, const RunOptions& options = {});

}  // namespace test_support
