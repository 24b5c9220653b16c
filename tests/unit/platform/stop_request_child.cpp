// The child of the stop request tests, on Linux and on Windows. It answers
// on its standard output, one line at a time, flushed at once:
//
//   listen <count> <delay ms> [<after ms>]
//       <count> listeners one after the other, each made <delay ms> after the
//       one before ended: "listening" when it is made (or "not listening"),
//       then "stop <calls>" once a request reached it (the calls it got in
//       that request and the 300 ms after it) or "none" after 20 s without.
//       Then "resources <before> <after>": its threads and handles (Windows)
//       or open descriptors (Linux) before the first listener and after the
//       last.
//       With <after ms>: "after", and it goes on that long without a
//       listener; then it ends with 0.

#include "platform/platform.h"
#include "platform/stop_request.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <tlhelp32.h>
#endif

namespace {

using namespace std::chrono_literals;

std::atomic<int> stop_calls{0};

void count_stop() {
  stop_calls.fetch_add(1);
}

void say(const std::string& line) {
  const std::string bytes = line + "\n";
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

std::string resources_in_use() {
#if defined(_WIN32)
  // Threads and handles (Wine counts no handles: always 0 there).
  long threads = 0;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot != INVALID_HANDLE_VALUE) {
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
      threads += entry.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
    }
    CloseHandle(snapshot);
  }
  DWORD handles = 0;
  GetProcessHandleCount(GetCurrentProcess(), &handles);
  return "threads:" + std::to_string(threads) + ",handles:" + std::to_string(handles);
#else
  std::error_code ec;
  long count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec); !ec && it != decltype(it)();
       it.increment(ec)) {
    ++count;
  }
  return "descriptors:" + std::to_string(count);
#endif
}

int listen(int count, int delay_ms, int after_ms) {
  const std::string before = resources_in_use();
  for (int i = 0; i < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    stop_calls.store(0);
    const platform::StopRequestListener listener(count_stop);
    say(listener.listening() ? "listening" : "not listening");
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (stop_calls.load() == 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(1ms);
    }
    if (stop_calls.load() == 0) {
      say("none");
      continue;
    }
    std::this_thread::sleep_for(300ms);
    say("stop " + std::to_string(stop_calls.load()));
  }
  say("resources " + before + " " + resources_in_use());
  if (after_ms >= 0) {
    say("after");
    std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
  }
  return 0;
}

int run(const std::vector<std::string>& args) {
  if (args.size() >= 4 && args[1] == "listen") {
    return listen(std::stoi(args[2]), std::stoi(args[3]), args.size() >= 5 ? std::stoi(args[4]) : -1);
  }
  return 100;
}

}  // namespace

#if defined(_WIN32)
int wmain() {
  return run(platform::command_line_arguments(0, nullptr));
}
#else
int main(int argc, char** argv) {
  return run(platform::command_line_arguments(argc, argv));
}
#endif
