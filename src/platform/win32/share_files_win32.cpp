// Windows: copies go into a side file that MoveFileExW names without
// MOVEFILE_REPLACE_EXISTING, which fails when the name is taken. A folder is
// identified by the volume serial number and the file index that
// GetFileInformationByHandle gives (SMB servers pass them on).

#include "platform/share_files.h"

#include <algorithm>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace platform {

namespace fs = std::filesystem;

namespace {

// ERROR_DISK_QUOTA_EXCEEDED, which not every SDK's headers define.
constexpr DWORD DISK_QUOTA_EXCEEDED = 1295;

// The step names only tell a developer which call failed; what the technician
// reads is made above this layer from the error code and the path
// (runtime/file_errors.h).
[[noreturn]] void fail(const char* what, const fs::path& path, DWORD error) {
  throw fs::filesystem_error(what, path, std::error_code(static_cast<int>(error), std::system_category()));
}

// Sole owner of one handle. It can be neither copied nor moved; open_for_information can still
// return it because the returned temporary is built directly in the caller's variable.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null, so that value also serves as
  // the empty state.
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  void reset() {
    if (valid()) {
      CloseHandle(handle_);
    }
    handle_ = INVALID_HANDLE_VALUE;
  }
  // Closes a valid handle and returns 0 or the error, which the destructor would swallow. The
  // member is cleared first so that reset cannot close the same handle again.
  DWORD close_checked() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) ? 0 : GetLastError();
  }

 private:
  HANDLE handle_;
};

// 100-nanosecond ticks since 1601 to nanoseconds since 1970.
std::int64_t unix_nanoseconds(const FILETIME& time) {
  const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  // The constant is 11,644,473,600 seconds in ticks. A tick count of 116444736010000000 leaves
  // 10,000,000 ticks, times 100 is 1,000,000,000 ns, one second after 1970. Earlier times come out
  // negative.
  return (static_cast<std::int64_t>(ticks) - 116444736000000000LL) * 100;
}

// Asking only for attributes and sharing everything lets this succeed while others have the file
// open. The caller checks valid().
Handle open_for_information(const fs::path& path) {
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened too.
  return Handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

class Win32PendingCopy final : public PendingCopy {
 public:
  Win32PendingCopy(fs::path side, FileFacts source, std::uint64_t copied)
      : side_(std::move(side)), source_(source), copied_(copied) {}
  ~Win32PendingCopy() override {
    if (!published_) {
      DeleteFileW(side_.c_str());
    }
  }

  const FileFacts& source() const override { return source_; }
  // Can be less than source().size when the source ended early during the copy.
  std::uint64_t bytes_copied() const override { return copied_; }

  bool publish(const fs::path& target) override {
    if (MoveFileExW(side_.c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED)) {
      published_ = true;
      return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
      return false;
    }
    fail("name", target, error);
  }

 private:
  fs::path side_;
  FileFacts source_;
  std::uint64_t copied_;
  bool published_ = false;
};

}  // namespace

// Two paths lead to the same file or folder when both the volume serial and the index match.
// Nothing is returned when the path cannot be opened or queried.
std::optional<FileIdentity> file_identity(const fs::path& path) {
  Handle handle = open_for_information(path);
  if (!handle.valid()) {
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info)) {
    return std::nullopt;
  }
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// A missing path, a failed query and a folder all give the same empty result.
std::optional<FileFacts> regular_file_facts(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  return FileFacts{(static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                   unix_nanoseconds(data.ftLastWriteTime)};
}

std::unique_ptr<PendingCopy> start_copy(const fs::path& source, const fs::path& folder, const fs::path& side_file) {
  (void)folder;
  Handle in(CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in.valid()) {
    fail("open", source, GetLastError());
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(in.get(), &info)) {
    fail("open", source, GetLastError());
  }
  const FileFacts facts{(static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                        unix_nanoseconds(info.ftLastWriteTime)};

  Handle out(CreateFileW(side_file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!out.valid()) {
    fail("create", side_file, GetLastError());
  }
  std::uint64_t copied = 0;
  try {
    std::vector<char> buffer(1 << 20);
    while (copied < facts.size) {
      const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(buffer.size(), facts.size - copied));
      DWORD got = 0;
      if (!ReadFile(in.get(), buffer.data(), want, &got, nullptr)) {
        fail("read", source, GetLastError());
      }
      if (got == 0) {
        break;
      }
      DWORD done = 0;
      while (done < got) {
        DWORD put = 0;
        if (!WriteFile(out.get(), buffer.data() + done, got - done, &put, nullptr)) {
          fail("write", side_file, GetLastError());
        }
        if (put == 0) {
          fail("write", side_file, ERROR_WRITE_FAULT);
        }
        done += put;
      }
      copied += got;
    }
    if (!SetFileTime(out.get(), nullptr, &info.ftLastAccessTime, &info.ftLastWriteTime)) {
      fail("set time", side_file, GetLastError());
    }
    if (const DWORD error = out.close_checked(); error != 0) {
      fail("write", side_file, error);
    }
  } catch (...) {
    out.reset();
    DeleteFileW(side_file.c_str());
    throw;
  }
  return std::make_unique<Win32PendingCopy>(side_file, facts, copied);
}

FileErrorKind classify_file_error(const std::error_code& code) {
  // A system code is decided entirely in this switch, whose default returns; the portable
  // comparisons below see only other categories.
  if (code.category() == std::system_category()) {
    switch (static_cast<DWORD>(code.value())) {
      case ERROR_DISK_FULL:
      case ERROR_HANDLE_DISK_FULL:
      case DISK_QUOTA_EXCEEDED:
        return FileErrorKind::no_space;
      case ERROR_WRITE_PROTECT:
        return FileErrorKind::read_only;
      case ERROR_ACCESS_DENIED:
      case ERROR_NETWORK_ACCESS_DENIED:
        return FileErrorKind::access_denied;
      // A path that is not found gets the same kind as a lost network connection.
      case ERROR_PATH_NOT_FOUND:
      case ERROR_FILE_NOT_FOUND:
      case ERROR_BAD_NETPATH:
      case ERROR_BAD_NET_NAME:
      case ERROR_NETNAME_DELETED:
      case ERROR_UNEXP_NET_ERR:
      case ERROR_NETWORK_UNREACHABLE:
      case ERROR_HOST_UNREACHABLE:
      case ERROR_CONNECTION_ABORTED:
      case ERROR_DEV_NOT_EXIST:
      case ERROR_SEM_TIMEOUT:
      case ERROR_BAD_NET_RESP:
      case ERROR_REM_NOT_LIST:
        return FileErrorKind::unreachable;
      default:
        return FileErrorKind::other;
    }
  }
  // The standard library reports some failures in the portable codes.
  if (code == std::errc::no_space_on_device) return FileErrorKind::no_space;
  if (code == std::errc::read_only_file_system) return FileErrorKind::read_only;
  if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted) {
    return FileErrorKind::access_denied;
  }
  if (code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory) {
    return FileErrorKind::unreachable;
  }
  return FileErrorKind::other;
}

}  // namespace platform
