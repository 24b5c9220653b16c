#include "platform/test_only.h"
#include "platform/win32/win32_text.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <windows.h>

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

int killed_exit_status() {
  return static_cast<int>(killed_code);
}

void cut_connection(std::intptr_t socket) {
  // Both directions shut: the peer sees the end at once, and later sends
  // fail with an error instead of reaching it. Closing is its owner's.
  ::shutdown(static_cast<SOCKET>(socket), SD_BOTH);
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

}  // namespace platform::test_only
