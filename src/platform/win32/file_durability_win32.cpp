// Windows durability: FlushFileBuffers on the file, MoveFileExW with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH for the replacement,
// OpenProcess and GetExitCodeProcess for liveness, an access list of one
// entry for a file only its user may open. NTFS journals folder entries
// itself, so a folder needs no flush.

#include "platform/file_durability.h"
#include "platform/win32/win32_text.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <aclapi.h>

#include <optional>
#include <vector>

namespace platform {

namespace {

std::error_code last_error() {
  return {static_cast<int>(GetLastError()), std::system_category()};
}

class Win32NewFile final : public NewFile {
 public:
  Win32NewFile(HANDLE file, std::wstring path, bool read_only)
      : file_(file), path_(std::move(path)), read_only_(read_only) {}
  ~Win32NewFile() override {
    if (file_ != INVALID_HANDLE_VALUE) {
      CloseHandle(file_);
    }
  }

  std::error_code write(std::string_view bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      // WriteFile takes at most a DWORD at a time.
      const std::size_t rest = bytes.size() - done;
      const DWORD chunk = rest > 0x40000000u ? 0x40000000u : static_cast<DWORD>(rest);
      DWORD written = 0;
      if (!WriteFile(file_, bytes.data() + done, chunk, &written, nullptr)) {
        return last_error();
      }
      if (written == 0) {
        return std::make_error_code(std::errc::no_space_on_device);
      }
      done += written;
    }
    return {};
  }

  std::error_code flush_to_disk() override { return FlushFileBuffers(file_) ? std::error_code{} : last_error(); }

  std::error_code set_modification_time(std::chrono::system_clock::time_point when) override {
    // FILETIME counts 100 ns from 1601-01-01; the system clock from 1970.
    constexpr long long from_1601_to_1970 = 116444736000000000LL;
    const long long ticks =
        std::chrono::duration_cast<std::chrono::duration<long long, std::ratio<1, 10000000>>>(when.time_since_epoch())
            .count() +
        from_1601_to_1970;
    FILETIME time{static_cast<DWORD>(ticks & 0xFFFFFFFFLL), static_cast<DWORD>(ticks >> 32)};
    return SetFileTime(file_, nullptr, nullptr, &time) ? std::error_code{} : last_error();
  }

  std::error_code close() override {
    const HANDLE file = file_;
    file_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(file)) {
      return last_error();
    }
    if (read_only_) {
      const DWORD attributes = GetFileAttributesW(path_.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES ||
          !SetFileAttributesW(path_.c_str(), attributes | FILE_ATTRIBUTE_READONLY)) {
        return last_error();
      }
    }
    return {};
  }

 private:
  HANDLE file_;
  std::wstring path_;
  bool read_only_;
};

// An access list with a single entry: full control for the user the
// process runs as (the token's user, which an elevated start shares).
class CurrentUserOnlyAcl {
 public:
  CurrentUserOnlyAcl() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
      error_ = GetLastError();
      return;
    }
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    const bool known = size > 0 && GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    error_ = known ? ERROR_SUCCESS : GetLastError();
    CloseHandle(token);
    if (!known) {
      return;
    }
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(user_.data())->User.Sid;
    const DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
    acl_.resize(acl_size);
    if (!InitializeAcl(acl(), acl_size, ACL_REVISION) ||
        !AddAccessAllowedAce(acl(), ACL_REVISION, FILE_ALL_ACCESS, sid)) {
      error_ = GetLastError();
    }
  }

  // ERROR_SUCCESS once the list is made.
  DWORD error() const { return error_; }
  PACL acl() { return reinterpret_cast<PACL>(acl_.data()); }

 private:
  std::vector<unsigned char> user_;
  std::vector<unsigned char> acl_;
  DWORD error_ = ERROR_SUCCESS;
};

bool target_is_held(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

}  // namespace

std::unique_ptr<NewFile> create_new_file(const std::string& path, std::optional<std::uint32_t> mode,
                                         std::error_code& ec) {
  std::wstring wide = win32::widen(path);
  // Given at creation, so that no other user can open the file in between;
  // a move within the volume keeps it.
  std::optional<CurrentUserOnlyAcl> own;
  SECURITY_DESCRIPTOR descriptor;
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), &descriptor, FALSE};
  const bool user_alone = mode && (*mode & 077u) == 0;
  if (user_alone) {
    own.emplace();
    if (own->error() != ERROR_SUCCESS) {
      ec = {static_cast<int>(own->error()), std::system_category()};
      return nullptr;
    }
    if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, own->acl(), FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      ec = last_error();
      return nullptr;
    }
  }
  // CREATE_NEW fails on any existing name; FILE_FLAG_OPEN_REPARSE_POINT is
  // not needed because nothing is opened, only made.
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  user_alone ? &attributes : nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ec = last_error();
    return nullptr;
  }
  ec.clear();
  const bool read_only = mode && (*mode & 0200u) == 0;
  return std::make_unique<Win32NewFile>(file, std::move(wide), read_only);
}

std::error_code restrict_file_to_current_user(const std::string& path) {
  CurrentUserOnlyAcl own;
  if (own.error() != ERROR_SUCCESS) {
    return {static_cast<int>(own.error()), std::system_category()};
  }
  std::wstring wide = win32::widen(path);
  // Protected: the entries the folder hands down no longer apply.
  const DWORD error = SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                            nullptr, own.acl(), nullptr);
  return {static_cast<int>(error), std::system_category()};
}

std::error_code flush_file_to_disk(const std::string& path) {
  const std::wstring wide = win32::widen(path);
  // FlushFileBuffers needs a handle with write access.
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return last_error();
  }
  const std::error_code ec = FlushFileBuffers(file) ? std::error_code{} : last_error();
  CloseHandle(file);
  return ec;
}

std::error_code flush_folder_to_disk(const std::string& /*folder*/) {
  return {};
}

std::error_code replace_file(const std::string& from, const std::string& to) {
  const std::wstring wide_from = win32::widen(from);
  const std::wstring wide_to = win32::widen(to);
  // A scanner or an indexer opens a fresh file for a moment; about half a
  // second of retries outlasts that, while a file held open for good still
  // fails soon.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return {};
    }
    const DWORD error = GetLastError();
    if (!target_is_held(error) || attempt >= 25) {
      return {static_cast<int>(error), std::system_category()};
    }
    Sleep(20);
  }
}

bool process_is_alive(std::int64_t pid) {
  if (pid <= 0 || pid > 0xFFFFFFFFLL) {
    return false;
  }
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) {
    // Another user's process exists but may not be asked.
    return GetLastError() == ERROR_ACCESS_DENIED;
  }
  DWORD code = 0;
  const bool alive = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return alive;
}

std::int64_t current_process_id() {
  return static_cast<std::int64_t>(GetCurrentProcessId());
}

std::optional<std::int64_t> process_start_time_ms(std::int64_t pid) {
  if (pid <= 0 || pid > 0xFFFFFFFFLL) {
    return std::nullopt;
  }
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) {
    return std::nullopt;
  }
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  const bool known = GetProcessTimes(process, &created, &exited, &kernel, &user) != 0;
  CloseHandle(process);
  if (!known) {
    return std::nullopt;
  }
  // 100-nanosecond steps since 1601; 11,644,473,600 seconds lie between 1601 and 1970.
  const std::uint64_t steps = (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  return static_cast<std::int64_t>(steps / 10000) - 11644473600000LL;
}

}  // namespace platform
