// Windows appends: a handle opened with FILE_APPEND_DATA only. The system
// moves every write of such a handle to the end of the file at the moment of
// the write, which the C runtime's "a" mode (seek, then write) does not do.

#include "platform/file_append.h"
#include "platform/win32/win32_text.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace platform {

AppendResult append_to_file(const std::string& path, std::string_view bytes) {
  const std::wstring wide = win32::widen(path);
  HANDLE file = CreateFileW(wide.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_PATH_NOT_FOUND ? AppendResult::folder_missing : AppendResult::failed;
  }
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size() ? AppendResult::ok : AppendResult::failed;
}

}  // namespace platform
