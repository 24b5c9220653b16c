// Windows locks: LockFileEx on a handle of our own. The system releases the
// locks of a handle when it is closed, which it also does for every handle of
// a process that ends or is killed. A null security descriptor keeps the
// handle out of child processes.

#include "platform/file_lock.h"
#include "platform/win32/win32_text.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace platform {

FileLockAttempt try_lock_file(const std::string& path) {
  FileLockAttempt attempt;
  const std::wstring wide = win32::widen(path);
  HANDLE file =
      CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    attempt.error = win32::error_text(GetLastError());
    return attempt;
  }
  OVERLAPPED whole{};
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
    attempt.state = FileLockState::locked;
    attempt.handle = reinterpret_cast<std::intptr_t>(file);
    return attempt;
  }
  const DWORD reason = GetLastError();
  CloseHandle(file);
  if (reason == ERROR_LOCK_VIOLATION || reason == ERROR_IO_PENDING) {
    attempt.state = FileLockState::held;
  } else {
    attempt.error = win32::error_text(reason);
  }
  return attempt;
}

void release_file_lock(std::intptr_t handle) {
  if (handle == -1 || handle == 0) {
    return;
  }
  HANDLE file = reinterpret_cast<HANDLE>(handle);
  OVERLAPPED whole{};
  UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(file);
}

}  // namespace platform
