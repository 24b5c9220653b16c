#include "runtime/safe_write.h"

#include "platform/file_durability.h"
#include "platform/share_files.h"
#include "runtime/text.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace runtime {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view SIDE_SUFFIX = ".tarvo-tmp";
// Room for ".", ".<pid>-<random>" and the suffix within the 255 units a file
// name may have on every system we run on.
constexpr std::size_t STEM_LIMIT = 180;
// A side file untouched for this long is garbage even when its process id
// belongs to a living process: ids are used again, a writer touches its file
// with every block it writes.
constexpr auto STALE_AFTER = std::chrono::minutes(10);

// The part of the target's name a side file carries, cut on a UTF-8 character
// boundary when the name is long.
std::string side_stem(const fs::path& target) {
  std::string name = path_to_utf8(target.filename());
  if (name.size() > STEM_LIMIT) {
    std::size_t cut = STEM_LIMIT;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    name.resize(cut);
  }
  return name;
}

std::string random_tag() {
  thread_local std::mt19937_64 generator{[] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }()};
  static constexpr char HEX[] = "0123456789abcdef";
  std::uint64_t value = generator();
  std::string tag(8, '0');
  for (char& c : tag) {
    c = HEX[value & 0xF];
    value >>= 4;
  }
  return tag;
}

bool all_of(std::string_view text, bool (*accept)(char)) {
  if (text.empty()) {
    return false;
  }
  for (const char c : text) {
    if (!accept(c)) {
      return false;
    }
  }
  return true;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f');
}

// "<pid>-<hex>" of a side file name whose stem part was already taken off;
// absent when the rest is anything else.
std::optional<std::int64_t> writer_of(std::string_view rest) {
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos || dash > 18 || !all_of(rest.substr(0, dash), is_digit) ||
      rest.size() - dash - 1 != 8 || !all_of(rest.substr(dash + 1), is_hex)) {
    return std::nullopt;
  }
  return std::stoll(std::string(rest.substr(0, dash)));
}

// The writer's id, when the name is a side file of a target with this stem.
std::optional<std::int64_t> side_file_writer(std::string_view name, std::string_view stem) {
  if (name.size() < 2 + stem.size() + SIDE_SUFFIX.size() || name[0] != '.' || name.substr(1, stem.size()) != stem ||
      name[1 + stem.size()] != '.' || name.substr(name.size() - SIDE_SUFFIX.size()) != SIDE_SUFFIX) {
    return std::nullopt;
  }
  const std::size_t begin = 2 + stem.size();
  return writer_of(name.substr(begin, name.size() - SIDE_SUFFIX.size() - begin));
}

fs::path folder_of(const fs::path& target) {
  return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

fs::path backup_of(const fs::path& target) {
  fs::path backup = target;
  backup += ".bak";
  return backup;
}

std::error_code errno_or(std::errc fallback) {
  return errno != 0 ? std::error_code(errno, std::generic_category()) : std::make_error_code(fallback);
}

std::optional<std::uint32_t> mode_bits(std::optional<fs::perms> perms) {
  if (!perms) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*perms & fs::perms::mask);
}

std::optional<fs::perms> present_permissions(const fs::path& file) {
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  if (ec || !fs::is_regular_file(status)) {
    return std::nullopt;
  }
  return status.permissions();
}

// A side file made exclusively, under a name nobody else can hold.
struct SideFile {
  fs::path path;
  std::unique_ptr<platform::NewFile> file;
};

// ".<stem>.<pid>-": built by appending, because MinGW's GCC 12 takes
// `"." + std::string` for an overlapping copy and stops the Windows build.
std::string side_prefix(const fs::path& target) {
  std::string prefix(1, '.');
  prefix += side_stem(target);
  prefix += '.';
  prefix += std::to_string(platform::current_process_id());
  prefix += '-';
  return prefix;
}

SideFile create_side_file(const fs::path& target, std::optional<fs::perms> perms) {
  const std::string prefix = side_prefix(target);
  std::error_code ec;
  for (int attempt = 0; attempt < 8; ++attempt) {
    SideFile side;
    side.path = folder_of(target) / path_from_utf8(prefix + random_tag() + std::string(SIDE_SUFFIX));
    side.file = platform::create_new_file(path_to_utf8(side.path), mode_bits(perms), ec);
    if (side.file) {
      return side;
    }
    if (ec != std::errc::file_exists) {
      throw SafeWriteError(ec, target);
    }
  }
  throw SafeWriteError(ec, target);
}

void discard(const fs::path& side) {
  std::error_code ignored;
  fs::remove(side, ignored);
}

// Fills the side file. Its failures name the target, which is what a user
// knows, not the side file.
using Filler = std::function<void(platform::NewFile&, const fs::path& side)>;

void replace_through_side_file(const fs::path& target, const SafeWriteOptions& options, std::optional<fs::perms> perms,
                               const Filler& fill);

// The old content as "<name>.bak": a second name of the old file put in place
// in one step, or where the file system has no links a safe copy.
void refresh_backup(const fs::path& target, const SafeWriteOptions& options) {
  std::error_code ec;
  if (!fs::is_regular_file(target, ec)) {
    return;
  }
  const fs::path backup = backup_of(target);
  remove_leftover_side_files(backup);
  const fs::path link =
      folder_of(target) / path_from_utf8(side_prefix(backup) + random_tag() + std::string(SIDE_SUFFIX));
  fs::create_hard_link(target, link, ec);
  if (!ec) {
    ec = platform::replace_file(path_to_utf8(link), path_to_utf8(backup));
    // When the backup already is the target's file (a write was killed after
    // refreshing it), the rename does nothing and leaves the link's name.
    discard(link);
    if (ec) {
      throw SafeWriteError(ec, backup);
    }
    return;
  }
  SafeWriteOptions copy_options = options;
  copy_options.keep_backup = false;
  copy_options.create_folders = false;
  copy_options.permissions = present_permissions(target);
  copy_options.keep_modification_time = true;
  copy_options.on_progress = nullptr;
  copy_file_safely(target, backup, copy_options);
}

void replace_through_side_file(const fs::path& target, const SafeWriteOptions& options, std::optional<fs::perms> perms,
                               const Filler& fill) {
  if (target.filename().empty()) {
    throw SafeWriteError(std::make_error_code(std::errc::is_a_directory), target);
  }
  const fs::path folder = folder_of(target);
  std::error_code ec;
  if (options.create_folders) {
    fs::create_directories(folder, ec);
    if (ec) {
      throw SafeWriteError(ec, folder);
    }
  }
  if (options.remove_leftovers) {
    remove_leftover_side_files(target);
  }
  SideFile side = create_side_file(target, perms);
  try {
    fill(*side.file, side.path);
    if (options.flush_to_disk) {
      if (const std::error_code flushed = side.file->flush_to_disk()) {
        throw SafeWriteError(flushed, target);
      }
    }
    if (const std::error_code closed = side.file->close()) {
      throw SafeWriteError(closed, target);
    }
    if (options.keep_backup) {
      refresh_backup(target, options);
    }
    if (const std::error_code replaced = platform::replace_file(path_to_utf8(side.path), path_to_utf8(target))) {
      // Windows refuses to put a file in a folder's place with "access
      // denied", which would send the technician after rights; the folder in
      // the way is the cause, as POSIX says.
      std::error_code probe;
      throw SafeWriteError(fs::is_directory(target, probe) ? std::make_error_code(std::errc::is_a_directory) : replaced,
                           target);
    }
  } catch (...) {
    side.file.reset();
    discard(side.path);
    throw;
  }
  if (options.flush_to_disk && options.flush_folder) {
    if (const std::error_code flushed = platform::flush_folder_to_disk(path_to_utf8(folder))) {
      throw SafeWriteError(flushed, folder);
    }
  }
}

}  // namespace

SafeWriteError::SafeWriteError(std::error_code code, std::filesystem::path path)
    : std::runtime_error(file_error_text(code, path)), code_(code), path_(std::move(path)) {}

FileErrorKind SafeWriteError::kind() const {
  return file_error_kind(code_);
}

namespace {

// The writer's id, when the name is a side file of any target.
std::optional<std::int64_t> any_side_file_writer(std::string_view text) {
  if (text.size() < 3 + SIDE_SUFFIX.size() || text[0] != '.' ||
      text.substr(text.size() - SIDE_SUFFIX.size()) != SIDE_SUFFIX) {
    return std::nullopt;
  }
  const std::string_view inner = text.substr(1, text.size() - 1 - SIDE_SUFFIX.size());
  const std::size_t dot = inner.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return std::nullopt;
  }
  return writer_of(inner.substr(dot + 1));
}

}  // namespace

bool is_safe_write_side_file(const fs::path& name) {
  return any_side_file_writer(path_to_utf8(name.filename())).has_value();
}

namespace {

// A process that holds the writer's id but started after the side file was
// last written cannot be its writer: the id was used again. The file's time
// comes from the platform layer to the nanosecond: the Windows build of the
// C++ library reads it to the second, so a writer that had started within
// the second before it wrote looked like a later process, and a sweep took
// the side file of a writer at work.
bool started_after(std::int64_t pid, const fs::path& side_file) {
  const std::optional<platform::FileFacts> facts = platform::regular_file_facts(side_file);
  if (!facts) {
    return false;
  }
  const std::optional<std::int64_t> started = platform::process_start_time_ms(pid);
  if (!started) {
    return false;
  }
  const std::int64_t touched_ms = facts->modified_ns / 1'000'000;
  // The start is known to a clock tick (10 ms here): a margin of two. A
  // wider one would miss an id used again soon after its writer was killed.
  return *started > touched_ms + 20;
}

// The side files in the folder whose writer (writer_of_name) is gone or that
// have not been touched for a long time, removed; returns how many went.
template <typename WriterOfName>
std::size_t remove_leftovers_in(const fs::path& folder, const WriterOfName& writer_of_name) {
  const std::int64_t self = platform::current_process_id();
  // The names are gathered first and removed afterwards: whether a folder
  // listing still shows every entry while entries are being removed is left
  // open by the system.
  std::vector<fs::path> leftovers;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = path_to_utf8(it->path().filename());
    const std::optional<std::int64_t> writer = writer_of_name(name);
    if (!writer) {
      continue;
    }
    std::error_code time_ec;
    const auto touched = fs::last_write_time(it->path(), time_ec);
    const bool stale = !time_ec && fs::file_time_type::clock::now() - touched > STALE_AFTER;
    const bool writer_gone =
        *writer != self && (!platform::process_is_alive(*writer) || started_after(*writer, it->path()));
    if (stale || writer_gone) {
      leftovers.push_back(it->path());
    }
  }
  std::size_t removed = 0;
  for (const fs::path& leftover : leftovers) {
    std::error_code remove_ec;
    if (fs::remove(leftover, remove_ec)) {
      ++removed;
    }
  }
  return removed;
}

}  // namespace

std::size_t remove_leftover_side_files(const fs::path& target) {
  const std::string stem = side_stem(target);
  return remove_leftovers_in(folder_of(target), [&](std::string_view name) { return side_file_writer(name, stem); });
}

std::size_t remove_leftover_side_files_in(const fs::path& folder) {
  return remove_leftovers_in(folder, any_side_file_writer);
}

void write_file_safely(const fs::path& target, std::string_view bytes, const SafeWriteOptions& options) {
  write_pieces_safely(target, {bytes}, options);
}

void write_pieces_safely(const fs::path& target, const std::vector<std::string_view>& pieces,
                         const SafeWriteOptions& options) {
  const std::optional<fs::perms> perms = options.permissions ? options.permissions : present_permissions(target);
  replace_through_side_file(target, options, perms, [&](platform::NewFile& file, const fs::path&) {
    for (const std::string_view piece : pieces) {
      if (const std::error_code written = file.write(piece)) {
        throw SafeWriteError(written, target);
      }
    }
  });
}

std::uintmax_t copy_file_safely(const fs::path& source, const fs::path& target, const SafeWriteOptions& options) {
  std::error_code ec;
  const fs::file_status status = fs::status(source, ec);
  if (ec) {
    throw SafeWriteError(ec, source);
  }
  if (!fs::is_regular_file(status)) {
    throw SafeWriteError(
        std::make_error_code(fs::is_directory(status) ? std::errc::is_a_directory : std::errc::invalid_argument),
        source);
  }
  errno = 0;
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    throw SafeWriteError(errno_or(std::errc::io_error), source);
  }
  std::optional<fs::perms> perms = options.permissions;
  if (!perms) {
    perms = present_permissions(target);
  }
  if (!perms) {
    perms = status.permissions();
  }
  // The time to the nanosecond through the platform layer: the Windows build
  // of the C++ library reads it to the second.
  std::optional<std::chrono::system_clock::time_point> modified;
  if (options.keep_modification_time) {
    if (const std::optional<platform::FileFacts> facts = platform::regular_file_facts(source)) {
      modified = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::nanoseconds(facts->modified_ns)));
    } else {
      // The library's time, which also says why the facts were refused.
      const fs::file_time_type coarse = fs::last_write_time(source, ec);
      if (ec) {
        throw SafeWriteError(ec, source);
      }
      modified =
          std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(coarse));
    }
  }
  std::uintmax_t copied = 0;
  replace_through_side_file(target, options, perms, [&](platform::NewFile& file, const fs::path&) {
    std::string block(1 << 20, '\0');
    for (;;) {
      errno = 0;
      in.read(block.data(), static_cast<std::streamsize>(block.size()));
      const std::streamsize got = in.gcount();
      if (in.bad()) {
        throw SafeWriteError(errno_or(std::errc::io_error), source);
      }
      if (got > 0) {
        if (const std::error_code written = file.write(std::string_view(block.data(), static_cast<std::size_t>(got)))) {
          throw SafeWriteError(written, target);
        }
        copied += static_cast<std::uintmax_t>(got);
        if (options.on_progress) {
          options.on_progress(copied);
        }
      }
      if (in.eof()) {
        break;
      }
    }
    if (modified) {
      if (const std::error_code time_ec = file.set_modification_time(*modified)) {
        throw SafeWriteError(time_ec, target);
      }
    }
  });
  return copied;
}

}  // namespace runtime
