// How long the GUI thread is kept from its event loop at the worst (the
// longest gap between the ticks of a 10 ms timer) in the two long waits of
// the windows: the launcher downloading a 200 MB package from a loopback
// server that sends it chunked, without Content-Length, and falls silent
// for 5 s in the middle; and the wizard waiting for the Google runtime
// sheet to become ready. The floor is the longest gap of the same timer
// while the same window is idle for a like span, in the same run.

#include "fake_services/fake_google.h"
#include "fake_services/fake_https_server.h"
#include "gui/message_box.h"
#include "launcher/launcher_window.h"
#include "launcher/update/update_controller.h"
#include "launcher/update/update_installer.h"
#include "runtime/http_client.h"
#include "support/installation.h"
#include "support/launcher_parts.h"
#include "support/linked_services.h"
#include "wizard/setup_wizard_window.h"
#include "wizard/wizard_form.h"
#include "wizard/wizard_google_flow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace parts = test_support::launcher_parts;

namespace {

using namespace std::chrono_literals;
using fake_services::FakeResponse;
using test_support::write_file;
namespace fs = std::filesystem;

constexpr std::uint64_t kPackageBytes = 200ull * 1000 * 1000;
constexpr std::size_t kPiece = 64 * 1024;

// The longest gap of a 10 ms timer while `until` is false, at most limit_ms.
qint64 longest_gap_while(const std::function<void()>& action, const std::function<bool()>& done, int limit_ms) {
  QElapsedTimer clock;
  qint64 last = 0;
  qint64 longest = 0;
  QTimer ticker;
  ticker.setInterval(10);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  clock.start();
  ticker.start();
  action();
  const bool held = QTest::qWaitFor(done, limit_ms);
  ticker.stop();
  longest = std::max(longest, clock.elapsed() - last);
  return held ? longest : -1;
}

qint64 idle_floor(int span_ms) {
  QElapsedTimer idle;
  idle.start();
  return longest_gap_while([] {}, [&] { return idle.elapsed() >= span_ms; }, span_ms + 1000);
}

void print_gap(const char* what, qint64 gap, qint64 floor) {
  std::printf("%-52s %lld ms  floor %lld ms  ratio %.2fx  (goal < 50 ms)\n", what, static_cast<long long>(gap),
              static_cast<long long>(floor),
              static_cast<double>(gap) / static_cast<double>(std::max<qint64>(1, floor)));
}

int download_part() {
  test_support::TestInstallation inst;
  inst.use_fixture_program({"ask_customer"});
  fake_services::TrustTestCa trust;
  fake_services::FakeHttpsServer server;
  write_file(inst.default_data_root() / "Technik/config.json", "{}\n");
  write_file(inst.root() / "version.txt", "v0.1.0\n");
  write_file(inst.root() / "_ours/Config/launcher_config.json",
             R"({"groups": [{"name": "Úlohy", "items": [{"name": "Zeptej se", "path": "ask_customer"}]}],
                 "app": {"update_api_url": ")" +
                 server.url("/updates/api/check-update") + R"("}})");
  server.on("POST", "/updates/api/check-update", [](const auto&) {
    return FakeResponse::json(200, R"({"latest_version": "v0.1.0", "update_available": false})");
  });
  const std::string piece(kPiece, 'z');
  server.on("GET", "/pkg/update.zip", [&piece](const auto&) {
    FakeResponse r = FakeResponse::text(200, "", "application/zip");
    r.stream = [&piece](std::uint64_t sent) {
      const bool halfway = sent >= kPackageBytes / 2 && sent < kPackageBytes / 2 + kPiece;
      return FakeResponse::Piece{piece, halfway ? 5000ms : 0ms, sent + kPiece >= kPackageBytes};
    };
    return r;
  });

  launcher::LauncherQt window(runtime::Json::object(), nullptr, test_support::linked_network_services());
  QObject::disconnect(&parts::update_controller(window), &launcher::UpdateController::install_requested,
                      &parts::update_installer(window), nullptr);
  test_support::TempDir temp;
  parts::update_installer(window).set_temp_base(temp.path());
  parts::update_installer(window).set_exit_handler([] {});
  window.resize(1200, 800);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) {
    std::fprintf(stderr, "the window was not exposed\n");
    return 2;
  }
  QSignalSpy follow_up(&parts::update_controller(window), &launcher::UpdateController::startup_follow_up);
  if (!QTest::qWaitFor([&] { return follow_up.count() == 1; }, 10000)) {
    std::fprintf(stderr, "the start-up check did not end\n");
    return 2;
  }

  QSignalSpy failed(&parts::update_installer(window), &launcher::UpdateInstaller::attempt_failed);
  launcher::UpdateCheckResult result;
  result.ok = true;
  result.update_available = true;
  result.latest_version = "v9.9.9";
  result.local_version = "v0.1.0";
  result.download_url = server.url("/pkg/update.zip");
  QElapsedTimer run;
  run.start();
  // The body is no zip: the attempt ends at the unpacking, after the whole download.
  const qint64 gap = longest_gap_while([&] { parts::update_installer(window).download_and_apply(result); },
                                       [&] { return failed.count() == 1; }, 180000);
  const qint64 run_ms = run.elapsed();
  const qint64 floor = idle_floor(static_cast<int>(std::min<qint64>(run_ms, 20000)));
  std::printf("download of %llu MB, chunked, 5 s silent halfway:   %lld ms, ended with \"%s\"\n",
              static_cast<unsigned long long>(kPackageBytes / 1000000), static_cast<long long>(run_ms),
              qPrintable(test_support::part<QLabel>(window.update_panel(), "updateStatus")->text().left(60)));
  print_gap("longest gap of the 10 ms timer during the download:", gap, floor);
  return gap < 0 ? 1 : 0;
}

int wizard_part() {
  test_support::TestInstallation inst;
  fake_services::TrustTestCa trust;
  fake_services::FakeHttpsServer server;
  fake_services::FakeGoogle google{server};
  const fs::path key = inst.home() / "klic.json";
  inst.env().set(runtime::SHEETS_API_URL_ENV, google.sheets_api_url());
  inst.env().set("TARVO_LAUNCHER_BROWSER", "/bin/true");
  inst.write("_ours/Config/Technik/config.example.json", R"({"technik_jmeno": "Jana"})");
  google.write_service_account_key(key);
  const auto sheet = [](const std::string& status, const std::string& token) {
    return fake_services::FakeWorksheet{"LauncherRuntime",
                                        {{"key", "value"},
                                         {"status", status},
                                         {"runtime_web_app_url", "https://script.example/macros/s/T/exec"},
                                         {"runtime_token", token},
                                         {"authorized_mailbox_email", "technik@example.cz"}}};
  };
  google.add_spreadsheet("sheet-1", {sheet("pending_authorization", "")});
  const fs::path bundle = inst.home() / "bundle.json";
  write_file(bundle, R"({"file_type": "tarvo_launcher_google_bundle", "technician_name": "Jana",
      "wizard_prefill": {"spreadsheet_id": "sheet-1", "google_setup_mode": "per_technician_runtime"},
      "service_account_key": {"copied_to": ")" +
                         runtime::path_to_utf8(key) + R"(", "copied_now": true}})");

  wizard::SetupWizardWindow window(inst.system_drive() / "Data", false, nullptr,
                                   test_support::linked_network_services());
  window.google().set_runtime_wait({.timeout = 30s, .interval = 1s, .stop_requested = {}});
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) {
    std::fprintf(stderr, "the wizard was not exposed\n");
    return 2;
  }
  window.google().import_google_bundle_from(bundle);
  gui::MessageBox::queue_answer(QMessageBox::Ok);
  // The sheet turns ready 6 s after the technician's OK.
  std::thread consent([&] {
    std::this_thread::sleep_for(6s);
    google.add_spreadsheet("sheet-1", {sheet("ready", "tok")});
  });
  QElapsedTimer run;
  run.start();
  bool clicked = false;
  const qint64 gap = longest_gap_while(
      [&] {
        // Clicked from the loop, so that the timer measures the wait itself.
        QTimer::singleShot(0, [&] {
          window.form().action_button("finalize_google")->click();
          clicked = true;
        });
      },
      [&] { return clicked; }, 60000);
  const qint64 run_ms = run.elapsed();
  consent.join();
  const qint64 floor = idle_floor(static_cast<int>(run_ms));
  std::printf("wizard wait for the Google runtime:                 %lld ms, token %s\n", static_cast<long long>(run_ms),
              window.google().context().google_runtime_token.empty() ? "MISSING" : "taken");
  print_gap("longest gap of the 10 ms timer during the wait:", gap, floor);
  return gap < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  gui::MessageBox::set_scripted(true);
  const int download = download_part();
  const int wizard = wizard_part();
  return download != 0 ? download : wizard;
}
