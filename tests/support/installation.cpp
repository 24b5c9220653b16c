#include "support/installation.h"

#include "runtime/json_file.h"
#include "runtime/runtime_roots.h"
#include "runtime/text.h"

#include "platform/platform.h"

namespace test_support {

namespace {

// The folder's tree into an existing folder. (fs::copy with
// copy_options::recursive refuses an existing target folder in the Windows
// build of the C++ library.)
void copy_tree(const fs::path& from, const fs::path& to) {
  for (const auto& entry : fs::recursive_directory_iterator(from)) {
    const fs::path target = to / fs::relative(entry.path(), from);
    if (entry.is_directory()) {
      fs::create_directories(target);
    } else {
      fs::remove(target);
      fs::copy_file(entry.path(), target);
    }
  }
}

// (fs::copy_file's overwrite_existing fails over an existing file in the
// Windows build of the C++ library: the old name is removed first.)
void link_or_copy(const fs::path& from, const fs::path& to) {
  fs::remove(to);
#ifndef _WIN32
  std::error_code ec;
  fs::create_hard_link(from, to, ec);
  if (!ec) return;
#endif
  // Windows refuses to remove any name of a program file while some process
  // runs it, and parallel tests run the built programs: every installation
  // there gets copies of its own.
  fs::copy_file(from, to);
}

}  // namespace

fs::path built_runtime_dir() {
  return TARVO_BUILD_RUNTIME_DIR;
}
fs::path built_executable() {
  return built_runtime_dir() / ("tarvo-launcher" TARVO_EXECUTABLE_SUFFIX);
}

fs::path fixture_program() {
  return TARVO_FIXTURE_PROGRAM;
}

fs::path argument_recorder() {
  return TARVO_ARGUMENT_RECORDER;
}

fs::path file_holder() {
  return TARVO_FILE_HOLDER;
}

fs::path ping_stand_in() {
  return TARVO_PING_STAND_IN;
}

fs::path current_test_program() {
  return runtime::path_from_utf8(platform::executable_path());
}

InstallationOptions real_executable_installation() {
  InstallationOptions options;
  options.link_executable = true;
  // With this off, the constructor leaves the test process's own runtime identity alone.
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
    copy_tree(fs::path(TARVO_SOURCE_DIR) / "install", root_);
  }
  if (options_.link_executable) {
    link_program(built_executable(), options_.executable_name);
  }
  env_.set("HOME", home_.string())
      .set("USERPROFILE", home_.string())
      .set("LOCALAPPDATA", local_app_data().string())
      .set("SystemDrive", system_drive().string())
      .set("XDG_CONFIG_HOME", (home_ / ".config").string())
      .set("XDG_DATA_HOME", (home_ / ".local" / "share").string())
      .unset("TARVO_LAUNCHER_VARIANT")
      .unset("TARVO_LAUNCHER_LOG_CONTEXT_PROTOCOL")
      .unset("PROGRESS_MODE")
      .unset("PROGRESS_LINES");
  if (options_.data_root_saved) {
    // Written by the program's own code, with this installation's identity,
    // so the pointer sits where its children look for it.
    const runtime::RuntimeIdentityScope as_this(root_, executable());
    runtime::save_data_root_config(default_data_root());
  }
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
  write_file(root_ / runtime::path_from_utf8(relative), bytes);
}

fs::path TestInstallation::link_program(const fs::path& program, const std::string& name) const {
  const fs::path target = root_ / name;
  link_or_copy(program, target);
  // Brings the build's libtarvo-* files along, so the program and those libraries in root_ come
  // from the same build. The prefix test leaves other build output behind.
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
  // Uses the installation's executable name, so the fixture replaces a launcher that was linked
  // there before.
  const fs::path exe = link_program(fixture_program(), options_.executable_name);
  // A missing registry starts as an empty object, so this also works on a bare_installation().
  runtime::Json registry =
      fs::exists(registry_path()) ? runtime::Json::parse(read_file(registry_path())) : runtime::Json::object();
  if (!registry.contains("scripts") || !registry["scripts"].is_object()) {
    registry["scripts"] = runtime::Json::object();
  }
  for (const auto& id : task_ids) {
    // Replaces the whole entry of that id and leaves other tasks alone; the id "demo" gets the
    // entry module "fixtures.demo".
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
    // The merge is one level deep: a patch holding "scripts" replaces that whole object, including
    // tasks use_fixture_program() added earlier. Patch first and add the fixtures afterwards to
    // keep both. A null value is stored as null and does not remove the key.
    registry[it.key()] = it.value();
  }
  write_file(registry_path(), runtime::dump_json_document(registry));
}

}  // namespace test_support
