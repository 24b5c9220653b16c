#pragma once

// The launcher's start before any window: the first-run start of the setup
// wizard, the self-check of the installation, and the start-failure path.

#include "runtime/errors.h"
#include "runtime/json_file.h"
#include "runtime/registry_reader.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace launcher {

using runtime::Json;
namespace fs = std::filesystem;

// A problem the self-check found; what() is the message the technician sees.
class StartupValidationError : public runtime::UserError {
 public:
  using runtime::UserError::UserError;
};

// Thrown by fail_startup after the message was shown; the launcher entry turns
// it into the exit status.
struct StartupAborted {
  int code = 1;
};

inline constexpr std::string_view STARTUP_FAILURE_CAPTION = "Chyba při startu launcheru";

// Registry keys that must name existing files, in the order checked.
const std::vector<std::string>& startup_required_file_keys();
// Script key → registry keys of files the script needs.
const std::vector<std::pair<std::string, std::vector<std::string>>>& startup_script_shared_dependencies();

// A JSON object file as the self-check reads it (missing, unreadable and
// non-object files each with their message).
Json read_json_object_for_check(const fs::path& path, std::string_view label, std::string_view missing_key);
// The registry as the self-check reads it: a missing file with the
// self-check's own message, anything else as the registry reader says.
std::shared_ptr<const runtime::RegistrySnapshot> read_registry_for_check(const fs::path& registry_path);

// "scripts.<path>" unless the path already begins with "scripts.".
std::string script_key_of_item_path(std::string_view path);

// Every check, logging its steps; the message of the first failure, if any.
std::optional<std::string> run_startup_self_check();
// The same, ending the start through fail_startup on a failure; the
// launcher configuration the check read, so that the start reads it once.
Json startup_self_check();

// True when the main configuration is missing and the wizard was started.
bool launch_setup_wizard_if_main_config_missing();
// Starts the wizard as a hidden child without waiting; failures end the start.
bool launch_setup_wizard();

// Logs the message as an error, writes it to standard error, shows the error
// box (native on Windows, a Qt box on a reachable Linux display) and throws
// StartupAborted.
[[noreturn]] void fail_startup(const std::string& message);

// The box of fail_startup alone: true when it was shown (or answered by the
// test hook of MessageBox).
bool show_startup_error_box(const std::string& message);

}  // namespace launcher
