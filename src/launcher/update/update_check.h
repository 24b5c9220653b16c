#pragma once

// Asking the update server whether a newer release exists: the installed
// version, the update settings, the device id, the request and the judgement
// of the answer. No widgets here: the check runs in a worker thread and its
// result is handed to the window.

#include "runtime/http_client.h"
#include "runtime/json_file.h"
#include "runtime/services.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace launcher {

using runtime::Json;
namespace fs = std::filesystem;

inline constexpr std::string_view DEFAULT_UPDATE_CHANNEL = "stable";
inline constexpr std::string_view LEGACY_UPDATE_CHANNEL = "legacy";
inline constexpr std::string_view UPDATE_APP_ID = "tarvo-launcher";
inline constexpr std::string_view DEBUG_SIMULATED_VERSION = "v0.0.0-debug";
inline constexpr std::chrono::seconds UPDATE_CHECK_TIMEOUT{15};

inline constexpr std::string_view TRIGGER_STARTUP = "startup";
inline constexpr std::string_view TRIGGER_DEBUG_MANUAL = "debug_manual";
inline constexpr std::string_view TRIGGER_DEBUG_SIMULATED = "debug_simulated";

// "unknown" for an empty (after trimming) text, else the trimmed text.
std::string unknown_if_empty(std::string_view text);

// Local time "yyyy-mm-dd HH:MM:SS" of now.
std::string local_timestamp();

// --- version and settings ----------------------------------------------------

// version.txt beside the running executable.
fs::path installed_version_file();
// The file as UTF-8 with every U+FEFF removed, trimmed; empty when it is
// missing or unreadable.
std::string read_version_file(const fs::path& file);
std::string installed_version();

// "v" and a digit at the start of the trimmed text.
bool is_release_version(std::string_view version);

// app.update_channel trimmed and lower-cased, "stable" when empty.
std::string update_channel(const Json& launcher_config);

// app.update_api_url of the launcher configuration, else update_api_url of
// the main configuration. A main configuration that cannot be loaded is
// reported through `warn` ("⚠️ Nejde načíst hlavní config pro update: …") and
// counts as empty.
std::string update_endpoint(const Json& launcher_config, const std::function<void(const std::string&)>& warn);

// --- device id ---------------------------------------------------------------

struct DeviceIdentityParts {
  std::string machine_guid;
  std::string computer_name;  // COMPUTERNAME
  std::string network_name;
  std::optional<std::uint64_t> hardware_address;
};

// This computer's parts; a missing hardware address is replaced by a random
// 48-bit number with the multicast bit set, the same for the whole process.
DeviceIdentityParts this_device_identity();

// The present parts joined with "|" (the address as 0x and lower-case hex
// digits), or the fallback when none is present.
std::string device_id_source(const DeviceIdentityParts& parts, std::string_view fallback);
// The first 32 lower-case hex digits of the SHA-256 of the text.
std::string device_id_from_source(std::string_view source);
std::string device_id();

// Lower-case hex SHA-256 of bytes.
std::string sha256_hex(std::string_view bytes);

// --- the check ---------------------------------------------------------------

// Everything the worker needs, worked out on the GUI thread before it starts,
// so that the worker reads nothing the window may change.
struct UpdateCheckRequest {
  std::string local_version;
  bool auto_apply = false;
  std::string trigger;
  std::string endpoint;
  std::string channel;
  std::string device_id;  // empty: this computer's, worked out when the check is sent
  // Polled while the request runs; true ends it (the window is closing).
  std::function<bool()> cancelled;
};

struct UpdateCheckResult {
  bool ok = false;
  bool skipped = false;
  std::string local_version;
  bool auto_apply = false;
  std::string trigger;
  std::string checked_at;
  std::string message;
  std::string error;
  bool update_available = false;
  std::string latest_version;
  std::string download_url;
  std::string release_notes;
  std::string channel;
  std::string update_api_url;
  // What the downloaded package must be, where the server says so: its
  // SHA-256 (lower-case hex, empty when not stated), its size in bytes, and
  // the base64 Ed25519 signature that an installation with a signing key
  // requires.
  std::string package_sha256;
  std::optional<std::uint64_t> package_size;
  std::string package_signature;
};

bool is_debug_trigger(std::string_view trigger);

// The POST body: device_id, current_version, channel, app_id in this order.
std::string update_request_body(const UpdateCheckRequest& request);

// Performs the check; the client is made only when a request is sent. Never
// throws for server or transport faults: they become results with an error
// text.
UpdateCheckResult perform_update_check(const UpdateCheckRequest& request,
                                       const runtime::HttpClientFactory& make_client);

// The worker's whole job: the check with a client from the services;
// anything unexpected becomes "update_check_worker_failed: …".
UpdateCheckResult run_update_check(const UpdateCheckRequest& request, const runtime::Services& services);

// A digest the launcher accepts: 64 hex digits.
bool is_sha256_hex(std::string_view text);

// --- texts ---------------------------------------------------------------

// "Verze: {current}" or "Verze: {current} -> {latest}", each "unknown" when empty.
std::string version_transition_text(std::string_view current, std::string_view latest);

// At most max_lines lines and max_chars characters of the notes, runs of blank
// lines collapsed, "\n..." appended when shortened.
std::string release_notes_preview(std::string_view notes, int max_lines, int max_chars);

}  // namespace launcher
