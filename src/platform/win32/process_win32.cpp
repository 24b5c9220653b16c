// Windows child processes: CreateProcessW with a quoted command line, an
// optional output pipe and the hidden-start settings.

#include "platform/platform.h"
#include "platform/win32/win32_text.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <stdexcept>

namespace platform {

namespace {

// Each entry becomes name, equals sign, value and a null, so a=1 and B=2 give "a=1\0B=2\0" before
// the closing null.
std::wstring environment_block(const Environment& env) {
  std::vector<std::pair<std::wstring, std::wstring>> wide;
  for (const auto& [k, v] : env) {
    wide.emplace_back(win32::widen(k), win32::widen(v));
  }
  // CreateProcessW expects the block sorted by name, case-insensitively.
  std::sort(wide.begin(), wide.end(), [](const auto& a, const auto& b) {
    // Ordinal comparison ignores the user's locale, and TRUE ignores case. Equal names compare as
    // not less, which std::sort needs for a valid ordering.
    return CompareStringOrdinal(a.first.c_str(), -1, b.first.c_str(), -1, TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const auto& [k, v] : wide) {
    block += k;
    block += L'=';
    block += v;
    block += L'\0';
  }
  // This second null in a row, after the last entry's own, marks the end of the block.
  block += L'\0';
  return block;
}

class Win32Child final : public ChildProcess {
 public:
  Win32Child(PROCESS_INFORMATION info, HANDLE read_pipe) : info_(info), read_pipe_(read_pipe) {}
  ~Win32Child() override {
    close_pipe();
    if (!detached_ && !waited_) {
      wait();
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }

  std::int64_t pid() const override { return static_cast<std::int64_t>(info_.dwProcessId); }

  std::size_t read_output(char* buffer, std::size_t size) override {
    if (read_pipe_ == nullptr) {
      return 0;
    }
    DWORD n = 0;
    // The cap of 1 MiB per call keeps the size within a DWORD; callers loop until 0 comes back.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20));
    // ReadFile fails once every write end is closed and the pipe is drained. That normal end and a
    // real read error both look the same to the caller: 0, now and on later calls.
    if (!ReadFile(read_pipe_, buffer, want, &n, nullptr) || n == 0) {
      close_pipe();
      return 0;
    }
    return n;
  }

  int wait() override {
    if (waited_) {
      return status_;
    }
    close_pipe();
    WaitForSingleObject(info_.hProcess, INFINITE);
    return collected();
  }

  // The pipe stays open: a reader may still be taking the child's last words.
  std::optional<int> wait_for(std::chrono::milliseconds limit) override {
    if (waited_) {
      return status_;
    }
    const auto ms = std::clamp<long long>(limit.count(), 0, INFINITE - 1);
    if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(ms)) != WAIT_OBJECT_0) {
      return std::nullopt;
    }
    return collected();
  }

  // Only cancels the wait in the destructor. The handles are still closed there, which does not
  // end the child, but its later writes to the pipe fail.
  void detach() override {
    close_pipe();
    detached_ = true;
  }

 private:
  // The status of the child that has ended.
  int collected() {
    DWORD code = 1;
    GetExitCodeProcess(info_.hProcess, &code);
    status_ = static_cast<int>(code);
    waited_ = true;
    return status_;
  }
  void close_pipe() {
    if (read_pipe_ != nullptr) {
      CloseHandle(read_pipe_);
      read_pipe_ = nullptr;
    }
  }

  PROCESS_INFORMATION info_;
  HANDLE read_pipe_;
  bool waited_ = false;
  bool detached_ = false;
  int status_ = -1;
};

}  // namespace

std::unique_ptr<ChildProcess> start_process(const ProcessLaunch& process_launch) {
  std::wstring command_line = win32::quote_argument(win32::widen(process_launch.program));
  for (const auto& arg : process_launch.args) {
    command_line += L' ';
    command_line += win32::quote_argument(win32::widen(arg));
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  if (process_launch.hide_window) {
    startup.dwFlags |= STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    flags |= hidden_start_creation_flags();
  }

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_pipe = nullptr;
  HANDLE write_pipe = nullptr;
  HANDLE null_in = nullptr;
  HANDLE null_out = nullptr;
  HANDLE own_error = nullptr;
  BOOL inherit_handles = FALSE;
  if (process_launch.stdio != ChildStdio::inherit) {
    null_in =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
    startup.hStdInput = null_in;
    if (process_launch.stdio == ChildStdio::null_input_merged_output_pipe ||
        process_launch.stdio == ChildStdio::null_input_output_pipe) {
      if (!CreatePipe(&read_pipe, &write_pipe, &inheritable, 0)) {
        CloseHandle(null_in);
        throw std::runtime_error("CreatePipe: " + win32::error_text(GetLastError()));
      }
      SetHandleInformation(read_pipe, HANDLE_FLAG_INHERIT, 0);
      startup.hStdOutput = write_pipe;
      startup.hStdError = write_pipe;
      if (process_launch.stdio == ChildStdio::null_input_output_pipe) {
        // Our own error handle need not be inheritable: the child gets an
        // inheritable copy of it (or nothing when we have none).
        HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
        if (error == nullptr || error == INVALID_HANDLE_VALUE ||
            !DuplicateHandle(GetCurrentProcess(), error, GetCurrentProcess(), &own_error, 0, TRUE,
                             DUPLICATE_SAME_ACCESS)) {
          own_error = nullptr;
        }
        startup.hStdError = own_error;
      }
    } else {
      null_out = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                             nullptr);
      startup.hStdOutput = null_out;
      startup.hStdError = null_out;
    }
    startup.dwFlags |= STARTF_USESTDHANDLES;
    inherit_handles = TRUE;
  }

  std::wstring env_block;
  void* env_pointer = nullptr;
  if (process_launch.environment) {
    env_block = environment_block(*process_launch.environment);
    env_pointer = env_block.data();
  }
  const std::wstring cwd = win32::widen(process_launch.working_directory);
  const std::wstring program = win32::widen(process_launch.program);

  PROCESS_INFORMATION info{};
  const BOOL ok = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, inherit_handles, flags,
                                 env_pointer, cwd.empty() ? nullptr : cwd.c_str(), &startup, &info);
  const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  for (HANDLE h : {write_pipe, null_in, null_out, own_error}) {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
    }
  }
  if (!ok) {
    if (read_pipe != nullptr) {
      CloseHandle(read_pipe);
    }
    throw std::runtime_error(process_launch.program + ": " + win32::error_text(error));
  }
  return std::make_unique<Win32Child>(info, read_pipe);
}

}  // namespace platform
