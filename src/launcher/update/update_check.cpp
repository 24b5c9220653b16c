#include "launcher/update/update_check.h"

#include "platform/device_identity.h"
#include "platform/platform.h"
#include "runtime/config_utils.h"
#include "runtime/crypto.h"
#include "runtime/json_members.h"
#include "runtime/log_utils.h"
#include "runtime/release_version.h"
#include "runtime/runtime_roots.h"
#include "runtime/text.h"

#include <cstdio>
#include <ctime>
#include <random>
#include <stdexcept>
#include <vector>

namespace launcher {

using runtime::trim;

namespace {

// Missing and null both give an empty text; other types come back in their text form, so a number
// is accepted where a text is expected.
std::string text_member(const Json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return {};
  return runtime::json_text_form(*found);
}

std::optional<std::uint64_t> size_member(const Json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end()) return std::nullopt;
  // Asked first because values above the signed 64-bit range fit only here. Negative numbers,
  // fractions and texts end as no size.
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(found->get<std::int64_t>());
  }
  return std::nullopt;
}

// Trailing blanks off, leading ones kept.
std::string rstrip(std::string_view text) {
  const std::string inner = trim(text);
  if (inner.empty()) return {};
  // The trimmed text begins with a non-blank, so its first match lies right after the leading
  // blanks: for "  ab  " it is found at 2, and the first 4 bytes, "  ab", are kept.
  return std::string(text.substr(0, text.find(inner) + inner.size()));
}

bool is_continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Counts the bytes that begin a character: "číslo" has 7 bytes and 5 code points.
std::size_t code_points(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += is_continuation(static_cast<unsigned char>(c)) ? 0 : 1;
  return n;
}

// Cuts just before the first byte of the next character, so none is split: one code point of "čaj"
// is the two bytes of "č". A shorter text comes back whole.
std::string first_code_points(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!is_continuation(static_cast<unsigned char>(text[i]))) {
      if (seen == count) return std::string(text.substr(0, i));
      ++seen;
    }
  }
  return std::string(text);
}

// Holds what is known before anything is sent. Both the regular path and the catch blocks of
// run_update_check() begin here, so a failed check also carries its trigger, version and time.
UpdateCheckResult started_result(const UpdateCheckRequest& request) {
  UpdateCheckResult result;
  result.local_version = trim(request.local_version);
  result.auto_apply = request.auto_apply;
  result.trigger = trim(request.trigger).empty() ? "manual" : trim(request.trigger);
  result.checked_at = local_timestamp();
  return result;
}

}  // namespace

std::string unknown_if_empty(std::string_view text) {
  const std::string trimmed = trim(text);
  return trimmed.empty() ? "unknown" : trimmed;
}

std::string local_timestamp() {
  return runtime::format_launcher_timestamp(std::time(nullptr));
}

fs::path installed_version_file() {
  return runtime::get_runtime_executable_path().parent_path() / "version.txt";
}

// A file that cannot be read gives an empty version, the same as an empty file;
// perform_update_check() then skips unless the trigger is a debug one.
std::string read_version_file(const fs::path& file) {
  try {
    return trim(runtime::replace_all(runtime::read_file_bytes(file), "\xEF\xBB\xBF", ""));
  } catch (const std::exception&) {
    return {};
  }
}

std::string installed_version() {
  return read_version_file(installed_version_file());
}

bool is_release_version(std::string_view version) {
  return runtime::is_release_version(version);
}

std::string update_channel(const Json& launcher_config) {
  const std::string channel =
      runtime::to_lower(trim(text_member(runtime::object_section(launcher_config, "app"), "update_channel")));
  return channel.empty() ? std::string(DEFAULT_UPDATE_CHANNEL) : channel;
}

std::string update_endpoint(const Json& launcher_config, const std::function<void(const std::string&)>& warn) {
  const std::string own = trim(text_member(runtime::object_section(launcher_config, "app"), "update_api_url"));
  if (!own.empty()) return own;
  try {
    return trim(text_member(runtime::load_main_config(runtime::default_main_config(), true), "update_api_url"));
  } catch (const std::exception& error) {
    if (warn) warn(std::string("⚠️ Nejde načíst hlavní config pro update: ") + error.what());
    return {};
  }
}

DeviceIdentityParts this_device_identity() {
  DeviceIdentityParts parts;
  parts.machine_guid = trim(platform::machine_guid());
  parts.computer_name = trim(platform::get_env("COMPUTERNAME").value_or(""));
  parts.network_name = trim(platform::network_name());
  parts.hardware_address = platform::hardware_address();
  if (!parts.hardware_address) {
    // Chosen once, so that every check of this run sends the same id.
    static const std::uint64_t stand_in = [] {
      std::random_device random;
      // Two 32-bit draws fill the 64 bits that are masked below.
      const std::uint64_t value = (static_cast<std::uint64_t>(random()) << 32) | random();
      // Cut to the 48 bits of a hardware address, with the group bit of the first octet set, which
      // a network card's own address does not carry.
      return (value & 0xFFFFFFFFFFFFull) | 0x010000000000ull;
    }();
    parts.hardware_address = stand_in;
  }
  return parts;
}

// Order, separator and number format all go into the hash, so changing any of them gives every
// device a new id. Empty parts are left out: guid "G", computer "PC", no network name and address
// 0x1A2B give "G|PC|0x1a2b".
std::string device_id_source(const DeviceIdentityParts& parts, std::string_view fallback) {
  std::vector<std::string> present;
  for (const std::string* part : {&parts.machine_guid, &parts.computer_name, &parts.network_name}) {
    if (!part->empty()) present.push_back(*part);
  }
  if (parts.hardware_address) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(*parts.hardware_address));
    present.emplace_back(hex);
  }
  return present.empty() ? std::string(fallback) : runtime::join(present, "|");
}

std::string sha256_hex(std::string_view bytes) {
  return runtime::crypto::hex(runtime::crypto::sha256(bytes));
}

std::string device_id_from_source(std::string_view source) {
  // Half of the digest, 128 bits, as 32 digits.
  return sha256_hex(source).substr(0, 32);
}

std::string device_id() {
  return device_id_from_source(
      device_id_source(this_device_identity(), runtime::path_to_utf8(runtime::get_runtime_root())));
}

bool is_debug_trigger(std::string_view trigger) {
  return runtime::starts_with(trigger, "debug");
}

bool is_sha256_hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

std::string update_request_body(const UpdateCheckRequest& request) {
  Json body = Json::object();
  body["device_id"] = request.device_id;
  body["current_version"] = trim(request.local_version);
  body["channel"] = request.channel;
  body["app_id"] = std::string(UPDATE_APP_ID);
  // Bytes that are not valid UTF-8 are replaced; the default handling would throw and end the
  // check.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

UpdateCheckResult perform_update_check(const UpdateCheckRequest& request,
                                       const runtime::HttpClientFactory& make_client) {
  UpdateCheckResult result = started_result(request);
  const bool debug = is_debug_trigger(result.trigger);
  if (result.local_version.empty() && !debug) {
    result.skipped = true;
    result.message = "version.txt chybi nebo je prazdne.";
    return result;
  }
  if (result.trigger == TRIGGER_STARTUP && !is_release_version(result.local_version)) {
    result.skipped = true;
    result.message = "Development build version '" + result.local_version + "' - auto-update preskocen.";
    return result;
  }
  const std::string endpoint = trim(request.endpoint);
  if (endpoint.empty()) {
    result.skipped = true;
    result.message = "update_api_url neni nastavene.";
    return result;
  }

  runtime::HttpResponse response;
  try {
    runtime::HttpRequest post;
    post.method = "POST";
    post.url = endpoint;
    post.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    if (request.device_id.empty()) {
      UpdateCheckRequest identified = request;
      identified.device_id = device_id();
      post.body = update_request_body(identified);
    } else {
      post.body = update_request_body(request);
    }
    post.connect_timeout = UPDATE_CHECK_TIMEOUT;
    post.read_timeout = UPDATE_CHECK_TIMEOUT;
    post.cancelled = request.cancelled;
    response = make_client()->send(post);
  } catch (const runtime::HttpError& error) {
    result.error = std::string("Update check failed: ") + error.what();
    return result;
  }

  if (response.status != 200) {
    std::string detail;
    try {
      const Json body = runtime::parse_json_text(response.body);
      detail = trim(text_member(body, "error"));
    } catch (const runtime::JsonParseError&) {
    }
    result.error = "Update check HTTP " + std::to_string(response.status) + (detail.empty() ? "" : ": " + detail);
    return result;
  }

  Json payload = Json::object();
  if (!trim(response.body).empty()) {
    try {
      payload = runtime::parse_json_text(response.body);
    } catch (const runtime::JsonParseError& error) {
      result.error = std::string("Update check returned invalid JSON: ") + error.what();
      return result;
    }
    if (payload.is_null()) payload = Json::object();
  }

  const std::string latest = trim(text_member(payload, "latest_version"));
  if (latest.empty()) {
    result.error = "Update check: latest_version missing.";
    return result;
  }
  result.ok = true;
  result.latest_version = latest;
  result.update_available = payload.contains("update_available") && runtime::json_truth(payload["update_available"]);
  result.download_url = trim(text_member(payload, "download_url"));
  result.release_notes = text_member(payload, "release_notes");
  const std::string channel = trim(text_member(payload, "channel"));
  result.channel = channel.empty() ? request.channel : channel;
  result.update_api_url = endpoint;
  result.package_sha256 = runtime::ascii_lower(trim(text_member(payload, "package_sha256")));
  result.package_size = size_member(payload, "package_size");
  result.package_signature = trim(text_member(payload, "package_signature"));

  if (result.update_available && result.auto_apply) {
    if (result.download_url.empty()) {
      result.ok = false;
      result.error = "Update: download URL missing.";
    } else if (!result.package_sha256.empty() && !is_sha256_hex(result.package_sha256)) {
      // A stated digest that no package can match.
      result.ok = false;
      result.error = "Update: package_sha256 is not a SHA-256 digest.";
    }
  }
  return result;
}

UpdateCheckResult run_update_check(const UpdateCheckRequest& request, const runtime::Services& services) {
  try {
    return perform_update_check(request, [&services] { return services.http_client(); });
  } catch (const std::exception& error) {
    UpdateCheckResult result = started_result(request);
    result.error = std::string("update_check_worker_failed: ") + error.what();
    return result;
  } catch (...) {
    UpdateCheckResult result = started_result(request);
    result.error = "update_check_worker_failed: unknown error";
    return result;
  }
}

// Compared after empty texts became "unknown": "1.2" and "1.3" give "Verze: 1.2 -> 1.3", equal
// ones a single version.
std::string version_transition_text(std::string_view current, std::string_view latest) {
  const std::string from = unknown_if_empty(current);
  const std::string to = unknown_if_empty(latest);
  return from == to ? "Verze: " + from : "Verze: " + from + " -> " + to;
}

// Keeps lines until either limit is reached and marks a cut with "..." on a line of its own.
// max_chars counts code points of the lines, without the breaks between them.
std::string release_notes_preview(std::string_view notes, int max_lines, int max_chars) {
  const std::string text =
      trim(runtime::replace_all(runtime::replace_all(std::string(notes), "\r\n", "\n"), "\r", "\n"));
  if (text.empty()) return {};
  std::vector<std::string> kept;
  std::size_t used = 0;
  bool shortened = false;
  const std::size_t limit = max_chars > 0 ? static_cast<std::size_t>(max_chars) : 0;
  for (const std::string& raw : runtime::split(text, '\n')) {
    const std::string line = rstrip(raw);
    // Several empty lines in a row shrink to one and use up no more of the line limit.
    if (line.empty() && !kept.empty() && kept.back().empty()) continue;
    const std::size_t length = code_points(line);
    if (used + length > limit) {
      const std::size_t left = limit > used ? limit - used : 0;
      // A line that does not fit is cut to what is left, but a rest of three characters or fewer
      // is not worth showing: limit 10 with 7 used adds nothing, with 6 used it adds 4.
      if (left > 3) kept.push_back(rstrip(first_code_points(line, left)));
      shortened = true;
      break;
    }
    kept.push_back(line);
    used += length;
    if (static_cast<int>(kept.size()) >= max_lines) {
      shortened = true;
      break;
    }
  }
  std::string preview = trim(runtime::join(kept, "\n"));
  if (shortened) preview += "\n...";
  return preview;
}

}  // namespace launcher
