// Windows appends: a handle that may only append. The system moves every
// write of such a handle to the end of the file at the moment of the write,
// which the C runtime's "a" mode (seek, then write) does not do. Where the
// file system emulates that with its own seek and write (Wine does, and two
// processes then lost lines to each other), nothing stops a second writer
// between the two, so each write also holds an exclusive lock. Windows locks
// keep out readers of the bytes they cover, so the lock covers one byte far
// past any end a log reaches, which only other appenders ask for; it needs
// read access besides.

#include "platform/file_append.h"
#include "platform/win32/win32_text.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace platform {

namespace {

HANDLE open_for_append(const std::wstring& path, DWORD access) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

AppendResult append_to_file(const std::string& path, std::string_view bytes) {
  const std::wstring wide = win32::widen(path);
  HANDLE file = open_for_append(wide, FILE_APPEND_DATA | FILE_READ_DATA);
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    // A file we may append to but not read still gets its line, unlocked.
    file = open_for_append(wide, FILE_APPEND_DATA);
  }
  if (file == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_PATH_NOT_FOUND ? AppendResult::folder_missing : AppendResult::failed;
  }
  OVERLAPPED turn{};
  turn.OffsetHigh = 0x7FFFFFFF;
  const bool locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != 0;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  if (locked) {
    UnlockFileEx(file, 0, 1, 0, &turn);
  }
  CloseHandle(file);
  return ok && written == bytes.size() ? AppendResult::ok : AppendResult::failed;
}

}  // namespace platform
