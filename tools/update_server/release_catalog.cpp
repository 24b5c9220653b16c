#include "release_catalog.h"

#include "runtime/json_file.h"
#include "runtime/release_version.h"
#include "runtime/text.h"

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace update_server {

using runtime::Json;

namespace {

std::string sha256_of_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) throw std::runtime_error("no SHA-256");
  std::vector<char> buffer(1 << 16);
  // The last read usually comes up short and sets the fail bit, yet its bytes still count, so
  // gcount decides what is hashed. A file of 100000 bytes gives 65536, then 34464, and the loop
  // ends.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  // Reaching the end of the file also leaves the stream failed; only bad() tells a real read error
  // from that.
  if (in.bad()) throw std::runtime_error("cannot read " + file.string());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0xAF becomes "af".
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 0x0F]);
  }
  return out;
}

bool is_hex64(const std::string& text) {
  if (text.size() != 64) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A package name of the folder itself: no path, nothing hidden.
bool is_plain_file_name(const std::string& name) {
  // The explicit length 4 keeps the NUL in the set of refused characters; without it the literal
  // would end before it. The leading-dot test also refuses "..", so joining the name to the folder
  // cannot leave it.
  return !name.empty() && name.front() != '.' && name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

// An absent optional member gives an empty text, but a member that is present with another type,
// null included, throws even when optional.
std::string text_of(const Json& object, const char* name, bool required) {
  if (!object.contains(name)) {
    if (required) throw std::invalid_argument(std::string("member '") + name + "' is missing");
    return {};
  }
  if (!object[name].is_string()) throw std::invalid_argument(std::string("member '") + name + "' is not a text");
  return object[name].get<std::string>();
}

Release release_from_record(const Json& record) {
  if (!record.is_object()) throw std::invalid_argument("the record is not a JSON object");
  Release r;
  r.version = runtime::trim(text_of(record, "version", true));
  if (!runtime::is_release_version(r.version)) {
    throw std::invalid_argument("version '" + r.version + "' is not a release version");
  }
  r.channel = runtime::trim(text_of(record, "channel", true));
  // Requests have their channel lowered and newest() compares exactly, so a record with capitals
  // could never be matched.
  if (r.channel.empty() || runtime::to_lower(r.channel) != r.channel) {
    throw std::invalid_argument("channel '" + r.channel + "' is not a lower-case name");
  }
  r.platform = text_of(record, "platform", false);
  r.release_notes = text_of(record, "release_notes", false);
  r.file = text_of(record, "file", true);
  if (!is_plain_file_name(r.file)) throw std::invalid_argument("file '" + r.file + "' is not a plain file name");
  // Negative numbers, fractions and quoted numbers are all refused here, which keeps the
  // conversion to uint64 exact.
  if (!record.contains("size") || !record["size"].is_number_unsigned()) {
    throw std::invalid_argument("member 'size' is not a byte count");
  }
  r.size = record["size"].get<std::uint64_t>();
  r.sha256 = text_of(record, "sha256", true);
  // Upper-case digits are refused because check() compares this text directly with the lower-case
  // output of sha256_of_file.
  if (!is_hex64(r.sha256)) throw std::invalid_argument("sha256 is not 64 lower-case hex digits");
  r.signature = runtime::trim(text_of(record, "signature", false));
  return r;
}

// Works byte by byte, so a space becomes %20 and a UTF-8 "é" becomes %C3%A9. The cast to unsigned
// matters: a negative char would index outside the hex table.
std::string url_encoded(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '~';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0x0F]);
    }
  }
  return out;
}

constexpr std::string_view RECORD_SUFFIX = ".release.json";

bool is_record_name(const std::string& name) {
  // Strictly longer, so a file named just ".release.json" is no record.
  return name.size() > RECORD_SUFFIX.size() &&
         name.compare(name.size() - RECORD_SUFFIX.size(), RECORD_SUFFIX.size(), RECORD_SUFFIX) == 0;
}

}  // namespace

// The reporter must be callable: an empty std::function would throw at the first rejected record.
ReleaseCatalog::ReleaseCatalog(fs::path folder, Reporter report)
    : folder_(std::move(folder)), report_(std::move(report)) {}

std::optional<fs::path> ReleaseCatalog::real_package(const std::string& file) const {
  // A link or a name with steps may point anywhere: only a regular file
  // whose real path lies inside the folder is a package of this folder.
  std::error_code ec;
  const fs::path folder = fs::canonical(folder_, ec);
  if (ec) return std::nullopt;
  const fs::path real = fs::canonical(folder_ / file, ec);
  if (ec || real.parent_path() != folder || !fs::is_regular_file(fs::symlink_status(real, ec))) return std::nullopt;
  return real;
}

ReleaseCatalog::Checked ReleaseCatalog::check(const fs::path& record) {
  Checked c;
  std::error_code ec;
  c.record_time = fs::last_write_time(record, ec);
  try {
    const Release release = release_from_record(runtime::parse_json_text(runtime::read_file_bytes(record)));
    if (!fs::is_regular_file(folder_ / release.file, ec)) {
      throw std::invalid_argument("package " + release.file + " is missing");
    }
    const std::optional<fs::path> real = real_package(release.file);
    if (!real) throw std::invalid_argument("package " + release.file + " lies outside the release folder");
    const fs::path& package = *real;
    c.package_time = fs::last_write_time(package, ec);
    c.package_size = fs::file_size(package, ec);
    if (c.package_size != release.size) {
      throw std::invalid_argument("package " + release.file + " has " + std::to_string(c.package_size) +
                                  " bytes, the record says " + std::to_string(release.size));
    }
    if (sha256_of_file(package) != release.sha256) {
      throw std::invalid_argument("package " + release.file + " does not match the record's sha256");
    }
    c.release = release;
  } catch (const std::exception& error) {
    c.reason = error.what();
  }
  return c;
}

// The lock is held while packages are hashed and while the reporter runs, so other look-ups wait,
// and the reporter must not call back into the catalog or it would deadlock.
std::vector<Release> ReleaseCatalog::releases() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<fs::path> records;
  std::error_code ec;
  // With the error code, a folder that cannot be opened yields no entries and thus an empty list.
  for (const auto& entry : fs::directory_iterator(folder_, ec)) {
    if (is_record_name(entry.path().filename().string())) records.push_back(entry.path());
  }
  // Directory order is unspecified; sorting makes the result, and the choice between equal
  // versions in newest(), repeatable.
  std::sort(records.begin(), records.end());
  std::vector<Release> out;
  std::map<fs::path, Checked> now;
  for (const fs::path& record : records) {
    const auto known = checked_.find(record);
    std::error_code e1, e2, e3;
    bool same = known != checked_.end() && known->second.record_time == fs::last_write_time(record, e1) && !e1;
    if (same && known->second.release) {
      const fs::path package = folder_ / known->second.release->file;
      same = fs::last_write_time(package, e2) == known->second.package_time && !e2 &&
             fs::file_size(package, e3) == known->second.package_size && !e3;
    }
    Checked c = same ? known->second : check(record);
    if (!same && !c.release) report_("release record " + record.filename().string() + " not offered: " + c.reason);
    if (c.release) out.push_back(*c.release);
    // The move comes after the last use of c.
    now.emplace(record, std::move(c));
  }
  // Replacing the whole map forgets records that have left the folder.
  checked_ = std::move(now);
  return out;
}

std::optional<Release> ReleaseCatalog::newest(const std::string& channel) {
  std::optional<Release> best;
  for (const Release& r : releases()) {
    if (r.channel != channel) continue;
    // Strictly greater, so among equal versions the first by record path stays.
    if (!best || runtime::compare_release_versions(r.version, best->version) > 0) best = r;
  }
  return best;
}

std::optional<fs::path> ReleaseCatalog::package_file(const std::string& file) {
  for (const Release& r : releases()) {
    // Judged again: the link may have changed since the record was checked.
    if (r.file == file) return real_package(r.file);
  }
  return std::nullopt;
}

CheckRequest parse_check_request(const std::string& body) {
  Json json;
  try {
    json = runtime::parse_json_text(body);
  } catch (const std::exception& error) {
    throw std::invalid_argument(std::string("the request body is not JSON: ") + error.what());
  }
  if (!json.is_object()) throw std::invalid_argument("the request body is not a JSON object");
  CheckRequest request;
  request.device_id = text_of(json, "device_id", false);
  request.current_version = runtime::trim(text_of(json, "current_version", false));
  request.channel = runtime::to_lower(runtime::trim(text_of(json, "channel", false)));
  if (request.channel.empty()) request.channel = "stable";
  request.app_id = text_of(json, "app_id", false);
  return request;
}

std::string check_answer(const CheckRequest& request, const std::optional<Release>& newest,
                         const std::string& download_base) {
  Json answer = Json::object();
  if (!newest) {
    answer["latest_version"] = request.current_version.empty() ? "unknown" : request.current_version;
    answer["update_available"] = false;
    answer["download_url"] = "";
    answer["release_notes"] = "";
    answer["channel"] = request.channel;
    // Invalid UTF-8, which could come from the caller's echoed version, is replaced; the default
    // handler would throw.
    return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  answer["latest_version"] = newest->version;
  // A caller that is already up to date gets false here, yet the remaining members are still
  // filled in.
  answer["update_available"] = runtime::compare_release_versions(newest->version, request.current_version) > 0;
  // The base must come without a trailing slash, since the path begins with one.
  answer["download_url"] = download_base + "/updates/packages/" + url_encoded(newest->file);
  answer["release_notes"] = newest->release_notes;
  answer["channel"] = newest->channel;
  answer["package_size"] = newest->size;
  answer["package_sha256"] = newest->sha256;
  if (!newest->signature.empty()) answer["package_signature"] = newest->signature;
  return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace update_server
