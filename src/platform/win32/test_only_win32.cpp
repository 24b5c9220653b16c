#include "platform/stop_request.h"
#include "platform/test_only.h"
#include "platform/win32/win32_text.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winsock2.h>

#include <cstdio>
#include <stdexcept>

namespace platform::test_only {

namespace {
// The code QProcess::kill gives, so that QProcess reports a crash either way.
constexpr UINT killed_code = 0xf291;
}  // namespace

bool kill_process(std::int64_t pid) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  const BOOL ended = TerminateProcess(process, killed_code);
  CloseHandle(process);
  return ended != FALSE;
}

bool ask_process_to_end(std::int64_t pid) {
  return platform::request_process_stop(pid);
}

int killed_exit_status() {
  return static_cast<int>(killed_code);
}

void cut_connection(std::intptr_t socket) {
  // Both directions shut: the peer sees the end at once, and later sends
  // fail with an error instead of reaching it. Closing is its owner's.
  ::shutdown(static_cast<SOCKET>(socket), SD_BOTH);
}

void write_exactly(std::string_view bytes, bool error_stream) {
  // What the C runtime's streams still hold goes first.
  std::fflush(error_stream ? stderr : stdout);
  HANDLE handle = GetStdHandle(error_stream ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

std::optional<std::string> windows_1250_to_utf8(const std::string& bytes) {
  if (bytes.empty()) return std::string();
  const int size = static_cast<int>(bytes.size());
  const int wide_size = MultiByteToWideChar(1250, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (wide_size <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  MultiByteToWideChar(1250, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), wide_size);
  return win32::narrow(wide);
}

std::unique_ptr<ChildProcess> start_on_terminal(const ProcessLaunch& process_launch, unsigned short) {
  throw std::runtime_error(process_launch.program +
                           ": no pseudo-terminal that passes a program's bytes on as written on Windows");
}

bool make_fifo(const std::string&) {
  return false;
}

std::intptr_t open_fifo_when_read(const std::string&, std::chrono::milliseconds) {
  return -1;
}

bool write_and_close(std::intptr_t, std::string_view) {
  return false;
}

bool may_mount() {
  return false;
}

std::string mount_memory_file_system(const std::string&, std::uint64_t) {
  return "no file system of a chosen size without an administrator's virtual disk";
}

std::string bind_folder(const std::string&, const std::string&) {
  return "no bind mounts on Windows";
}

bool remount(const std::string&, bool, std::uint64_t) {
  return false;
}

void unmount_lazily(const std::string&) {}

}  // namespace platform::test_only
