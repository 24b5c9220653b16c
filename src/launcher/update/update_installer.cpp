#include "launcher/update/update_installer.h"

#include "runtime/qt_text.h"

#include "launcher/update/update_controller.h"
#include "launcher/update/update_helper_script.h"
#include "launcher/update/update_package.h"
#include "launcher/window_host.h"
#include "platform/platform.h"
#include "runtime/child_process.h"
#include "runtime/launcher_logger.h"
#include "runtime/layout_migration.h"
#include "runtime/runtime_roots.h"
#include "runtime/text.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace launcher {

using runtime::qtext;

namespace log = runtime::launcher_log;
using runtime::path_to_utf8;

namespace {

// Only a real JSON true counts: a missing "app" object, a missing key or a value such as "yes" or
// 1 gives false, and the templates in the installation are then kept.
bool replace_sms_templates(const Json& config) {
  const Json& app = config.is_object() && config.contains("app") ? config["app"] : Json();
  return app.is_object() && app.contains("update_sms_template") && app["update_sms_template"].is_boolean() &&
         app["update_sms_template"].get<bool>();
}

}  // namespace

struct UpdateInstaller::Attempt {
  std::string latest;
  std::string local;
  std::string channel;
  std::string notes;
  std::string url;
  PackageExpectation expect;
  std::string signature;
  QString transition;
  fs::path folder;
  fs::path public_key;
  UpdatePanelState downloading;
  // Found by the unpacking step.
  std::optional<fs::path> source;
  bool handed_over = false;
};

UpdateInstaller::UpdateInstaller(WindowHost& host, UpdateController& update, QObject* parent)
    : QObject(parent), host_(host), update_(update) {
  connect(&update_, &UpdateController::install_requested, this, &UpdateInstaller::download_and_apply);
  connect(&job_, &gui::BackgroundJob::progress, this, [this](int percent) {
    if (!attempt_) return;
    UpdatePanelState state = attempt_->downloading;
    state.percent = percent;
    state.busy = false;
    update_.show_panel(state);
  });
}

UpdateInstaller::~UpdateInstaller() {
  // The step still running stops and is waited for; its attempt then goes.
  job_.request_stop();
  job_.wait();
  if (attempt_) discard_attempt();
}

void UpdateInstaller::download_and_apply(const UpdateCheckResult& result) {
  using State = UpdatePanelState;
  if (attempt_) {
    log::log_warn("⚠️ Update: instalace uz probiha.");
    return;
  }
  auto a = std::make_unique<Attempt>();
  a->latest = unknown_if_empty(result.latest_version);
  a->local = unknown_if_empty(runtime::is_blank(result.local_version) ? installed_version() : result.local_version);
  a->channel = runtime::to_lower(runtime::trim(result.channel));
  if (a->channel.empty()) a->channel = update_channel(host_.configuration());
  a->notes = result.release_notes;
  a->url = runtime::trim(result.download_url);
  a->expect = {result.package_sha256, result.package_size};
  a->signature = result.package_signature;
  a->transition = qtext(version_transition_text(a->local, a->latest));
  const QString notes = qtext(a->notes);

  if (a->url.empty()) {
    log::log_warn("⚠️ Update: download URL missing.");
    update_.show_panel(State::message(QStringLiteral("Stahovani aktualizace selhalo"),
                                      QStringLiteral("Server nevratil download URL pro instalaci nove verze."),
                                      a->transition, notes));
    restore_after_failed_update(QStringLiteral("Stahovani aktualizace selhalo."));
    return;
  }
  host_.set_update_busy(true);
  log::log_sys("⬇️ Update found: " + a->latest + " — downloading…");
  update_.set_update_status(qtext("Stahuji aktualizaci " + a->latest + "…"), true);
  a->downloading = State::working(
      QStringLiteral("Stahuji aktualizaci"),
      qtext("Stahuji aktualizaci " + a->latest + ". Po dokonceni se launcher sam restartuje."), a->transition, notes);
  update_.show_panel(a->downloading);
  a->public_key = runtime::get_runtime_executable_path().parent_path() / fs::path(UPDATE_PUBLIC_KEY_RELATIVE);
  attempt_ = std::move(a);

  try {
    // Looked up only now: a broken temporary folder fails this update, not the window.
    const fs::path base = temp_base_.empty() ? fs::temp_directory_path() : temp_base_;
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    remove_stale_update_folders(base, now);
    attempt_->folder = create_update_folder(base, now);
    update_folder_ = attempt_->folder;
  } catch (const std::exception& error) {
    log::log_warn(std::string("⚠️ Update download failed: ") + error.what());
    update_.show_panel(State::message(QStringLiteral("Stahovani aktualizace selhalo"),
                                      qtext(std::string("Balicek se nepodarilo stahnout: ") + error.what()),
                                      attempt_->transition, notes));
    restore_after_failed_update(QStringLiteral("Stahovani aktualizace selhalo."));
    return;
  }
  connect(&job_, &gui::BackgroundJob::finished, this, &UpdateInstaller::download_finished, Qt::SingleShotConnection);
  job_.start([url = attempt_->url, target = attempt_->folder / "update.zip", expect = attempt_->expect,
              limits = download_limits_,
              services = host_.outside_services()](const gui::BackgroundJob::Control& control) mutable {
    limits.cancelled = [&control] { return control.stop_requested(); };
    download_update_package(
        url, target, expect, [&control](int percent) { control.report_progress(percent); },
        [&services] { return services.http_client(); }, limits);
  });
}

void UpdateInstaller::download_finished() {
  using State = UpdatePanelState;
  const Attempt& a = *attempt_;
  if (const std::optional<std::string> failure = job_.error_text()) {
    const std::string& what = *failure;
    log::log_warn("⚠️ Update download failed: " + what);
    update_.show_panel(State::message(QStringLiteral("Stahovani aktualizace selhalo"),
                                      qtext("Balicek se nepodarilo stahnout: " + what), a.transition, qtext(a.notes)));
    restore_after_failed_update(QStringLiteral("Stahovani aktualizace selhalo."));
    return;
  }
  if (a.expect.sha256.empty()) {
    log::log_warn("⚠️ Update: package_sha256 missing; the package is checked by its HTTPS source only.");
  }
  std::error_code ec;
  if (!fs::exists(a.public_key, ec)) {
    start_unpacking();
    return;
  }
  connect(&job_, &gui::BackgroundJob::finished, this, &UpdateInstaller::signature_finished, Qt::SingleShotConnection);
  // Ed25519 reads the package whole: not on the GUI thread.
  job_.start([package = a.folder / "update.zip", signature = a.signature, key = a.public_key](
                 const gui::BackgroundJob::Control&) { verify_package_signature(package, signature, key); });
}

void UpdateInstaller::signature_finished() {
  if (const std::optional<std::string> failure = job_.error_text()) {
    const std::string& what = *failure;
    log::log_warn("⚠️ Update refused: podpis balicku neni platny (" + what + ").");
    fail_preparation(*attempt_, "Balicek aktualizace byl odmitnut",
                     "Balicek neni podepsan klicem teto instalace, nic se neinstaluje: " + what,
                     "Aktualizace byla odmitnuta.");
    return;
  }
  log::log_sys("🔏 Update: podpis balicku overen.");
  start_unpacking();
}

void UpdateInstaller::start_unpacking() {
  const Attempt& a = *attempt_;
  log::log_sys("📦 Update downloaded. Applying…");
  update_.set_update_status(qtext("Pripravuji instalaci " + a.latest + "…"), true);
  update_.show_panel(UpdatePanelState::working(
      QStringLiteral("Pripravuji instalaci"),
      qtext("Aktualizace " + a.latest + " je stazena. Launcher se ukonci, zkopiruje nove soubory a znovu se spusti."),
      a.transition, qtext(a.notes)));
  connect(&job_, &gui::BackgroundJob::finished, this, &UpdateInstaller::unpacking_finished, Qt::SingleShotConnection);
  job_.start(
      [attempt = attempt_.get(), limits = unpack_limits_,
       name = path_to_utf8(runtime::get_runtime_executable_path().filename())](const gui::BackgroundJob::Control&) {
        const fs::path extracted = attempt->folder / "extracted";
        extract_update_package(attempt->folder / "update.zip", extracted, limits);
        // Only this step writes it, and the GUI thread reads it after the step.
        attempt->source = find_update_source(extracted, name);
      });
}

void UpdateInstaller::unpacking_finished() {
  if (const std::optional<std::string> failure = job_.error_text()) {
    const std::string& what = *failure;
    log::log_warn("⚠️ Update failed: nepodarilo se rozbalit balicek (" + what + ").");
    fail_preparation(*attempt_, "Priprava instalace selhala", "Balicek se nepodarilo rozbalit: " + what,
                     "Priprava instalace selhala.");
    return;
  }
  if (apply_and_restart(*attempt_)) {
    end_launcher();
  }
}

// The common end of a failure after the download: title and status go to the panel, message to the
// short status line, and the busy state is cleared. The caller still has to return false.
void UpdateInstaller::fail_preparation(const Attempt& attempt, const std::string& title, const std::string& status,
                                       const std::string& message) {
  update_.show_panel(UpdatePanelState::message(qtext(title), qtext(status), attempt.transition));
  restore_after_failed_update(qtext(message));
}

bool UpdateInstaller::apply_and_restart(const Attempt& a) {
  const fs::path executable = runtime::get_runtime_executable_path();
  const fs::path install_folder = executable.parent_path();
  const std::optional<fs::path>& source = a.source;
  if (!source) {
    log::log_warn("⚠️ Update failed: EXE not found in package.");
    fail_preparation(a, "Priprava instalace selhala", "V balicku neni nalezen spustitelny soubor launcheru.",
                     "Priprava instalace selhala.");
    return false;
  }
  // A package made on Windows carries no execute bits.
  std::error_code ec;
  fs::permissions(*source / executable.filename(),
                  fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add, ec);

  const std::vector<std::string> skip_names = update_skip_names(replace_sms_templates(host_.configuration()));
  const std::vector<std::string> skip_dirs = update_skip_dirs();

  if (a.channel == LEGACY_UPDATE_CHANNEL && !prepare_legacy_rollback(a)) {
    return false;
  }

  try {
    const UpdateCopyPlan plan = plan_update_copy(*source, skip_names, skip_dirs);
    UpdateHelperParameters p;
    p.source = *source;
    p.destination = install_folder;
    p.executable = executable;
    p.state_folder = runtime::get_runtime_state_root();
    p.log_path = p.state_folder / "update-helper.log";
    p.state_path = p.state_folder / "update-status.json";
    p.data_root_pointer = runtime::get_data_root_config_path();
    p.source_version = runtime::trim(installed_version());
    p.target_version = a.latest;
    p.target_channel = a.channel;
    p.folders = plan.folders;
    p.files = plan.files;
    p.launcher_pid = QCoreApplication::applicationPid();
    p.wait_attempts = wait_attempts_;
    p.copy_attempts = copy_attempts_;
    const UpdateHelperCommand command = write_update_helper(a.folder, p);

    platform::ProcessLaunch process_launch;
    process_launch.program = command.program;
    process_launch.args = command.args;
    process_launch.working_directory = path_to_utf8(install_folder);
    process_launch.hide_window = true;
#ifndef _WIN32
    // The helper outlives the launcher; it must not hold the streams of
    // whoever started the launcher open.
    process_launch.stdio = platform::ChildStdio::null_all;
#endif
    std::vector<std::string> shown = {command.program};
    shown.insert(shown.end(), command.args.begin(), command.args.end());
    log::log_spawn("start_process", false, runtime::hidden_start_settings().creation_flags,
                   path_to_utf8(install_folder), shown);
    mark_update_folder_handed_over(a.folder);
    platform::start_process(process_launch)->detach();
    attempt_->handed_over = true;
  } catch (const std::exception& error) {
    log::log_warn(std::string("⚠️ Update launcher failed: ") + error.what());
    fail_preparation(a, "Instalace aktualizace selhala",
                     std::string("Nepodarilo se spustit update helper: ") + error.what(),
                     "Instalaci aktualizace se nepodarilo spustit.");
    return false;
  }

  update_.show_panel(UpdatePanelState::working(
      QStringLiteral("Aplikace se restartuje"),
      qtext("Aktualizace " + a.latest +
            " se predava helperu. Soubory se zkopiruji po ukonceni launcheru a nova verze se sama spusti."),
      a.transition));
  update_.set_update_status(qtext("Instaluji aktualizaci " + a.latest + "…"), true);
  log::log_sys("✅ Update applied. Restarting…");
  attempt_.reset();
  return true;
}

// Prepares the Technik folder for the legacy version. The source is Technik under the configured
// data root, or the one in the installation when no data root is set; the target is inside the
// installation. A missing source stops the update only when a data root is configured, because
// without one source and target are the same folder.
bool UpdateInstaller::prepare_legacy_rollback(const Attempt& a) {
  const char* title = "Priprava legacy navratu selhala";
  const char* message = "Priprava legacy navratu selhala.";
  const fs::path install_folder = runtime::get_runtime_executable_path().parent_path();
  const std::optional<fs::path> data_root = runtime::load_data_root_config();
  const fs::path source = (data_root ? *data_root : install_folder) / "Technik";
  std::error_code ec;
  if (data_root && !fs::is_directory(source, ec)) {
    const std::string status =
        "Legacy rollback byl zastaven, protoze chybi zdrojova slozka Technik v aktualnim data rootu: " +
        path_to_utf8(source);
    log::log_err("❌ " + status);
    fail_preparation(a, title, status, message);
    return false;
  }
  runtime::MigrationSummary summary;
  try {
    summary = runtime::prepare_legacy_runtime_rollback(install_folder, source);
  } catch (const std::exception& error) {
    log::log_err(std::string("❌ Priprava legacy navratu selhala: ") + error.what());
    fail_preparation(a, title, std::string("Nepodarilo se pripravit slozku Technik pro legacy verzi: ") + error.what(),
                     message);
    return false;
  }
  // The preparation can still report that it found no Technik folder, for example when it vanished
  // after the check above. Without a data root the same report is accepted and the rollback goes
  // on.
  if (data_root && summary.skipped_reason == runtime::MIGRATION_SKIPPED_NO_TECHNIK) {
    const std::string status =
        "Legacy rollback byl zastaven, protoze v aktualnim data rootu chybi slozka Technik: " + path_to_utf8(source);
    log::log_err("❌ " + status);
    fail_preparation(a, title, status, message);
    return false;
  }
  log::log_sys("↩️ Legacy rollback pripraven: " + runtime::summarize_migration(summary) +
               " | zdroj=" + path_to_utf8(source) + " | cil=" + path_to_utf8(install_folder / "Technik"));
  return true;
}

void UpdateInstaller::discard_attempt() {
  if (!attempt_) return;
  if (!attempt_->handed_over && !attempt_->folder.empty()) {
    std::error_code ec;
    fs::remove_all(attempt_->folder, ec);
    if (ec) {
      log::log_warn("⚠️ Update: docasnou slozku " + path_to_utf8(attempt_->folder) +
                    " se nepodarilo odstranit: " + ec.message());
    }
  }
  attempt_.reset();
}

void UpdateInstaller::restore_after_failed_update(const QString& message) {
  discard_attempt();
  host_.set_update_busy(false);
  if (message.isEmpty()) {
    update_.show_idle_status();
  } else {
    update_.show_temporary_status(message, 5000);
  }
  emit attempt_failed();
}

void UpdateInstaller::end_launcher() {
  if (exit_handler_) {
    exit_handler_();
    return;
  }
  host_.close_window();
  std::fflush(stdout);
  std::fflush(stderr);
  QCoreApplication::quit();
  // At once: the helper waits for this process to be gone.
  std::_Exit(0);
}

}  // namespace launcher
