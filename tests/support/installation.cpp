#include "support/installation.h"

#include "runtime/json_file.h"
#include "runtime/runtime_roots.h"

#include <unistd.h>

#include <climits>

namespace test_support {

namespace {

void link_or_copy(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::remove(to, ec);
  fs::create_hard_link(from, to, ec);
  if (ec) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  }
}

}  // namespace

fs::path built_runtime_dir() {
  return TARVO_BUILD_RUNTIME_DIR;
}
fs::path built_executable() {
  return built_runtime_dir() / "tarvo-launcher";
}

fs::path fixture_program() {
  return TARVO_FIXTURE_PROGRAM;
}

fs::path current_test_program() {
  char buffer[PATH_MAX + 1];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  return fs::path(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0));
}

InstallationOptions real_executable_installation() {
  InstallationOptions options;
  options.link_executable = true;
  options.in_process = false;
  return options;
}

InstallationOptions bare_installation() {
  InstallationOptions options;
  options.ship_install_tree = false;
  return options;
}

TestInstallation::TestInstallation(InstallationOptions options) : options_(std::move(options)), temp_("inst") {
  root_ = temp_.path() / options_.folder_name;
  home_ = temp_.path() / "home";
  fs::create_directories(root_);
  fs::create_directories(home_);
  fs::create_directories(system_drive());
  if (options_.ship_install_tree) {
    fs::copy(fs::path(TARVO_SOURCE_DIR) / "install", root_, fs::copy_options::recursive);
  }
  if (options_.link_executable) {
    link_program(built_executable(), options_.executable_name);
  }
  env_.set("HOME", home_.string())
      .set("LOCALAPPDATA", local_app_data().string())
      .set("SystemDrive", system_drive().string())
      .set("XDG_CONFIG_HOME", (home_ / ".config").string())
      .set("XDG_DATA_HOME", (home_ / ".local" / "share").string())
      .unset("TARVO_LAUNCHER_VARIANT")
      .unset("TARVO_LAUNCHER_LOG_CONTEXT_PROTOCOL")
      .unset("PROGRESS_MODE")
      .unset("PROGRESS_LINES");
  if (options_.in_process) {
    identity_ = std::make_unique<runtime::RuntimeIdentityScope>(root_, executable());
  }
}

TestInstallation::~TestInstallation() = default;

void TestInstallation::start_again() {
  if (options_.in_process) {
    identity_ = std::make_unique<runtime::RuntimeIdentityScope>(root_, executable());
  }
}

void TestInstallation::write(const std::string& relative, const std::string& bytes) const {
  write_file(root_ / relative, bytes);
}

fs::path TestInstallation::link_program(const fs::path& program, const std::string& name) const {
  const fs::path target = root_ / name;
  link_or_copy(program, target);
  for (const auto& entry : fs::directory_iterator(built_runtime_dir())) {
    const std::string file = entry.path().filename().string();
    if (file.rfind("libtarvo-", 0) == 0 && entry.is_regular_file()) {
      link_or_copy(entry.path(), root_ / file);
    }
  }
  return target;
}

}  // namespace test_support

namespace test_support {

fs::path TestInstallation::use_fixture_program(const std::vector<std::string>& task_ids) const {
  const fs::path exe = link_program(fixture_program(), options_.executable_name);
  runtime::Json registry =
      fs::exists(registry_path()) ? runtime::Json::parse(read_file(registry_path())) : runtime::Json::object();
  if (!registry.contains("scripts") || !registry["scripts"].is_object()) {
    registry["scripts"] = runtime::Json::object();
  }
  for (const auto& id : task_ids) {
    registry["scripts"][id] = {{"task_id", id}, {"entry_module", "fixtures." + id}};
  }
  write_file(registry_path(), runtime::dump_json_document(registry));
  return exe;
}

void TestInstallation::patch_registry(const std::string& json_object_text) const {
  runtime::Json registry =
      fs::exists(registry_path()) ? runtime::Json::parse(read_file(registry_path())) : runtime::Json::object();
  const runtime::Json patch = runtime::Json::parse(json_object_text);
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    registry[it.key()] = it.value();
  }
  write_file(registry_path(), runtime::dump_json_document(registry));
}

}  // namespace test_support
