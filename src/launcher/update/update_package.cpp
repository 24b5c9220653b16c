#include "launcher/update/update_package.h"

#include "platform/file_durability.h"
#include "runtime/crypto.h"
#include "runtime/on_demand_module.h"
#include "runtime/text.h"
#include "zip/zip_functions.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>

namespace launcher {

using runtime::path_from_utf8;
using runtime::path_to_utf8;

namespace {

// The package's digest, fed as the bytes arrive.
class Sha256 {
 public:
  Sha256() : digest_(start()) {}
  void add(std::string_view bytes) { digest_->add(bytes); }
  std::string hex() { return runtime::crypto::hex(digest_->finish()); }

 private:
  static std::unique_ptr<runtime::crypto::Sha256> start() {
    try {
      return std::make_unique<runtime::crypto::Sha256>();
    } catch (const runtime::crypto::CryptoUnavailable& error) {
      throw UpdatePackageError(error.what());
    } catch (const std::runtime_error&) {
      throw UpdatePackageError("SHA-256 neni k dispozici");
    }
  }
  std::unique_ptr<runtime::crypto::Sha256> digest_;
};

std::optional<std::uint64_t> parse_length(const std::string& text) {
  const std::string t = runtime::trim(text);
  // Nineteen digits at most: the largest such number, just under 10^19, still fits into 64 bits,
  // so the loop cannot overflow. Anything but digits, "-1" or "12a" for instance, gives nullopt
  // and is treated like a missing length.
  if (t.empty() || t.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// Writes the body in fixed chunks, counting and digesting as it goes.
class PackageWriter {
 public:
  // progress is kept as a reference, so the caller's function has to outlive the writer.
  PackageWriter(const fs::path& file, std::uint64_t limit, const DownloadProgress& progress)
      : out_(file, std::ios::binary | std::ios::trunc), limit_(limit), progress_(progress) {
    if (!out_) throw UpdatePackageError("nelze zapsat " + path_to_utf8(file));
  }

  void set_expected(std::uint64_t size) { expected_ = size; }

  void add(std::string_view chunk) {
    // Counted before the chunk is stored, so no byte beyond the limit reaches the disk, even when
    // the server sent no length or a wrong one. Exactly limit_ bytes are still accepted.
    received_ += chunk.size();
    if (received_ > limit_) {
      throw UpdatePackageError("balicek je vetsi nez " + std::to_string(limit_) + " bajtu");
    }
    pending_.append(chunk);
    // Cuts the stream into blocks of one size, however the network delivers it. With blocks of 100
    // bytes, 90 waiting and a chunk of 30, one block is written and 20 bytes wait for the next
    // call.
    while (pending_.size() >= DOWNLOAD_CHUNK_SIZE) {
      write(std::string_view(pending_).substr(0, DOWNLOAD_CHUNK_SIZE));
      pending_.erase(0, DOWNLOAD_CHUNK_SIZE);
    }
  }

  // Has to run before digest, because the bytes still waiting are neither written nor digested
  // until now. Closing flushes the file, so a full disk may show up only here; hence the test
  // after it.
  void finish() {
    if (!pending_.empty()) write(pending_);
    pending_.clear();
    out_.close();
    if (!out_) throw UpdatePackageError("zapis balicku selhal");
  }

  std::uint64_t received() const { return received_; }
  std::string digest() { return sha_.hex(); }

 private:
  void write(std::string_view bytes) {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out_) throw UpdatePackageError("zapis balicku selhal");
    sha_.add(bytes);
    written_ += bytes.size();
    if (progress_ && expected_ > 0) {
      // 255 of 1000 bytes give 25. The cap covers a body longer than its announced length, and
      // since only a changed value is reported, progress runs at most 101 times.
      const int percent = static_cast<int>(std::min<std::uint64_t>(100, written_ * 100 / expected_));
      if (percent != last_percent_) {
        last_percent_ = percent;
        progress_(percent);
      }
    }
  }

  std::ofstream out_;
  std::uint64_t limit_;
  const DownloadProgress& progress_;
  std::uint64_t expected_ = 0;
  std::uint64_t received_ = 0;
  std::uint64_t written_ = 0;
  int last_percent_ = -1;
  std::string pending_;
  Sha256 sha_;
};

std::string folded(std::string_view text) {
  return runtime::full_case_fold(text);
}

bool contains_folded(const std::vector<std::string>& list, const std::string& folded_name) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& item) { return folded(item) == folded_name; });
}

// Splits at both kinds of slash and drops empty parts: "/a//b\c/" gives a, b and c. A leading
// slash leaves no trace, so an absolute path comes out as a relative one.
std::vector<std::string> components(std::string_view relative) {
  std::vector<std::string> parts;
  std::string current;
  for (const char c : relative) {
    if (c == '/' || c == '\\') {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

// File types of the Unix mode in a zip entry's external attributes (the
// archive's values, whatever system reads it).
constexpr unsigned UNIX_TYPE_MASK = 0170000;
constexpr unsigned UNIX_DIRECTORY = 0040000;
constexpr unsigned UNIX_REGULAR = 0100000;

// The zip module, loaded the first time a package is unpacked.
const zip_module::Functions& zip_functions() {
  static runtime::OnDemandModule module(TARVO_ZIP_MODULE_FILE, zip_module::FUNCTIONS_SYMBOL, "Modul pro čtení zip",
                                        runtime::OnDemandModule::Folder::runtime_library);
  const auto entry = reinterpret_cast<zip_module::FunctionsEntry>(module.factory());
  const zip_module::Functions* table = entry != nullptr ? entry() : nullptr;
  if (table == nullptr) throw UpdatePackageError(module.error());
  return *table;
}

struct ZipCloser {
  void operator()(void* archive) const { zip_functions().close_archive(archive); }
};
struct ZipEntryCloser {
  void operator()(void* entry) const { zip_functions().close_entry(entry); }
};
using ZipArchive = std::unique_ptr<void, ZipCloser>;

[[noreturn]] void refuse_entry(std::string_view name, const std::string& why) {
  throw UpdatePackageError("polozka '" + runtime::utf8_with_replacement(name) + "' " + why);
}

bool ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A name part as Windows reads it: trailing dots and blanks do not count.
std::string windows_part(std::string_view part) {
  std::size_t end = part.size();
  while (end > 0 && (part[end - 1] == '.' || part[end - 1] == ' ')) --end;
  return std::string(part.substr(0, end));
}

// Device names Windows opens instead of a file, with any extension and any
// letter case ("nul.txt", "Com1.log"), including the superscript digits.
bool is_reserved_device_name(const std::string& part) {
  // Only the part before the first dot counts, and blanks before that dot do not: "NUL .tar.gz"
  // gives "nul".
  std::string stem = runtime::ascii_lower(part.substr(0, part.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  static const char* const fixed[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (const char* name : fixed) {
    if (stem == name) return true;
  }
  // com and lpt are reserved only with exactly one digit behind them: "com1" is, "com" and "com10"
  // are not. The superscript digits take two bytes in UTF-8 and are therefore compared as strings.
  if (stem.size() < 4 || (stem.compare(0, 3, "com") != 0 && stem.compare(0, 3, "lpt") != 0)) return false;
  const std::string digit = stem.substr(3);
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
         digit == "\xC2\xB3";
}

struct PlannedEntry {
  std::uint64_t index;
  std::string name;
  fs::path relative;
  bool folder;
  std::optional<fs::perms> permissions;
  std::optional<std::uint64_t> declared_size;
};

// Strict base64 (padding required, no blanks inside); nullopt when the text
// is no base64.
std::optional<std::string> decode_base64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  const auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Each "=" stands for one byte less: "TWE=" decodes to the two bytes "Ma", "TQ==" to the
    // single "M". Padding may appear in the last group only.
    const int pad = (text[i + 3] == '=' ? 1 : 0) + (text[i + 2] == '=' ? 1 : 0);
    if (pad > 0 && !last) return std::nullopt;
    if (pad == 1 && text[i + 2] == '=') return std::nullopt;
    int v[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4 - pad; ++k) {
      v[k] = value(text[i + static_cast<std::size_t>(k)]);
      if (v[k] < 0) return std::nullopt;
    }
    const unsigned bits = (static_cast<unsigned>(v[0]) << 18) | (static_cast<unsigned>(v[1]) << 12) |
                          (static_cast<unsigned>(v[2]) << 6) | static_cast<unsigned>(v[3]);
    out.push_back(static_cast<char>((bits >> 16) & 0xFF));
    if (pad < 2) out.push_back(static_cast<char>((bits >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(bits & 0xFF));
  }
  return out;
}

// The paths entries land on, letter case ignored as Windows ignores it: a
// file may land only where nothing else does, and never where another entry
// needs a folder.
class PlacedPaths {
 public:
  // relative is walked from the top, each step extending a case-folded prefix: "App/a.txt" records
  // "app" as a folder and "app/a.txt" as a file. After that "APP/A.TXT", a file "app" and an entry
  // "app/a.txt/b" are all refused, while naming the folder again is fine. name serves only the
  // message.
  void claim(std::string_view name, const fs::path& relative, bool folder) {
    std::string prefix;
    std::size_t left = static_cast<std::size_t>(std::distance(relative.begin(), relative.end()));
    for (const fs::path& part : relative) {
      prefix += (prefix.empty() ? "" : "/") + runtime::full_case_fold(path_to_utf8(part));
      --left;
      const bool last = left == 0;
      if (files_.count(prefix) != 0) {
        refuse_entry(name, last ? "pristane na stejne ceste jako jina polozka balicku"
                                : "pristane ve slozce, kterou jina polozka balicku zabira jako soubor");
      }
      if (last && !folder) {
        if (folders_.count(prefix) != 0) refuse_entry(name, "pristane na stejne ceste jako jina polozka balicku");
        files_.insert(prefix);
      } else {
        folders_.insert(prefix);
      }
    }
  }

 private:
  std::set<std::string> files_;
  std::set<std::string> folders_;
};

void write_entries(void* archive, const std::vector<PlannedEntry>& entries, const fs::path& target,
                   std::uint64_t max_bytes) {
  fs::create_directories(target);
  std::vector<char> buffer(1 << 16);
  std::uint64_t total = 0;
  for (const PlannedEntry& entry : entries) {
    const fs::path destination = target / entry.relative;
    if (entry.folder) {
      fs::create_directories(destination);
      continue;
    }
    fs::create_directories(destination.parent_path());
    const zip_module::Functions& zip = zip_functions();
    std::string error;
    const std::unique_ptr<void, ZipEntryCloser> in(zip.open_entry(archive, entry.index, &error));
    if (!in) throw UpdatePackageError("polozku nelze cist: " + error);
    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    if (!out) throw UpdatePackageError("nelze zapsat " + path_to_utf8(destination));
    std::uint64_t inflated = 0;
    for (;;) {
      const std::int64_t n = zip.read_entry(in.get(), buffer.data(), buffer.size(), &error);
      if (n < 0) throw UpdatePackageError("polozku nelze cist: " + error);
      if (n == 0) break;
      const auto count = static_cast<std::uint64_t>(n);
      inflated += count;
      total += count;
      // Checked before the write: nothing past the declared size or the
      // limit reaches the disk.
      if (entry.declared_size && inflated > *entry.declared_size) {
        refuse_entry(entry.name, "se rozbaluje na vic bajtu, nez uvadi (" + std::to_string(*entry.declared_size) + ")");
      }
      if (total > max_bytes) throw UpdatePackageError("rozbaleny balicek by byl prilis velky");
      out.write(buffer.data(), static_cast<std::streamsize>(n));
    }
    out.close();
    if (!out) throw UpdatePackageError("nelze zapsat " + path_to_utf8(destination));
    if (entry.permissions) fs::permissions(destination, *entry.permissions, fs::perm_options::replace);
  }
}

}  // namespace

// The returned folder was made by this very call: create_directory gives false for one that
// exists, and the next number is tried. Two attempts in the same second get the plain name and the
// name with "_2".
fs::path create_update_folder(const fs::path& base, std::int64_t unix_seconds) {
  fs::create_directories(base);
  const std::string stem = std::string(UPDATE_FOLDER_PREFIX) + std::to_string(unix_seconds);
  for (int n = 1; n < 1000; ++n) {
    const fs::path candidate = base / (n == 1 ? stem : stem + "_" + std::to_string(n));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, ec);
      return candidate;
    }
    if (ec && ec != std::errc::file_exists) {
      throw UpdatePackageError("nelze vytvorit docasnou slozku " + path_to_utf8(candidate) + ": " + ec.message());
    }
  }
  throw UpdatePackageError("nelze vytvorit docasnou slozku v " + path_to_utf8(base));
}

namespace {

// The unix seconds in "tarvo_launcher_update_<seconds>[_<n>]", or nullopt for
// any other name.
std::optional<std::int64_t> update_folder_time(const std::string& name) {
  if (name.compare(0, UPDATE_FOLDER_PREFIX.size(), UPDATE_FOLDER_PREFIX) != 0) return std::nullopt;
  std::string rest = name.substr(UPDATE_FOLDER_PREFIX.size());
  if (const std::size_t underscore = rest.find('_'); underscore != std::string::npos) {
    const std::string suffix = rest.substr(underscore + 1);
    if (suffix.empty() || suffix.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    rest.resize(underscore);
  }
  const std::optional<std::uint64_t> seconds = parse_length(rest);
  if (!seconds || *seconds > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(*seconds);
}

}  // namespace

std::size_t remove_stale_update_folders(const fs::path& base, std::int64_t now_unix_seconds) {
  // Longer than a download may run plus its unpacking: an attempt this old
  // has ended, one way or another.
  const std::int64_t stale_after = 2 * std::chrono::duration_cast<std::chrono::seconds>(DOWNLOAD_DEADLINE).count();
  std::size_t removed = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(base, ec)) {
    std::error_code entry_ec;
    if (!entry.is_directory(entry_ec) || entry.is_symlink(entry_ec)) continue;
    const std::optional<std::int64_t> started = update_folder_time(path_to_utf8(entry.path().filename()));
    if (!started || now_unix_seconds - *started < stale_after) continue;
    if (fs::exists(entry.path() / UPDATE_HANDED_OVER_MARKER, entry_ec)) continue;
    if (fs::remove_all(entry.path(), entry_ec) != static_cast<std::uintmax_t>(-1) && !entry_ec) ++removed;
  }
  return removed;
}

void mark_update_folder_handed_over(const fs::path& folder) {
  std::ofstream marker(folder / UPDATE_HANDED_OVER_MARKER, std::ios::binary | std::ios::trunc);
  marker << "The update helper was started from this folder; it stays for its log and a look afterwards.\n";
  marker.close();
  if (!marker) throw UpdatePackageError("nelze zapsat " + path_to_utf8(folder / UPDATE_HANDED_OVER_MARKER));
}

// Maps an entry name to a relative path without drive, root or "..". "C:\app/../x. " loses its
// drive, splits into app, .. and "x. ", and becomes app/x: the ".." is dropped and the ending
// trimmed.
fs::path placed_entry_path(std::string_view name) {
  if (name.empty()) refuse_entry(name, "nema jmeno");
  for (const unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) refuse_entry(name, "obsahuje ridici znak");
  }
  std::string_view rest = name;
  // "C:\\x", "C:/x" and the drive-relative "C:x" alike.
  if (rest.size() >= 2 && ascii_letter(rest[0]) && rest[1] == ':') rest.remove_prefix(2);
  fs::path relative;
  for (const std::string& part : components(rest)) {
    const std::string read = windows_part(part);
    // "", "." and ".." once Windows has trimmed them ("...", ".. ") are
    // steps, not names: dropped, never followed.
    if (read.empty()) continue;
    if (read.find(':') != std::string::npos) refuse_entry(name, "obsahuje dvojtecku (datovy proud)");
    if (read.find_first_of("<>\"|?*") != std::string::npos) refuse_entry(name, "obsahuje znak, ktery Windows nedovoli");
    if (is_reserved_device_name(read)) refuse_entry(name, "ma jmeno vyhrazene pro zarizeni Windows");
    // The trimmed part is used, not the original, so that Linux creates the same name as Windows
    // and PlacedPaths compares what really lands on disk.
    relative /= path_from_utf8(read);
  }
  if (relative.empty()) refuse_entry(name, "nema jmeno");
  return relative;
}

void verify_package_signature(const fs::path& package, std::string_view signature_base64,
                              const fs::path& public_key_pem) {
  const std::string text = runtime::trim(signature_base64);
  if (text.empty()) throw UpdatePackageError("server neposlal podpis balicku (package_signature)");
  const std::optional<std::string> signature = decode_base64(text);
  if (!signature) throw UpdatePackageError("podpis balicku neni platny base64");
  if (signature->size() != 64) throw UpdatePackageError("podpis balicku nema delku podpisu Ed25519");

  std::string pem;
  try {
    pem = runtime::read_file_bytes(public_key_pem);
  } catch (const std::exception& error) {
    throw UpdatePackageError("verejny klic " + path_to_utf8(public_key_pem) + " nelze precist: " + error.what());
  }
  const auto verify = [&](std::string_view message, bool& valid) {
    try {
      return runtime::crypto::verify_ed25519(pem, message, *signature, valid);
    } catch (const runtime::crypto::CryptoUnavailable& error) {
      throw UpdatePackageError(error.what());
    }
  };
  // The key is checked on an empty message before the package is read.
  bool valid = false;
  switch (verify({}, valid)) {
    case runtime::crypto::KeyResult::ok:
    case runtime::crypto::KeyResult::failed:
      break;
    case runtime::crypto::KeyResult::not_pem:
      throw UpdatePackageError("verejny klic " + path_to_utf8(public_key_pem) + " neni klic ve formatu PEM");
    case runtime::crypto::KeyResult::wrong_kind:
      throw UpdatePackageError("verejny klic " + path_to_utf8(public_key_pem) + " neni klic Ed25519");
  }
  // Ed25519 signs the message whole, so the package is read whole.
  const std::string bytes = runtime::read_file_bytes(package);
  const runtime::crypto::KeyResult checked = verify(bytes, valid);
  if (checked != runtime::crypto::KeyResult::ok || !valid)
    throw UpdatePackageError("podpis balicku nesouhlasi s klicem teto instalace");
}

void download_update_package(const std::string& url, const fs::path& target, const PackageExpectation& expect,
                             const DownloadProgress& progress, const runtime::HttpClientFactory& make_client,
                             const DownloadLimits& limits) {
  runtime::require_https_url(url);
  const std::string expected_digest = runtime::ascii_lower(runtime::trim(expect.sha256));
  const fs::path side = fs::path(target).concat(".part");
  // A stated size narrows the cap, never widens it.
  const std::uint64_t limit = std::min(expect.size.value_or(limits.max_bytes), limits.max_bytes);
  std::error_code ec;
  try {
    PackageWriter writer(side, limit, progress);
    runtime::HttpRequest request;
    request.url = url;
    request.follow_redirects = true;
    request.connect_timeout = DOWNLOAD_TIMEOUT;
    request.read_timeout = DOWNLOAD_TIMEOUT;
    request.total_timeout = limits.deadline;
    request.min_rate_bytes = limits.min_rate_bytes;
    request.min_rate_window = limits.min_rate_window;
    request.cancelled = limits.cancelled;
    request.on_head = [&](const runtime::HttpResponseHead& head) {
      if (head.status >= 400) throw UpdatePackageError("HTTP " + std::to_string(head.status));
      const std::optional<std::uint64_t> length = parse_length(head.header("Content-Length").value_or(""));
      if (length && *length > limit) {
        throw UpdatePackageError("balicek ma " + std::to_string(*length) + " bajtu, ocekavano nejvyse " +
                                 std::to_string(limit));
      }
      writer.set_expected(length.value_or(0));
    };
    request.on_body = [&](std::string_view chunk) { writer.add(chunk); };
    make_client()->send(request);
    writer.finish();
    if (expect.size && writer.received() != *expect.size) {
      throw UpdatePackageError("balicek ma " + std::to_string(writer.received()) + " bajtu, server ohlasil " +
                               std::to_string(*expect.size));
    }
    const std::string digest = writer.digest();
    if (!expected_digest.empty() && digest != expected_digest) {
      throw UpdatePackageError("kontrolni soucet SHA-256 nesouhlasi (ocekavano " + expected_digest + ", stazeno " +
                               digest + ")");
    }
    // Through the platform layer: a scanner that opens the fresh package is
    // waited out briefly there, and a refusal keeps the system's cause (the
    // Windows build of the C++ library reports nearly every failed rename as
    // an input/output error).
    if (const std::error_code moved = platform::replace_file(path_to_utf8(side), path_to_utf8(target))) {
      throw UpdatePackageError("stazeny balicek nelze ulozit jako " + path_to_utf8(target) + ": " + moved.message());
    }
  } catch (...) {
    fs::remove(side, ec);
    throw;
  }
}

void extract_update_package(const fs::path& zip_file, const fs::path& target, const UnpackLimits& limits) {
  const zip_module::Functions& zip = zip_functions();
  std::string zip_error;
  const ZipArchive archive(zip.open_archive(path_to_utf8(zip_file), &zip_error));
  if (!archive) throw UpdatePackageError("zip nelze otevrit: " + zip_error);
  const std::int64_t count = zip.entry_count(archive.get());
  if (count < 0 || static_cast<std::uint64_t>(count) > limits.max_entries) {
    throw UpdatePackageError("zip ma prilis mnoho polozek");
  }

  // Every entry is judged before the first byte is written.
  std::vector<PlannedEntry> entries;
  PlacedPaths places;
  std::uint64_t total = 0;
  zip_module::EntryInfo stat;
  for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(count); ++i) {
    if (!zip.entry_info(archive.get(), i, &stat, &zip_error)) {
      throw UpdatePackageError("zip je poskozeny: " + zip_error);
    }
    const std::string name = stat.name;
    PlannedEntry entry{i,        name, placed_entry_path(name), name.back() == '/' || name.back() == '\\', std::nullopt,
                       stat.size};
    if (stat.encrypted) {
      throw UpdatePackageError("polozka '" + name + "' je zasifrovana");
    }
    if (stat.unix_attributes) {
      const unsigned mode = *stat.unix_attributes >> 16;
      const unsigned type = mode & UNIX_TYPE_MASK;
      if (type == UNIX_DIRECTORY) {
        entry.folder = true;
      } else if (type != 0 && type != UNIX_REGULAR) {
        throw UpdatePackageError("polozka '" + name + "' neni obycejny soubor ani slozka (odkaz?)");
      }
      // Permission bits only, never set-id bits; the owner can always read and write.
      entry.permissions = static_cast<fs::perms>(mode & 0777) | fs::perms::owner_read | fs::perms::owner_write;
    }
    places.claim(name, entry.relative, entry.folder);
    if (!entry.folder) {
      total += stat.size.value_or(0);
      if (total > limits.max_bytes) throw UpdatePackageError("rozbaleny balicek by byl prilis velky");
    }
    entries.push_back(std::move(entry));
  }

  try {
    write_entries(archive.get(), entries, target, limits.max_bytes);
  } catch (const fs::filesystem_error& error) {
    // Entries that clash (a file where another entry needs a folder).
    throw UpdatePackageError(std::string("balicek nelze rozbalit: ") + error.code().message() + " (" +
                             path_to_utf8(error.path1()) + ")");
  }
}

// Returns the folder that holds the executable, not the executable. root itself is tried first,
// then its subfolders in sorted order, each searched to the bottom before the next, so the answer
// does not depend on the order the system lists them in. Links are neither accepted as the
// executable nor entered, which also rules out endless loops.
std::optional<fs::path> find_update_source(const fs::path& root, const std::string& executable_name) {
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(root / path_from_utf8(executable_name), ec))) return root;
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    if (entry.is_directory(ec) && !entry.is_symlink(ec)) folders.push_back(entry.path());
  }
  std::sort(folders.begin(), folders.end());
  for (const fs::path& folder : folders) {
    if (auto found = find_update_source(folder, executable_name)) return found;
  }
  return std::nullopt;
}

std::vector<std::string> update_skip_names(bool replace_sms_templates) {
  std::vector<std::string> names = {"Počet_Souborů_Ve_Složkách.txt", "log.txt", "diff_log.txt", "config.json"};
  if (!replace_sms_templates) names.insert(names.end(), std::begin(SMS_TEMPLATE_NAMES), std::end(SMS_TEMPLATE_NAMES));
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> update_skip_dirs() {
  return {"Fotky", "Klienti", "Technik"};
}

// Names are compared with the last part only, folders with each part: "docs/LOG.TXT" is skipped by
// name, "a/klienti/b.txt" by folder, while "log.txt/b" is not skipped. Letter case does not
// matter.
bool is_update_skipped(std::string_view relative, const std::vector<std::string>& skip_names,
                       const std::vector<std::string>& skip_dirs) {
  const std::vector<std::string> parts = components(relative);
  if (parts.empty()) return false;
  if (contains_folded(skip_names, folded(parts.back()))) return true;
  return std::any_of(parts.begin(), parts.end(),
                     [&](const std::string& part) { return contains_folded(skip_dirs, folded(part)); });
}

UpdateCopyPlan plan_update_copy(const fs::path& source, const std::vector<std::string>& skip_names,
                                const std::vector<std::string>& skip_dirs) {
  UpdateCopyPlan plan;
  for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = runtime::replace_all(path_to_utf8(it->path().lexically_relative(source)), "\\", "/");
    if (is_update_skipped(relative, skip_names, skip_dirs)) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory()) {
      plan.folders.push_back(relative);
    } else if (it->is_regular_file()) {
      plan.files.push_back(relative);
    }
  }
  // Sorted, a folder comes before what lies in it ("a" before "a/b"), so the helper gets parents
  // before their children.
  std::sort(plan.folders.begin(), plan.folders.end());
  std::sort(plan.files.begin(), plan.files.end());
  return plan;
}

}  // namespace launcher
