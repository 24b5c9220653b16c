// The child program of the Windows platform tests. The first argument names
// what it does; everything it learns it writes to its standard output in the
// form of test_child_protocol.h.
//
//   args ...                     every further argument as the system gave it
//   streams <code>               a line to each of output and error, then exit <code>
//   startup                      how it was started: show-window flag, show mode, console
//   append <file> <tag> <count>  <count> lines through platform::append_to_file
//   exe-path                     platform::executable_path()
//   env <name>                   platform::get_env(name), or "absent"
//   stdin                        platform::standard_input_present()
//   sleep <ms>

#include "platform/file_append.h"
#include "platform/platform.h"
#include "platform/win32/win32_text.h"
#include "test_child_protocol.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

// The arguments as CommandLineToArgvW reads the command line, independent of
// the C runtime's own parser.
std::vector<std::string> arguments() {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(platform::win32::narrow(wide[i]));
  LocalFree(wide);
  return out;
}

}  // namespace

int wmain() {
  const std::vector<std::string> args = arguments();
  if (args.size() < 2) return 100;
  const std::string& mode = args[1];
  if (mode == "args") {
    say(std::to_string(args.size() - 2));
    for (std::size_t i = 2; i < args.size(); ++i) say(win32_test::to_hex(args[i]));
    return 0;
  }
  if (mode == "streams" && args.size() == 3) {
    std::fputs("to-output\n", stdout);
    std::fflush(stdout);
    std::fputs("to-error\n", stderr);
    std::fflush(stderr);
    return std::stoi(args[2]);
  }
  if (mode == "startup") {
    STARTUPINFOW info{};
    info.cb = sizeof info;
    GetStartupInfoW(&info);
    say(std::to_string((info.dwFlags & STARTF_USESHOWWINDOW) != 0 ? 1 : 0));
    say(std::to_string(info.wShowWindow));
    say(std::to_string(GetConsoleWindow() != nullptr ? 1 : 0));
    return 0;
  }
  if (mode == "append" && args.size() == 5) {
    const int count = std::stoi(args[4]);
    // Long lines: a torn write shows as a line of the wrong length.
    const std::string padding(120, static_cast<char>('a' + (args[3][0] % 26)));
    for (int i = 0; i < count; ++i) {
      const std::string line = args[3] + " " + std::to_string(i) + " " + padding + "\n";
      if (platform::append_to_file(args[2], line) != platform::AppendResult::ok) return 3;
    }
    return 0;
  }
  if (mode == "exe-path") {
    say(win32_test::to_hex(platform::executable_path()));
    return 0;
  }
  if (mode == "env" && args.size() == 3) {
    const auto value = platform::get_env(args[2]);
    say(value ? win32_test::to_hex(*value) : "absent");
    return 0;
  }
  if (mode == "stdin") {
    say(platform::standard_input_present() ? "1" : "0");
    return 0;
  }
  if (mode == "sleep" && args.size() == 3) {
    Sleep(static_cast<DWORD>(std::stoul(args[2])));
    return 0;
  }
  return 101;
}
