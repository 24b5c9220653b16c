// Linux: copies go into an O_TMPFILE file that linkat names once it is whole
// (one directory change per copy instead of a create and a rename); file
// systems without O_TMPFILE (CIFS, for one) get a side file that is renamed
// with RENAME_NOREPLACE, or linked, or as the last resort renamed after a
// check that the name is free.

#include "platform/posix/posix_io.h"
#include "platform/share_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

namespace {

using posix::open_retrying;

// The step names only tell a developer which call failed; what the technician
// reads is made above this layer from the error code and the path
// (runtime/file_errors.h).
[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

std::int64_t nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = -1;
  }
  // Closes and reports the failure, which a network file system may hold
  // back until here (a write the server refused).
  int close_checked() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// The rest of the content through a buffer: its errors tell which side failed.
void copy_by_buffer(int in, int out, std::uint64_t size, const fs::path& source, const fs::path& target,
                    std::uint64_t& copied) {
  std::vector<char> buffer(1 << 20);
  while (copied < size) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - copied));
    const ssize_t got = ::read(in, buffer.data(), want);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail("read", source, errno);
    }
    if (got == 0) {
      return;
    }
    // A full file system says so in the reason.
    if (const int error = posix::write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
      fail("write", target, error);
    }
    copied += static_cast<std::uint64_t>(got);
  }
}

void copy_content(int in, int out, std::uint64_t size, const fs::path& source, const fs::path& target,
                  std::uint64_t& copied) {
  // In the kernel where it can (no copy through this process, a clone on
  // file systems that share blocks). The copy holds the bytes the source had
  // when it was opened; a source that shrank meanwhile gives a short copy,
  // which the size check after it notices. Any failure goes on through the
  // buffer, which tells the side that failed.
  while (copied < size) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(size - copied), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return;
    if (n < 0) {
      copy_by_buffer(in, out, size, source, target, copied);
      return;
    }
    copied += static_cast<std::uint64_t>(n);
  }
}

class PosixPendingCopy final : public PendingCopy {
 public:
  PosixPendingCopy(Descriptor&& anonymous, fs::path side, FileFacts source, std::uint64_t copied)
      : anonymous_(std::move(anonymous)), side_(std::move(side)), source_(source), copied_(copied) {}
  ~PosixPendingCopy() override {
    if (!side_.empty() && !published_) {
      ::unlink(side_.c_str());
    }
  }

  const FileFacts& source() const override { return source_; }
  std::uint64_t bytes_copied() const override { return copied_; }

  bool publish(const fs::path& target) override {
    if (anonymous_.get() >= 0) {
      const std::string link = "/proc/self/fd/" + std::to_string(anonymous_.get());
      if (::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        published_ = true;
        anonymous_.reset();
        return true;
      }
      if (errno == EEXIST) return false;
      fail("name", target, errno);
    }
    if (::renameat2(AT_FDCWD, side_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      published_ = true;
      return true;
    }
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) fail("name", target, errno);
    if (::link(side_.c_str(), target.c_str()) == 0) {
      ::unlink(side_.c_str());
      published_ = true;
      return true;
    }
    if (errno == EEXIST) return false;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) fail("name", target, errno);
    // No atomic way on this file system: the gap between the check and the
    // rename is the only one left.
    struct stat taken {};
    if (::lstat(target.c_str(), &taken) == 0) return false;
    if (errno != ENOENT) fail("name", target, errno);
    if (::rename(side_.c_str(), target.c_str()) != 0) fail("name", target, errno);
    published_ = true;
    return true;
  }

 private:
  Descriptor anonymous_;
  fs::path side_;
  FileFacts source_;
  std::uint64_t copied_;
  bool published_ = false;
};

}  // namespace

std::optional<FileIdentity> file_identity(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return std::nullopt;
  }
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<FileFacts> regular_file_facts(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return FileFacts{static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim)};
}

std::unique_ptr<PendingCopy> start_copy(const fs::path& source, const fs::path& folder, const fs::path& side_file) {
  Descriptor in(open_retrying(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) {
    fail("open", source, errno);
  }
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) {
    fail("open", source, errno);
  }
  if (!S_ISREG(st.st_mode)) {
    fail("open", source, EINVAL);
  }
  const FileFacts facts{static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim)};
  const mode_t mode = st.st_mode & 0777;

  fs::path side;
  Descriptor out(open_retrying(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
  if (out.get() < 0) {
    const int error = errno;
    // ENOENT and ENOTDIR mean the folder is gone; the others that the file
    // system cannot make such a file.
    if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) {
      fail("create", side_file, error);
    }
    side = side_file;
    out = Descriptor(open_retrying(side.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (out.get() < 0) {
      fail("create", side_file, errno);
    }
  }
  const fs::path& written = side.empty() ? side_file : side;
  std::uint64_t copied = 0;
  try {
    copy_content(in.get(), out.get(), facts.size, source, written, copied);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.get(), times) != 0) {
      fail("set time", written, errno);
    }
    if (!side.empty()) {
      if (const int error = out.close_checked(); error != 0) {
        fail("write", written, error);
      }
    }
  } catch (...) {
    if (!side.empty()) {
      ::unlink(side.c_str());
    }
    throw;
  }
  return std::make_unique<PosixPendingCopy>(std::move(out), side, facts, copied);
}

FileErrorKind classify_file_error(const std::error_code& code) {
  if (code.category() != std::generic_category() && code.category() != std::system_category()) {
    return FileErrorKind::other;
  }
  switch (code.value()) {
    case ENOSPC:
    case EDQUOT:
      return FileErrorKind::no_space;
    case EROFS:
      return FileErrorKind::read_only;
    case EACCES:
    case EPERM:
      return FileErrorKind::access_denied;
    case ENOENT:
    case ENOTDIR:
    case ESTALE:
    case ENOTCONN:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNRESET:
    case ECONNABORTED:
    case ECONNREFUSED:
    case ETIMEDOUT:
    case ENODEV:
    case ENXIO:
      return FileErrorKind::unreachable;
    default:
      return FileErrorKind::other;
  }
}

}  // namespace platform
