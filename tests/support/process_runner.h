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

}  // namespace test_support
