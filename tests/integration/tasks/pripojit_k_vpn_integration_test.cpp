// pripojit_k_vpn run as the real executable from a temporary installation
// under an Xvfb of the test's own. A fake taskbar shows the shipped assets
// as a tray icon and its menu; clicking the connect entry "brings the VPN
// up", which the fake ping on the child's PATH then reports. Nothing is ever
// sent to a network: the ping address is 127.0.0.1 and the ping is a script.
// Notifications go to a fake server on a session bus of the test's own.

#include "runtime/json_file.h"
#include "support/desktop_session_bus.h"
#include "support/installation.h"
#include "support/process_runner.h"
#include "support/xvfb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>

using runtime::Json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The second half of the fake ping; ping_script() puts the line that sets STATE in front of it. It
// answers with a ttl and status 0 once the state file says "connected", otherwise with full packet
// loss and status 1. Errors from grep are discarded because the file need not exist before the
// menu entry is clicked.
constexpr const char* kPingAnswers =
    "if grep -q connected \"$STATE\" 2>/dev/null; then\n"
    "  echo '64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.04 ms'; exit 0\n"
    "fi\n"
    "echo '1 packets transmitted, 0 received, 100% packet loss'; exit 1\n";

// Counts occurrences that do not overlap, since each search resumes behind the last match. The
// part must not be empty, or the position would never move on.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size())) ++n;
  return n;
}

// The lines appear in this order (others may stand between them).
::testing::AssertionResult in_order(const std::string& text, const std::vector<std::string>& lines) {
  std::size_t pos = 0;
  for (const auto& line : lines) {
    // The line break is part of the search, so the text must stand at the end of an output line;
    // something else may precede it on that line.
    const auto found = text.find(line + "\n", pos);
    if (found == std::string::npos)
      return ::testing::AssertionFailure() << "missing in order: " << line << "\n" << text;
    // The next search starts behind this match, so a line listed twice has to appear twice in the
    // output.
    pos = found + line.size();
  }
  return ::testing::AssertionSuccess();
}

// Owns the process that draws the taskbar. The constructor returns only after the process has
// printed "ready" or 15 seconds have passed, so the task does not start searching a screen that is
// still empty.
class FakeTray {
 public:
  FakeTray(const std::filesystem::path& assets, const std::filesystem::path& state, const std::filesystem::path& log,
           const QStringList& extra) {
    process_.setProgram(TARVO_FAKE_TRAY_PROGRAM);
    // The pictures come from the installation under test, so the screen shows the very files the
    // task searches for.
    process_.setArguments(QStringList{"--tray-icon", QString::fromStdString((assets / "forti_icon.png").string()),
                                      "--entry", QString::fromStdString((assets / "connect_text.png").string()),
                                      "--state", QString::fromStdString(state.string()), "--log",
                                      QString::fromStdString(log.string())} +
                          extra);
    process_.start();
    if (test_support::first_output_line(process_, std::chrono::seconds(15)) != "ready") {
      // A constructor cannot use the fatal ASSERT macros, so the failure is recorded and the test
      // runs on.
      ADD_FAILURE() << "fake tray did not come up";
    }
  }
  ~FakeTray() {
    // A QProcess should not be destroyed while its program still runs, so the process is killed
    // and then given up to five seconds to end.
    process_.kill();
    process_.waitForFinished(5000);
  }

 private:
  QProcess process_;
};

struct VpnRun {
  VpnRun() : display(1600, 900) {
    test_support::InstallationOptions o;
    o.link_executable = true;
    inst = std::make_unique<test_support::TestInstallation>(o);
    bin = inst->home() / "bin";
    std::filesystem::create_directories(bin);
    ping_script(kPingAnswers);
    // Nothing but these two settings is given, so server_path counts as empty unless a test sets
    // it.
    config = Json::object();
    config["vpn_ping_ip"] = "127.0.0.1";
    config["vpn_max_attempts"] = 2;
  }

  std::filesystem::path assets() const { return inst->root() / "_ours" / "Assets" / "vpn"; }
  std::filesystem::path state() const { return inst->home() / "vpn-state"; }
  std::filesystem::path ping_log() const { return inst->home() / "ping.log"; }
  std::filesystem::path tray_log() const { return inst->home() / "tray.log"; }
  std::filesystem::path notifications() const { return inst->home() / "notifications.log"; }

  // Replaces the ping script. Each call first appends its arguments to the ping log as one line,
  // so the number of lines is the number of pings made. The body runs after that and can use
  // STATE.
  void ping_script(const std::string& body) {
    test_support::write_file(bin / "ping", "#!/bin/sh\nSTATE='" + state().string() + "'\nprintf '%s\\n' \"$*\" >> '" +
                                               ping_log().string() + "'\n" + body);
    // Without the execute permission the script could not be started as a program.
    std::filesystem::permissions(bin / "ping", std::filesystem::perms::owner_all);
  }

  void tray(const QStringList& extra = {}) { tray_ = std::make_unique<FakeTray>(assets(), state(), tray_log(), extra); }
  void notification_server() { server_ = std::make_unique<test_support::FakeNotificationServer>(notifications()); }

  test_support::RunResult run(std::chrono::seconds limit = std::chrono::seconds(60)) {
    test_support::write_file(inst->default_data_root() / "Technik" / "config.json",
                             runtime::dump_json_document(config));
    test_support::RunOptions o;
    o.timeout = limit;
    o.working_directory = inst->root();
    o.extra_env = {{"PATH", system_programs ? bin.string() + ":/usr/bin:/bin" : bin.string()},
                   {"TARVO_LAUNCHER_LOG_CONTEXT_PROTOCOL", "1"}};
    auto r = test_support::run_program(inst->executable(), {"--run-task", "pripojit_k_vpn"}, o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_FALSE(r.crashed);
    EXPECT_THAT(r.out, ::testing::StartsWith("@@LOG_CONTEXT@@ pripojit_k_vpn\n"));
    return r;
  }

  // A log file that was never created counts as no lines, which is the normal case when nothing
  // was clicked or pinged.
  std::vector<std::string> lines_of(const std::filesystem::path& file) const {
    return std::filesystem::exists(file) ? test_support::wait_for_lines(file, 0) : std::vector<std::string>{};
  }

  test_support::XvfbDisplay display;
  test_support::TestSessionBus bus;
  std::unique_ptr<test_support::TestInstallation> inst;
  std::filesystem::path bin;
  // False: the task sees only the test's own programs, so that a program
  // missing from them is missing whatever the machine has installed.
  bool system_programs = true;
  Json config;
  // Stays null unless a test calls tray(), which leaves the screen without a taskbar. server_
  // works the same way for notifications.
  std::unique_ptr<FakeTray> tray_;
  std::unique_ptr<test_support::FakeNotificationServer> server_;
};

}  // namespace

TEST(PripojitKVpn, ConnectsByClickingTheTrayIconAndTheMenuEntry) {
  VpnRun run;
  run.tray();
  run.notification_server();
  // The directory really exists, so the last expected line reports the server path as reachable.
  const auto server = run.inst->home() / "Server";
  std::filesystem::create_directories(server);
  run.config["server_path"] = server.string();
  const auto r = run.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string icon = (run.assets() / "forti_icon.png").string();
  // The order is the point here: all three assets are checked before the first ping, and the ping
  // comes before the first attempt to connect.
  EXPECT_TRUE(in_order(r.out, {
                                  "📸 Hledám obrázek zde: " + icon,
                                  "📸 Kontroluji asset: " + icon,
                                  "   exists=True size=" + std::to_string(std::filesystem::file_size(icon)),
                                  "📸 Kontroluji asset: " + (run.assets() / "connect_text.png").string(),
                                  "📸 Kontroluji asset: " + (run.assets() / "vpn_icon.png").string(),
                                  "[DEBUG] SPAWN shell=False creationflags=0x00000000 cwd=" +
                                      run.inst->root().string() + " cmd=['ping', '-c', '1', '-W', '8', '127.0.0.1']",
                                  "🔁 Pokus č. 1 o připojení VPN...",
                                  "🔎 Pokus 1/2 – hledám FortiClient ikonu...",
                                  "✅ FortiClient ikona nalezena.",
                                  "🔎 Pokus 1/2 – hledám 'Connect to KDV'...",
                                  "✅ 'Connect to KDV' nalezen.",
                                  "⏳ Čekám až se VPN připojí...",
                                  "✅ VPN připojena!",
                                  "[DEBUG] SERVER_PATH reachable: " + server.string(),
                              }));
  // Two attempts are allowed, but the first one connects, so the second must not begin.
  EXPECT_THAT(r.out, Not(HasSubstr("🔁 Pokus č. 2")));
  // The right click hit the icon, the left click the entry of the menu it opened.
  EXPECT_THAT(run.lines_of(run.tray_log()), ElementsAre("icon right", "menu left entry"));
  for (const auto& line : run.lines_of(run.ping_log())) EXPECT_EQ(line, "-c 1 -W 8 127.0.0.1");
  // The server writes one tab-separated line per notification. The test waits for that line
  // instead of assuming it is there as soon as the task ends.
  EXPECT_THAT(test_support::wait_for_lines(run.notifications(), 1),
              ElementsAre("Tarvo Launcher\tVPN Připojeno\tVPN byla úspěšně připojena ✅\t5000"));
}

TEST(PripojitKVpn, VpnThatIsUpAlreadyNeedsNoScreen) {
  VpnRun run;
  run.notification_server();
  // Written before the start, so the very first ping already answers and the task has no reason to
  // look at the screen. No tray is started for the same reason.
  test_support::write_file(run.state(), "connected\n");
  // The path is set but does not exist. That is reported as an error line, yet the exit code stays
  // 0 because the VPN itself is up.
  run.config["server_path"] = (run.inst->home() / "not-there").string();
  const auto r = run.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(in_order(r.out, {"🟢 VPN už je připojena.", "[ERR] VPN connected but server path not reachable"}));
  EXPECT_THAT(r.out, Not(HasSubstr("🔎")));
  EXPECT_EQ(run.lines_of(run.ping_log()).size(), 1u);
  EXPECT_THAT(test_support::wait_for_lines(run.notifications(), 1),
              ElementsAre("Tarvo Launcher\tVPN Aktivní\tVPN už je připojena 🟢\t5000"));
}

// A notification that cannot be shown costs only a warning: the task continues to the server path
// check and ends with 0. ServiceUnknown is the D-Bus error for a service name that nobody on the
// bus provides.
TEST(PripojitKVpn, FailingNotificationIsReportedAndTheTaskGoesOn) {
  VpnRun run;  // a bus, but no notification server on it
  test_support::write_file(run.state(), "connected\n");
  const auto r = run.run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(in_order(r.out, {"🟢 VPN už je připojena.", "[ERR] SERVER_PATH is empty in config.json"}));
  EXPECT_THAT(r.out, HasSubstr("⚠️ Oznámení se nepodařilo zobrazit ("));
  EXPECT_THAT(r.out, HasSubstr("ServiceUnknown"));
}

// The icon is searched for twice within the first attempt, and then the task ends with 1.
// vpn_max_attempts is 2 here, but an icon that is not found uses up its tries and does not lead to
// a second attempt.
TEST(PripojitKVpn, IconThatIsNeverFoundEndsAfterItsTries) {
  VpnRun run;  // no taskbar on the screen
  run.notification_server();
  const auto r = run.run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(in_order(r.out, {"🔁 Pokus č. 1 o připojení VPN...", "🔎 Pokus 1/2 – hledám FortiClient ikonu...",
                               "❌ Ikona nenalezena (ImageNotFound)", "🔎 Pokus 2/2 – hledám FortiClient ikonu...",
                               "❌ Ikona nenalezena (ImageNotFound)", "❌ Nepodařilo se najít ikonu FortiClient."}));
  EXPECT_THAT(r.out, Not(HasSubstr("🔁 Pokus č. 2")));
  EXPECT_THAT(test_support::wait_for_lines(run.notifications(), 1),
              ElementsAre("Tarvo Launcher\tVPN Selhalo\tIkona FortiClient nenalezena ❌\t5000"));
}

TEST(PripojitKVpn, MenuWithoutTheEntryEndsAfterItsTries) {
  VpnRun run;
  // The setting also limits the searches within an attempt, which is why the expected line reads
  // 1/1.
  run.config["vpn_max_attempts"] = 1;
  run.tray({"--no-entry"});
  run.notification_server();
  const auto r = run.run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(in_order(r.out, {"✅ FortiClient ikona nalezena.", "🔎 Pokus 1/1 – hledám 'Connect to KDV'...",
                               "❌ Text 'Connect to KDV' nenalezen.", "❌ Nepodařilo se najít 'Connect to KDV'."}));
  // The icon was opened with a right click, and no left click follows because there was no entry
  // to aim at.
  EXPECT_THAT(run.lines_of(run.tray_log()), ElementsAre("icon right"));
  EXPECT_THAT(test_support::wait_for_lines(run.notifications(), 1),
              ElementsAre("Tarvo Launcher\tVPN Selhalo\t'Connect to KDV' nenalezen ❌\t5000"));
}

// The click succeeds but the ping never answers, so each attempt waits its ten seconds and the
// next one begins again with the icon, at search 1/2. After the second attempt the task gives up
// with exit code 1.
TEST(PripojitKVpn, ClickThatDoesNotConnectStartsNewAttemptsUntilTheLast) {
  VpnRun run;
  run.tray({"--no-connect"});
  run.notification_server();
  // Two full waits and the searches around them take longer than in the other tests, so the limit
  // is raised from the default 60 seconds.
  const auto r = run.run(std::chrono::seconds(90));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(
      in_order(r.out, {"🔁 Pokus č. 1 o připojení VPN...", "⏳ Čekám až se VPN připojí...",
                       "❌ VPN se nepřipojila do 10 sekund. Zkouším znovu...", "🔁 Pokus č. 2 o připojení VPN...",
                       "🔎 Pokus 1/2 – hledám FortiClient ikonu...", "⏳ Čekám až se VPN připojí...",
                       "❌ VPN se nepřipojila do 10 sekund. Zkouším znovu...", "❌ VPN se nepodařilo připojit."}));
  EXPECT_EQ(count_of(r.out, "🔁 Pokus č. "), 2u);
  EXPECT_THAT(run.lines_of(run.tray_log()),
              ElementsAre("icon right", "menu left entry", "icon right", "menu left entry"));
  EXPECT_THAT(test_support::wait_for_lines(run.notifications(), 1),
              ElementsAre("Tarvo Launcher\tVPN Selhalo\tNepodařilo se připojit k VPN ❌\t5000"));
}

TEST(PripojitKVpn, PingThatCannotTellCountsAsDown) {
  struct Case {
    const char* name;
    std::string body;  // empty: no ping program at all
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"error text and status",
       "echo 'ping: 127.0.0.1: Neznámý cíl' >&2; exit 2\n",
       {"[DEBUG] ping stderr: ping: 127.0.0.1: Neznámý cíl", "[DEBUG] ping return code: 2"}},
      {"answer without ttl", "echo 'Request timed out.'; exit 0\n", {"🔁 Pokus č. 1 o připojení VPN..."}},
      {"no ping program", "", {"⚠️ Chyba při pingu: ping: No such file or directory"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VpnRun run;
    run.config["vpn_max_attempts"] = 1;
    if (c.body.empty()) {
      std::filesystem::remove(run.bin / "ping");
      run.system_programs = false;  // the machine's own ping must not answer
    } else {
      run.ping_script(c.body);
    }
    const auto r = run.run();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(in_order(r.out, c.lines));
    EXPECT_THAT(r.out, HasSubstr("🔁 Pokus č. 1 o připojení VPN..."));  // down, so it tries to connect
  }
}

// Each case spoils one of the three assets: one is missing, one is empty and one holds text
// instead of a picture. Any of them ends the task with 1.
TEST(PripojitKVpn, BrokenAssetsEndTheTaskBeforeAnyPing) {
  struct Case {
    const char* asset;
    const char* content;  // nullptr: the file is missing
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"vpn_icon.png", nullptr, {"   exists=False size=n/a", "❌ Chyba: Obrázek chybí → {path}"}},
      {"connect_text.png",
       "",
       {"   exists=True size=0", "❌ Soubor obrázku existuje, ale je prázdný: {path}",
        "⚠️ Soubor může být poškozený, prázdný nebo ve špatném formátu navzdory příponě .png",
        "❌ Chyba: Obrázek existuje, ale není čitelný jako platný PNG/OpenCV asset → {path}"}},
      {"forti_icon.png",
       "tohle není obrázek",
       {"❌ Soubor obrázku existuje, ale nelze ho načíst jako platný obrázek pro vyhledávání na obrazovce: {path}",
        "❌ Chyba: Obrázek existuje, ale není čitelný jako platný PNG/OpenCV asset → {path}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asset);
    VpnRun run;
    const auto file = run.assets() / c.asset;
    // A null pointer removes the file, while an empty string writes a file of zero bytes. The task
    // reports the two differently.
    if (c.content == nullptr) {
      std::filesystem::remove(file);
    } else {
      test_support::write_file(file, c.content);
    }
    const auto r = run.run();
    EXPECT_EQ(r.exit_code, 1);
    std::vector<std::string> lines;
    // The full path is known only once the installation exists, so the case table uses {path} and
    // the real path is filled in here.
    for (const auto& l : c.lines) lines.push_back(runtime::replace_all(l, "{path}", file.string()));
    lines.push_back("❌ VPN automatika byla ukončena dřív, protože povinné assety nejsou validní.");
    EXPECT_TRUE(in_order(r.out, lines));
    // Each ping leaves a line in this log, so its absence shows that the task stopped before
    // testing the connection.
    EXPECT_FALSE(std::filesystem::exists(run.ping_log()));
  }
}

TEST(PripojitKVpn, SlowPingsDoNotStretchTheWaitAfterTheClick) {
  VpnRun run;
  run.config["vpn_max_attempts"] = 1;
  // Each ping takes three seconds and reports the VPN as down, so a wait that counted pings
  // instead of time would run far past ten seconds.
  run.ping_script("sleep 3\necho '1 packets transmitted, 0 received, 100% packet loss'; exit 1\n");
  run.tray({"--no-connect"});
  const auto r = run.run(std::chrono::seconds(90));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(in_order(r.out, {"⏳ Čekám až se VPN připojí...", "❌ VPN se nepřipojila do 10 sekund. Zkouším znovu...",
                               "❌ VPN se nepodařilo připojit."}));
  // Two tests before the attempt, one after it, and in the ten seconds of
  // waiting only as many as fit when each takes four (a pause and the ping).
  EXPECT_LE(run.lines_of(run.ping_log()).size(), 6u);
  // Three pings fall outside the wait. With a one-second pause before each ping, those in the wait
  // start at about 1, 5 and 9 seconds, which gives at most 3 + 3 = 6. The lower bound of 4 makes
  // sure that the wait tested the connection at least once.
  EXPECT_GE(run.lines_of(run.ping_log()).size(), 4u);
}
