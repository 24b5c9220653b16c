#pragma once

// Kills a writer in the middle of its work, many times over: each round
// starts the program, waits until it says on standard output that it is
// writing, lets it run for a random moment and ends it with SIGKILL.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct KillLoopOptions {
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> extra_env;
  int rounds = 150;
  // The kill comes between 0 and this long after the program's first line.
  std::chrono::microseconds longest_delay{40000};
  // A round whose program says nothing within this time fails the loop.
  std::chrono::milliseconds start_limit{20000};
};

// Runs the rounds; after_kill gets the round's number once the killed child is
// reaped. Throws std::runtime_error when a child cannot start, says nothing
// in time or ends before it is killed.
void kill_while_writing(const std::filesystem::path& program, const KillLoopOptions& options,
                        const std::function<void(int round)>& after_kill);

// Lines for the child's side: tells the parent it is writing now.
void announce_writing();

}  // namespace test_support
