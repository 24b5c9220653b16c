// A release from end to end with real parts only: scripts/release.sh packs
// two versions from the built tree (the second signed with a key made here),
// scripts/install.sh installs the first for a user of a temporary home, the
// reference update server serves both over TLS, and the installed launcher
// finds, downloads, verifies and installs the second through its helper; the
// restarted launcher and the desktop entry run the new version. A tampered
// package, a wrong signature and a wrong digest each change nothing.

#include "fake_services/fake_https_server.h"
#include "net/curl_http_client.h"
#include "platform/platform.h"
#include "runtime/json_file.h"
#include "support/process_runner.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"
#include "unit/update/signing_key.h"

#include <httplib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <atomic>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <tuple>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

using test_support::read_file;
using test_support::write_file;
using ::testing::HasSubstr;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Runs the shell scripts, the update server and the launcher as separate processes and judges them
// by what they leave behind: log files, version.txt, release records and exit codes. The fixture
// sends HOME, the XDG folders and TMPDIR into one temporary folder; run_script waits for a script
// to end, while Background holds a process that keeps running. start_server has to come before any
// request, because it alone fills check_url_ and writes the address where the launcher looks for
// it. Since the background programs report nothing directly, the tests poll files through
// wait_until, and remove the launcher's log before a new wait.
const fs::path SOURCE = TARVO_SOURCE_DIR;
// One level above the runtime build folder; release.sh gets it as --from-build, so it packs what
// is already built.
const fs::path BUILD = fs::path(TARVO_BUILD_RUNTIME_DIR).parent_path();

// The condition is tested before the clock, so one that already holds succeeds even with a limit
// of zero, and a last test still follows the final sleep. The return can come about 50 ms after
// the limit, plus the time the condition itself takes. The steady clock keeps the limit right when
// the system time is changed.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A file that is not there yet reads as empty, which lets the polling conditions call this before
// a program has made its log or port file. An empty file and a missing one can't be told apart
// here.
std::string text_of(const fs::path& file) {
  std::error_code ec;
  return fs::exists(file, ec) ? read_file(file) : std::string();
}

// A program of the test started in the background, ended (its whole process
// group: the launcher's helper and the launcher it restarts included) at the
// end of the object.
class Background {
 public:
  // setsid puts the program at the head of a new session and process group and then becomes it, so
  // the child's pid is also the group's id; stop() relies on that when it signals the negative
  // pid. This holds as long as the child does not already lead a group, for then setsid would
  // fork.
  Background(const std::string& program, const std::vector<std::string>& args) {
    platform::ProcessLaunch launch;
    launch.program = "/usr/bin/setsid";
    launch.args = {program};
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    launch.stdio = platform::ChildStdio::null_all;
    child_ = platform::start_process(launch);
  }
  ~Background() { stop(); }
  std::int64_t pid() const { return child_->pid(); }
  // Signal 0 only asks whether the process exists. A process that has ended but was not yet waited
  // for still answers, so zombie() has to rule it out. ended_ is asked first: after the wait the
  // system may give the pid to another process.
  bool running() const { return !ended_ && ::kill(static_cast<pid_t>(pid()), 0) == 0 && !zombie(); }
  // On a timeout the result is -1000, outside the 0 to 255 of an exit code, and the process stays
  // up with ended_ still false, so stop() can end it later. Otherwise the process is waited for
  // and its result returned.
  int wait_for_end(std::chrono::milliseconds limit) {
    if (!wait_until([&] { return !running(); }, limit)) return -1000;
    return finish();
  }
  void stop() {
    // Once the process has been waited for, its pid may belong to another one, so nothing is
    // signalled any more. This also makes a second call, such as the destructor's after an
    // explicit stop(), harmless.
    if (ended_) return;
    ::kill(-static_cast<pid_t>(pid()), SIGTERM);
    // The leader gets 5 s to end on SIGTERM before the whole group is killed. An ended leader
    // stays a zombie until finish() waits for it, so without the zombie() test this would run to
    // the limit each time.
    if (!wait_until([&] { return zombie() || ::kill(static_cast<pid_t>(pid()), 0) != 0; },
                    std::chrono::milliseconds(5000))) {
      ::kill(-static_cast<pid_t>(pid()), SIGKILL);
    }
    finish();
  }

 private:
  // The stat line reads "pid (name) state ...", and the name may itself hold spaces or brackets,
  // so the last ')' is the one to search for. In "4321 (tarvo-launcher) Z 1" it is at index 20 and
  // the state at 22. If the process is gone the text is empty, and the answer is false.
  bool zombie() const {
    const std::string stat = text_of("/proc/" + std::to_string(pid()) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
  }
  // ended_ is set before the wait, so from here on running() and stop() leave the pid alone. The
  // wait collects the exit code and removes the zombie.
  int finish() {
    ended_ = true;
    return child_->wait();
  }
  std::unique_ptr<platform::ChildProcess> child_;
  bool ended_ = false;
};

// The script is handed to bash as an argument, so it needs no execute permission, and it runs from
// the source root. The call blocks until the script ends or the limit is reached; the callers
// check the exit code and the error text.
test_support::RunResult run_script(const std::string& script, const std::vector<std::string>& args,
                                   std::chrono::milliseconds limit = std::chrono::milliseconds(60000)) {
  test_support::RunOptions o;
  o.working_directory = SOURCE;
  o.timeout = limit;
  std::vector<std::string> all = {(SOURCE / "scripts" / script).string()};
  all.insert(all.end(), args.begin(), args.end());
  return test_support::run_program("/bin/bash", all, o);
}

// Plain TCP connections from one loopback address that never say a word,
// closed when it goes.
class SilentConnections {
 public:
  SilentConnections(const char* from, int port, int count) {
    for (int i = 0; i < count; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in source{};
      source.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &source.sin_addr);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(static_cast<std::uint16_t>(port));
      ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
      if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0 &&
          ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        fds_.push_back(fd);
      } else if (fd >= 0) {
        ::close(fd);
      }
    }
  }
  ~SilentConnections() {
    for (const int fd : fds_) ::close(fd);
  }
  SilentConnections(const SilentConnections&) = delete;
  SilentConnections& operator=(const SilentConnections&) = delete;

  std::size_t opened() const { return fds_.size(); }
  // How many the server has closed (end of stream or reset) by now.
  std::size_t closed_by_server() const {
    std::size_t closed = 0;
    for (const int fd : fds_) {
      char byte = 0;
      const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
      closed += (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) ? 1 : 0;
    }
    return closed;
  }

 private:
  std::vector<int> fds_;
};

class ReleaseEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = dir_ / "home";
    data_home_ = home_ / ".local/share";
    app_ = data_home_ / "tarvo-launcher/Tarvo Launcher";
    releases_ = dir_ / "releases";
    fs::create_directories(home_);
    fs::create_directories(releases_);
    // The values are set in the test's own process, from which the scripts, the server and the
    // launcher inherit them. The three names that are unset could otherwise bring settings of the
    // tester's own session into the run. The offscreen platform spares Qt a display until the
    // desktop entry is tried.
    env_.set("HOME", home_.string())
        .set("XDG_DATA_HOME", data_home_.string())
        .set("XDG_CONFIG_HOME", (home_ / ".config").string())
        .set("SystemDrive", home_.string())
        .set("TMPDIR", (dir_ / "tmp").string())
        .set("QT_QPA_PLATFORM", "offscreen")
        .unset("LOCALAPPDATA")
        .unset("TARVO_LAUNCHER_VARIANT")
        .unset("TARVO_LAUNCHER_DEBUG");
    // Programs that honour TMPDIR expect the folder to exist and do not make it themselves.
    fs::create_directories(dir_ / "tmp");
  }

  // release.sh from the already built tree: version, key options.
  runtime::Json make_release(const std::string& version, const std::vector<std::string>& extra) {
    // Each version has its own file, while notes.txt is written anew at each call.
    const fs::path version_file = dir_ / ("version-" + version + ".txt");
    write_file(version_file, version + "\n");
    write_file(dir_ / "notes.txt", "Nová verze " + version + "\n- rychlejší start\n");
    std::vector<std::string> args = {"--from-build",   BUILD.string(),
                                     "--version-file", version_file.string(),
                                     "--out",          releases_.string(),
                                     "--notes",        (dir_ / "notes.txt").string(),
                                     "--public-key",   key_.public_pem().string()};
    // The caller's options are added to the common ones; a call without --sign-key gives a record
    // with no signature.
    args.insert(args.end(), extra.begin(), extra.end());
    const auto started = Clock::now();
    const test_support::RunResult result = run_script("release.sh", args);
    // Kept in the order of the calls: index 0 is the first release made, index 1 the second.
    release_seconds_.push_back(std::chrono::duration<double>(Clock::now() - started).count());
    // An ASSERT can't be used in a function that returns a value, so a failure is recorded here
    // and the callers check the record they get.
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // For v0.2.0 this is tarvo-launcher-v0.2.0-linux-x86_64.zip.release.json: the package's own
    // name with .release.json added.
    const fs::path record = releases_ / ("tarvo-launcher-" + version + "-linux-x86_64.zip.release.json");
    return runtime::parse_json_text(text_of(record));
  }

  void start_server() {
    const fs::path certs = fake_services::test_certificate_dir();
    // Port 0 lets the system choose a free port, so runs side by side don't collide; the server
    // tells the chosen one through the port file.
    server_ = std::make_unique<Background>(
        TARVO_UPDATE_SERVER,
        std::vector<std::string>{"--releases", releases_.string(), "--cert", (certs / "server.pem").string(), "--key",
                                 (certs / "server-key.pem").string(), "--port", "0", "--port-file",
                                 (dir_ / "port").string(), "--log", (dir_ / "server.log").string()});
    // The port file is the sign that the server is up. An ASSERT here leaves only this helper, not
    // the test that called it.
    ASSERT_TRUE(wait_until([&] { return !text_of(dir_ / "port").empty(); }, std::chrono::milliseconds(10000)))
        << text_of(dir_ / "server.log");
    // stoi stops at the first character that is no digit, so a line end in the port file does not
    // get into the address.
    check_url_ = "https://127.0.0.1:" + std::to_string(std::stoi(text_of(dir_ / "port"))) + "/updates/api/check-update";
    // This replaces the whole config file and has to be there before a launcher starts, as the
    // check is made at start-up.
    write_file(data_root() / "Technik/config.json", runtime::Json({{"update_api_url", check_url_}}).dump());
  }

  // One check request as a launcher of v0.1.0 sends it.
  void ask_server() {
    runtime::HttpRequest post;
    post.method = "POST";
    post.url = check_url_;
    post.headers = {{"Content-Type", "application/json"}};
    post.body =
        R"({"device_id": "test", "current_version": "v0.1.0", "channel": "stable", "app_id": "tarvo-launcher"})";
    const runtime::HttpResponse response = net::make_curl_http_client()->send(post);
    ASSERT_EQ(response.status, 200) << response.body;
  }

  // Seconds each of n checks sent at once took to be answered, -1 for one
  // that got no answer within its 5 s. Each comes from its own loopback
  // address, as each launcher has its own: the bound on connections per
  // address is not what these measure.
  std::vector<double> parallel_checks(std::size_t n) const {
    const int port = std::stoi(text_of(dir_ / "port"));
    std::vector<double> seconds(n, -1);
    std::vector<std::thread> checks;
    for (std::size_t i = 0; i < n; ++i) {
      checks.emplace_back([&, i, port] {
        httplib::SSLClient client("127.0.0.1", port);
        client.set_ca_cert_path((fake_services::test_certificate_dir() / "test-ca.pem").string().c_str());
        client.set_interface("127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1));
        client.set_connection_timeout(5, 0);
        client.set_read_timeout(5, 0);
        const auto started = Clock::now();
        const auto answer =
            client.Post("/updates/api/check-update",
                        R"({"device_id": "load", "current_version": "v0.1.0", "channel": "stable", "app_id": "x"})",
                        "application/json");
        if (answer && answer->status == 200) seconds[i] = std::chrono::duration<double>(Clock::now() - started).count();
      });
    }
    for (std::thread& t : checks) t.join();
    return seconds;
  }

  fs::path data_root() const { return home_ / "Tarvo Launcher Data"; }
  fs::path log_file() const { return data_root() / "Logs/log.txt"; }
  // The state folder is not the program folder, despite the like name: app_ is below
  // "tarvo-launcher", this one below "Tarvo Launcher". Uninstalling removes the first and must
  // keep the second.
  fs::path state_root() const { return data_home_ / "Tarvo Launcher/runtime"; }
  // The text may stand anywhere in the log, so a line from an earlier run would count too. Remove
  // the log before a start whose lines are to be awaited.
  bool log_has(const std::string& text) const { return text_of(log_file()).find(text) != std::string::npos; }

  std::unique_ptr<Background> start_launcher(const fs::path& program) {
    return std::make_unique<Background>(program.string(), std::vector<std::string>{});
  }

  // The installed v0.1.0 is untouched.
  void expect_installation_unchanged(const std::string& exe_bytes) {
    // Two files stand for the whole installation: the version text and the program, compared byte
    // for byte with the copy read right after the install.
    EXPECT_EQ(text_of(app_ / "version.txt"), "v0.1.0\n");
    EXPECT_EQ(text_of(app_ / "tarvo-launcher"), exe_bytes);
  }

  // Members are destroyed from the last to the first. The server therefore ends before the
  // environment is put back, and the temporary folder goes last, when the programs that write to
  // it have been stopped.
  test_support::TempDir dir_;
  fs::path home_, data_home_, app_, releases_;
  test_support::ScopedEnv env_;
  fake_services::TrustTestCa trust_;
  // The public half goes into each package made by make_release, so an installed v0.1.0 can check
  // a v0.2.0 signed with the private half.
  update_test::SigningKey key_{dir_ / "keys/release"};
  std::unique_ptr<Background> server_;
  std::string check_url_;
  std::vector<double> release_seconds_;
};

// A package that is a link to a file outside the release folder is neither
// offered nor served, and a body larger than a check request is refused
// from its headers: the answer comes although the body never does.
TEST_F(ReleaseEndToEnd, TheServerServesOnlyItsFolderAndRefusesHugeBodiesUnread) {
  const runtime::Json release = make_release("v0.2.0", {});
  const std::string file = release["file"].get<std::string>();
  const fs::path outside = dir_ / "outside" / file;
  fs::create_directories(outside.parent_path());
  fs::rename(releases_ / file, outside);
  fs::create_symlink(outside, releases_ / file);
  start_server();
  const std::string base = check_url_.substr(0, check_url_.find("/updates/"));

  runtime::HttpRequest get;
  get.url = base + "/updates/packages/" + file;
  get.read_timeout = std::chrono::seconds(5);
  EXPECT_EQ(net::make_curl_http_client()->send(get).status, 404);
  runtime::HttpRequest post;
  post.method = "POST";
  post.url = check_url_;
  post.headers = {{"Content-Type", "application/json"}};
  post.body = R"({"device_id": "test", "current_version": "v0.1.0", "channel": "stable", "app_id": "tarvo-launcher"})";
  const runtime::HttpResponse check = net::make_curl_http_client()->send(post);
  EXPECT_EQ(runtime::parse_json_text(check.body)["update_available"], false) << check.body;
  EXPECT_THAT(text_of(dir_ / "server.log"), HasSubstr("lies outside the release folder"));

  // The same file inside the folder is served once the release is published
  // again (the record touched, as a copy of it would).
  fs::remove(releases_ / file);
  fs::copy_file(outside, releases_ / file);
  const fs::path record = releases_ / (file + ".release.json");
  fs::last_write_time(record, fs::last_write_time(record) + std::chrono::seconds(2));
  const runtime::HttpResponse served = net::make_curl_http_client()->send(get);
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.body.size(), fs::file_size(outside));

  // 1 GiB declared, a few bytes sent.
  runtime::HttpRequest huge = post;
  huge.headers.emplace_back("Content-Length", "1073741824");
  huge.read_timeout = std::chrono::seconds(3);
  const auto started = Clock::now();
  runtime::HttpResponse refused;
  try {
    refused = net::make_curl_http_client()->send(huge);
  } catch (const runtime::HttpError& error) {
    ADD_FAILURE() << "no answer to the huge body: " << error.what();
  }
  EXPECT_EQ(refused.status, 413) << refused.body;
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(3));
  EXPECT_EQ(net::make_curl_http_client()->send(post).status, 200) << "the server is still there";
}

// 32 clients that finish the handshake and then send their request a byte
// at a time do not keep the launchers waiting: 200 checks at once, each
// answered within 2 s. Bounded: the slow clients stop after 8 s, every
// request has a time-out.
TEST_F(ReleaseEndToEnd, SlowClientsDoNotStarveTheChecks) {
  fs::create_directories(releases_);
  start_server();
  const int port = std::stoi(text_of(dir_ / "port"));
  const std::string ca = (fake_services::test_certificate_dir() / "test-ca.pem").string();
  // The clients below are cut mid-request, as they should be: a write to a
  // closed connection must fail, not end the test.
  struct IgnorePipe {
    void (*before)(int) = ::signal(SIGPIPE, SIG_IGN);
    ~IgnorePipe() { ::signal(SIGPIPE, before); }
  } ignore_pipe;

  // One client drips its request body a byte at a time: it keeps every
  // per-read time-out happy and must still be cut once the answer's
  // deadline (10 s from the connection's start) has passed. It gives up by
  // itself after 25 s so the test ends either way.
  double drip_seconds = -1;
  bool drip_answered = false;
  std::thread drip([&] {
    httplib::SSLClient client("127.0.0.1", port);
    client.set_ca_cert_path(ca.c_str());
    client.set_interface("127.0.0.3");
    client.set_read_timeout(30, 0);
    client.set_write_timeout(30, 0);
    const auto started = Clock::now();
    const auto answer = client.Post(
        "/updates/api/check-update", 4000,
        [&](std::size_t, std::size_t, httplib::DataSink& sink) {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          return Clock::now() - started < std::chrono::seconds(25) && sink.write(" ", 1);
        },
        "application/json");
    drip_answered = static_cast<bool>(answer);
    drip_seconds = std::chrono::duration<double>(Clock::now() - started).count();
  });

  // 64 connections from one address that never send a TLS hello: 8 are
  // taken, the rest closed at once.
  SilentConnections silent("127.0.0.2", port, 64);
  ASSERT_EQ(silent.opened(), 64u);
  EXPECT_TRUE(wait_until([&] { return silent.closed_by_server() >= 56; }, std::chrono::milliseconds(3000)))
      << silent.closed_by_server() << " of the 64 silent connections were closed";
  EXPECT_EQ(silent.closed_by_server(), 56u);

  std::atomic<bool> stop{false};
  std::atomic<int> slow_connected{0};
  std::vector<std::thread> slow;
  for (int i = 0; i < 32; ++i) {
    slow.emplace_back([&, i] {
      httplib::SSLClient client("127.0.0.1", port);
      client.set_ca_cert_path(ca.c_str());
      // Eight from each of four addresses: as many as one address may hold.
      client.set_interface("127.0.2." + std::to_string(i / 8 + 1));
      client.set_read_timeout(10, 0);
      client.set_write_timeout(10, 0);
      bool counted = false;
      client.Post(
          "/updates/api/check-update", 4000,
          [&](std::size_t, std::size_t, httplib::DataSink& sink) {
            if (!counted) {
              counted = true;
              ++slow_connected;
            }
            const auto until = Clock::now() + std::chrono::milliseconds(500);
            while (!stop && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return !stop && sink.write("{", 1);
          },
          "application/json");
    });
  }
  // A server that runs out of workers never takes all of them in: measured
  // all the same, and the threads are joined on every path.
  EXPECT_TRUE(wait_until([&] { return slow_connected == 32; }, std::chrono::milliseconds(5000)))
      << slow_connected << " of the 32 slow clients were taken in";

  const std::vector<double> seconds = parallel_checks(200);
  stop = true;
  for (std::thread& t : slow) t.join();
  // The same 200 checks without the slow clients: what this machine's load
  // alone costs them in this run.
  const std::vector<double> floor = parallel_checks(200);

  const auto summary = [](const std::vector<double>& times) {
    std::size_t answered = 0;
    std::size_t in_time = 0;
    double slowest = 0;
    for (const double t : times) {
      answered += t >= 0 ? 1 : 0;
      in_time += (t >= 0 && t < 2.0) ? 1 : 0;
      slowest = std::max(slowest, t);
    }
    return std::tuple{answered, in_time, slowest};
  };
  const auto [answered, in_time, slowest] = summary(seconds);
  const auto [floor_answered, floor_in_time, floor_slowest] = summary(floor);
  std::printf(
      "figure: checks answered within 2 s under 32 slow clients: %zu of %zu (slowest %.2f s); without "
      "them: %zu of %zu (slowest %.2f s)\n",
      in_time, seconds.size(), slowest, floor_in_time, floor.size(), floor_slowest);
  EXPECT_EQ(answered, seconds.size());
  EXPECT_EQ(floor_answered, floor.size());
  // 2 s is the goal on an idle machine; on a loaded one the checks' own
  // cost is added, the slow clients may add nothing that counts.
  EXPECT_LT(slowest, 2.0 + floor_slowest);

  drip.join();
  std::printf("figure: the drip-feeding client was cut after %.2f s\n", drip_seconds);
  EXPECT_FALSE(drip_answered);
  EXPECT_GT(drip_seconds, 9.0);
  EXPECT_LT(drip_seconds, 14.0);
  const std::string log = text_of(dir_ / "server.log");
  EXPECT_THAT(log, HasSubstr("connection from 127.0.0.2 refused: it holds 8 connections already"));
  EXPECT_THAT(log, HasSubstr("connection from 127.0.0.3 closed: no answer begun within 10 s"));
}

// One long chain in which each stage needs the state left by the one before: package, install, no
// update, three refusals, the update, a start from the desktop entry, the uninstall. The server
// stays up through all of it and has to notice by itself when files in the releases folder change.
TEST_F(ReleaseEndToEnd, TheInstalledLauncherUpdatesItselfFromTheReferenceServer) {
  const runtime::Json old_release = make_release("v0.1.0", {});
  const runtime::Json new_release = make_release("v0.2.0", {"--sign-key", key_.private_pem().string()});
  ASSERT_EQ(old_release["version"], "v0.1.0");
  // The later stages copy this signature or replace it, so the test can't go on without it.
  ASSERT_TRUE(new_release.contains("signature"));
  EXPECT_FALSE(old_release.contains("signature"));
  const fs::path old_zip = releases_ / old_release["file"].get<std::string>();
  const fs::path new_zip = releases_ / new_release["file"].get<std::string>();
  // The figures are only printed; no limit is set on size or time.
  std::printf("[ figures ] Linux package %s: %llu bytes; release.sh from a built tree: %.2f s and %.2f s\n",
              new_release["file"].get<std::string>().c_str(), static_cast<unsigned long long>(fs::file_size(new_zip)),
              release_seconds_[0], release_seconds_[1]);

  // The package holds what the installer takes, and nothing of a technician's own.
  const test_support::RunResult listing = test_support::run_program("/usr/bin/unzip", {"-Z1", new_zip.string()});
  // The listing has one name on each line, so the closing line end pins the end of the name:
  // "tarvo-launcher\n" is not met by a longer name that starts the same.
  EXPECT_THAT(listing.out, HasSubstr("Tarvo Launcher/tarvo-launcher\n"));
  EXPECT_THAT(listing.out, HasSubstr("Tarvo Launcher/libtarvo-runtime.so\n"));
  EXPECT_THAT(listing.out, HasSubstr("Tarvo Launcher/libtarvo-gui.so\n"));
  EXPECT_THAT(listing.out, HasSubstr("Tarvo Launcher/_ours/Config/launcher_config.json\n"));
  EXPECT_THAT(listing.out, HasSubstr("Tarvo Launcher/_ours/Config/update_public_key.pem\n"));
  EXPECT_THAT(listing.out, HasSubstr("Tarvo Launcher/version.txt\n"));
  // The leading slash matters: launcher_config.json belongs in the package and also ends in
  // "config.json", but has an underscore in front of it.
  EXPECT_THAT(listing.out, ::testing::Not(HasSubstr("/config.json\n")));
  EXPECT_THAT(listing.out, ::testing::Not(HasSubstr("Počet_Souborů_Ve_Složkách.txt")));
  EXPECT_THAT(listing.out, ::testing::Not(HasSubstr("log.txt")));

  // Only v0.1.0 is published while it is installed.
  const fs::path parked = dir_ / "parked";
  fs::create_directories(parked);
  // Package and record are moved together; a record left alone would name a missing package.
  fs::rename(new_zip, parked / new_zip.filename());
  fs::rename(releases_ / (new_zip.filename().string() + ".release.json"),
             parked / (new_zip.filename().string() + ".release.json"));
  const test_support::RunResult installed = run_script("install.sh", {old_zip.string()});
  ASSERT_EQ(installed.exit_code, 0) << installed.err;
  const fs::path desktop = data_home_ / "applications/tarvo-launcher.desktop";
  // Read once after the first install and used again after the update, which shows that the old
  // entry still leads to the new program.
  const std::string entry = text_of(desktop);
  EXPECT_THAT(entry, HasSubstr("\nName=Tarvo Launcher\n"));
  // The path contains a space, so the entry has to quote it.
  EXPECT_THAT(entry, HasSubstr("\nExec=\"" + (app_ / "tarvo-launcher").string() + "\"\n"));
  EXPECT_THAT(entry, HasSubstr("\nIcon=tarvo-launcher\n"));
  EXPECT_THAT(entry, HasSubstr("\nStartupWMClass=tarvo-launcher\n"));
  EXPECT_TRUE(fs::is_regular_file(data_home_ / "icons/hicolor/256x256/apps/tarvo-launcher.png"));
  EXPECT_EQ(text_of(app_ / "version.txt"), "v0.1.0\n");
  // Taken before a launcher has run, as the measure for "unchanged" in the refusals below.
  const std::string old_exe = text_of(app_ / "tarvo-launcher");

  start_server();
  {
    // v0.1.0 is the newest: the installed launcher stays as it is.
    auto launcher = start_launcher(app_ / "tarvo-launcher");
    // Waiting for this line shows that the check was made and answered, not merely that nothing
    // happened. The end of the block then stops the launcher before v0.2.0 is published.
    ASSERT_TRUE(wait_until([&] { return log_has("✅ Update: already latest."); }, std::chrono::milliseconds(30000)))
        << text_of(log_file()) << text_of(dir_ / "server.log");
  }
  // The package goes back before its record, so the server can't meet a record whose package is
  // not there yet.
  fs::rename(parked / new_zip.filename(), new_zip);
  fs::rename(parked / (new_zip.filename().string() + ".release.json"),
             releases_ / (new_zip.filename().string() + ".release.json"));

  // The faults a server or a wire can bring, each refused with nothing changed.
  const std::string good_zip = text_of(new_zip);
  const runtime::Json good_record = new_release;
  const fs::path record_file = releases_ / (new_zip.filename().string() + ".release.json");
  // A sound key pair, but its public half is not the one the installation carries.
  const update_test::SigningKey stranger(dir_ / "keys/stranger");
  // Each arrange writes both the package and the record from the good copies, so no case depends
  // on what the one before left.
  struct Fault {
    std::string name;
    std::function<void()> arrange;
    std::string log_line;
  };
  const std::vector<Fault> faults = {
      {"tampered package, record made to match it",
       [&] {
         std::string bytes = good_zip;
         // An XOR with a value other than zero always changes the byte and keeps the length, so
         // the size in the record stays true. With the digest made anew as well, the signature is
         // the only thing left to give the change away.
         bytes[bytes.size() / 3] ^= 0x20;
         write_file(new_zip, bytes);
         runtime::Json record = good_record;
         // With -r openssl prints the digest first and the file name after it; the first 64
         // characters are the SHA-256 in hex.
         record["sha256"] = update_test::run_openssl({"dgst", "-sha256", "-r", new_zip.string()}).substr(0, 64);
         write_file(record_file, record.dump());
       },
       "⚠️ Update refused: podpis balicku neni platny (podpis balicku nesouhlasi s klicem teto instalace)."},
      {"signature of another key",
       [&] {
         write_file(new_zip, good_zip);
         runtime::Json record = good_record;
         // Package and digest are good here, so the server offers the release and the launcher has
         // to refuse it by the signature alone.
         record["signature"] = stranger.sign(new_zip);
         write_file(record_file, record.dump());
       },
       "⚠️ Update refused: podpis balicku neni platny (podpis balicku nesouhlasi s klicem teto instalace)."},
      {"bytes changed after the server checked them",
       [&] {
         write_file(new_zip, good_zip);
         write_file(record_file, good_record.dump());
         // The server judges the package once; the same size and time later hide the change.
         ask_server();
         // The time has to be read before the write and set again after it. The server then keeps
         // its verdict and still announces the good digest, while the bytes it sends differ in one
         // bit.
         const auto time = fs::last_write_time(new_zip);
         std::string bytes = good_zip;
         bytes[bytes.size() / 2] ^= 0x01;
         write_file(new_zip, bytes);
         fs::last_write_time(new_zip, time);
       },
       "⚠️ Update download failed: kontrolni soucet SHA-256 nesouhlasi"},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    fault.arrange();
    // Two cases wait for the same line, so the log of the case before has to go first.
    fs::remove(log_file());
    auto launcher = start_launcher(app_ / "tarvo-launcher");
    ASSERT_TRUE(wait_until([&] { return log_has(fault.log_line); }, std::chrono::milliseconds(60000)))
        << text_of(log_file()) << text_of(dir_ / "server.log");
    // A refusal must leave the launcher open; only then is it stopped, so that nothing runs while
    // the files are compared.
    EXPECT_TRUE(launcher->running()) << "the launcher stays usable";
    launcher->stop();
    expect_installation_unchanged(old_exe);
  }

  // The real release.
  write_file(new_zip, good_zip);
  // The last case left a changed byte in the package. Writing it again also gives it a new time,
  // so the server judges it afresh.
  write_file(record_file, good_record.dump());
  fs::remove(log_file());
  auto launcher = start_launcher(app_ / "tarvo-launcher");
  ASSERT_TRUE(wait_until([&] { return log_has("⬇️ Update found: v0.2.0"); }, std::chrono::milliseconds(30000)))
      << text_of(log_file()) << text_of(dir_ / "server.log");
  // The clock starts while the old launcher still has to download, verify and hand over, so the
  // figure covers all of that.
  const auto found = Clock::now();
  // The launcher has to end by itself with 0, because its files are replaced after that; -1000
  // here would mean it never ended in time.
  EXPECT_EQ(launcher->wait_for_end(std::chrono::milliseconds(60000)), 0) << text_of(log_file());
  // The old launcher reports v0.1.0, so this line can only come from the restarted one.
  ASSERT_TRUE(wait_until([&] { return log_has("🔎 Local version: v0.2.0"); }, std::chrono::milliseconds(60000)))
      << text_of(log_file()) << text_of(state_root() / "update-helper.log");
  const double to_window = std::chrono::duration<double>(Clock::now() - found).count();
  std::printf("[ figures ] from \"Update found\" to the restarted launcher's window: %.2f s\n", to_window);
  // Both launchers write to this one log: the verified signature is reported by the old one, the
  // finished update by the new one.
  const std::string log = text_of(log_file());
  EXPECT_THAT(log, HasSubstr("[SYS] 🔏 Update: podpis balicku overen."));
  EXPECT_THAT(log, HasSubstr("[SYS] ✅ Post-update: Aktualizace byla dokoncena a aplikace byla znovu spustena."));
  EXPECT_EQ(text_of(app_ / "version.txt"), "v0.2.0\n");
  // The package was shown above not to hold this file, so it stands for files the helper does not
  // know and must not delete.
  EXPECT_TRUE(fs::exists(app_ / "_ours/Data/Počet_Souborů_Ve_Složkách.txt")) << "the technician's count file stays";
  // The new version has to find itself up to date, or it would go on updating itself without end.
  ASSERT_TRUE(wait_until([&] { return log_has("✅ Update: already latest."); }, std::chrono::milliseconds(30000)));

  // The restarted launcher belongs to the helper's process group, which the
  // launcher object ends.
  launcher->stop();
  const std::string helper_log = text_of(state_root() / "update-helper.log");
  const std::string pid_line = "Updated launcher started with PID ";
  const auto at = helper_log.find(pid_line);
  ASSERT_NE(at, std::string::npos) << helper_log;
  // The helper started this process, so its log is the only place to learn the id; stol reads the
  // digits and stops at what follows.
  const pid_t restarted = static_cast<pid_t>(std::stol(helper_log.substr(at + pid_line.size())));
  if (::kill(restarted, 0) == 0) ::kill(restarted, SIGTERM);
  // The process is not the test's child and can't be waited for here. Its end shows once its
  // adoptive parent has collected it, and has to come before the log is removed for the next
  // start.
  EXPECT_TRUE(wait_until([&] { return ::kill(restarted, 0) != 0; }, std::chrono::milliseconds(10000)));

  // The desktop entry still starts it, and its window carries the class the entry names.
  test_support::XvfbDisplay display;
  // The offscreen platform makes no X window, so xdotool would find nothing with it still set.
  env_.unset("QT_QPA_PLATFORM");
  fs::remove(log_file());
  // The searched text is 7 characters long, line end and quote included, so the path starts right
  // behind it and runs to the closing quote. The quotes have to go, as no shell is there to remove
  // them.
  std::string exec = entry.substr(entry.find("\nExec=\"") + 7);
  exec = exec.substr(0, exec.find("\"\n"));
  auto from_entry = start_launcher(exec);
  ASSERT_TRUE(wait_until([&] { return log_has("🔎 Local version: v0.2.0"); }, std::chrono::milliseconds(30000)))
      << text_of(log_file());
  test_support::RunOptions o;
  o.timeout = std::chrono::milliseconds(10000);
  // The anchors admit this class alone, not one that merely contains it.
  const auto search = test_support::run_program("/usr/bin/xdotool", {"search", "--class", "^tarvo-launcher$"}, o);
  EXPECT_EQ(search.exit_code, 0) << "a window of class tarvo-launcher: " << search.err;
  EXPECT_FALSE(search.out.empty());
  // The launcher has to be gone before its folder is uninstalled.
  from_entry->stop();

  const test_support::RunResult removed = run_script("install.sh", {"--uninstall"});
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_FALSE(fs::exists(app_));
  EXPECT_FALSE(fs::exists(desktop));
  EXPECT_TRUE(fs::exists(data_root() / "Technik/config.json")) << "the data root is never touched";
  EXPECT_TRUE(fs::exists(state_root())) << "nor the user state folder";
}

// The release script is asked for a package with version files it must refuse, each with exit code
// 2 and a message that names the trouble.
TEST_F(ReleaseEndToEnd, BadInputToTheReleaseToolsIsAClearError) {
  struct Case {
    std::string version_text;
    std::string error;
  };
  // A single closing line end is accepted, as make_release writes one; a carriage return is
  // refused, not trimmed. The last two show that the leading v is required and that nothing may
  // follow the number.
  const std::vector<Case> cases = {
      {"", "no version"},
      {"v0.3.0\r\n", "carriage return"},
      {"\xEF\xBB\xBFv0.3.0\n", "byte-order mark"},
      {"v0.3.0\nv0.4.0\n", "more than one line"},
      {"0.3.0\n", "not clean"},
      {"v0.3.0 beta\n", "not clean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version_text);
    write_file(dir_ / "version.txt", c.version_text);
    const auto result = run_script("release.sh", {"--from-build", BUILD.string(), "--version-file",
                                                  (dir_ / "version.txt").string(), "--out", releases_.string()});
    EXPECT_EQ(result.exit_code, 2);
    // The exit code is the same for each case, so only the message tells whether the right rule
    // was hit.
    EXPECT_THAT(result.err, HasSubstr(c.error));
  }
  // A version file that is not there gives the same message as an empty one.
  const auto missing =
      run_script("release.sh", {"--from-build", BUILD.string(), "--version-file", (dir_ / "none.txt").string()});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_THAT(missing.err, HasSubstr("no version"));
  // One look at the end covers the runs of the loop, which share this output folder.
  EXPECT_TRUE(fs::is_empty(releases_)) << "no package was made";
}

// The package's binaries find their libraries beside themselves only: the
// zip is unpacked and every ELF file's search path read back. A build whose
// module searches elsewhere gives no package at all. libcrypto is linked by
// the crypto and zip modules alone, which the package carries: what every
// start loads (the executable, the runtime, the GUI module) does without it.
TEST_F(ReleaseEndToEnd, ThePackagesBinariesSearchOnlyTheirOwnFolder) {
  make_release("v0.1.0", {});
  const fs::path unpacked = dir_ / "unpacked";
  fs::create_directories(unpacked);
  test_support::RunOptions o;
  o.timeout = std::chrono::seconds(60);
  const auto unzip = test_support::run_program(
      "/usr/bin/unzip",
      {"-q", (releases_ / "tarvo-launcher-v0.1.0-linux-x86_64.zip").string(), "-d", unpacked.string()}, o);
  ASSERT_EQ(unzip.exit_code, 0) << unzip.err;
  int binaries = 0;
  for (const auto& entry : fs::directory_iterator(unpacked / "Tarvo Launcher")) {
    const std::string name = entry.path().filename().string();
    if (name != "tarvo-launcher" && name.find(".so") == std::string::npos) continue;
    ++binaries;
    const auto dynamic = test_support::run_program("/usr/bin/readelf", {"-d", entry.path().string()}, o);
    ASSERT_EQ(dynamic.exit_code, 0) << name << ": " << dynamic.err;
    std::istringstream lines(dynamic.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("(RUNPATH)") != std::string::npos || line.find("(RPATH)") != std::string::npos) {
        EXPECT_THAT(line, HasSubstr("[$ORIGIN]")) << name;
      }
    }
    if (name == "tarvo-launcher") {
      EXPECT_THAT(dynamic.out, HasSubstr("Library runpath: [$ORIGIN]"));
    }
    const bool needs_libcrypto = dynamic.out.find("Shared library: [libcrypto.so") != std::string::npos;
    if (name == "libtarvo-crypto.so") {
      EXPECT_TRUE(needs_libcrypto) << dynamic.out;
    } else if (name == "tarvo-launcher" || name == "libtarvo-runtime.so" || name == "libtarvo-gui.so") {
      EXPECT_FALSE(needs_libcrypto) << name << " loads libcrypto at every start";
      // libzip brings libcrypto with it; the zip module alone links it.
      EXPECT_THAT(dynamic.out, ::testing::Not(HasSubstr("Shared library: [libzip.so"))) << name;
    }
  }
  EXPECT_GE(binaries, 3);
  EXPECT_TRUE(fs::is_regular_file(unpacked / "Tarvo Launcher/libtarvo-crypto.so"));
  EXPECT_TRUE(fs::is_regular_file(unpacked / "Tarvo Launcher/libtarvo-zip.so"));

  // A test program carries the build folder in its search path: as a module
  // of a build tree it must stop the package.
  const fs::path tree = dir_ / "other-build";
  fs::create_directories(tree / "runtime");
  for (const auto& entry : fs::directory_iterator(BUILD / "runtime")) {
    fs::copy(entry.path(), tree / "runtime" / entry.path().filename(), fs::copy_options::recursive);
  }
  fs::remove(tree / "runtime/libtarvo-net.so");
  fs::copy_file(platform::executable_path(), tree / "runtime/libtarvo-net.so");
  write_file(dir_ / "version.txt", "v0.3.0\n");
  const auto refused = run_script("release.sh", {"--from-build", tree.string(), "--version-file",
                                                 (dir_ / "version.txt").string(), "--out", (dir_ / "out").string()});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_THAT(refused.err, HasSubstr("libtarvo-net.so searches its libraries in '"));
  EXPECT_FALSE(fs::exists(dir_ / "out/tarvo-launcher-v0.3.0-linux-x86_64.zip"));
}

// Each unsound record breaks one rule and, if its version can be read, claims v9 or higher, so it
// would win over v0.3.0 if that rule were not kept.
TEST_F(ReleaseEndToEnd, TheReferenceServerOffersOnlySoundReleases) {
  const auto publish = [&](const std::string& name, const std::string& bytes, runtime::Json record) {
    write_file(releases_ / name, bytes);
    // A record that brings its own digest keeps it, which is how a false one gets in; otherwise
    // the true digest of the bytes just written is added.
    if (record.is_object() && !record.contains("sha256")) {
      record["sha256"] = update_test::run_openssl({"dgst", "-sha256", "-r", (releases_ / name).string()}).substr(0, 64);
    }
    // A JSON string is written as it stands. dump() would put quotes around "{not json" and so
    // turn it into valid JSON.
    write_file(releases_ / (name + ".release.json"), record.is_string() ? record.get<std::string>() : record.dump());
  };
  // The size comes from the caller, not from the bytes, so a case can state a false one.
  const auto record = [](const std::string& version, const std::string& channel, const std::string& file,
                         std::size_t size) {
    return runtime::Json{{"version", version},
                         {"channel", channel},
                         {"file", file},
                         {"size", size},
                         {"release_notes", "Poznámky " + version}};
  };
  // "PK good" has 7 bytes, as its record says.
  publish("good-v0.3.0.zip", "PK good", record("v0.3.0", "stable", "good-v0.3.0.zip", 7));
  publish("old-v0.2.9.zip", "PK old", record("v0.2.9", "stable", "old-v0.2.9.zip", 6));
  publish("beta-v0.9.0.zip", "PK beta", record("v0.9.0", "beta", "beta-v0.9.0.zip", 7));
  publish("broken.zip", "PK", runtime::Json("{not json"));
  runtime::Json missing = record("v9.0.0", "stable", "missing.zip", 2);
  // publish() would create the package, so this record is written directly. Its digest has the
  // right form, which leaves the missing file as the only fault.
  missing["sha256"] = std::string(64, 'a');
  write_file(releases_ / "missing.zip.release.json", missing.dump());
  // The size of 8 is true for "PK wrong", so it is the digest that has to give it away.
  runtime::Json wrong = record("v9.1.0", "stable", "wrong.zip", 8);
  wrong["sha256"] = std::string(64, 'b');
  publish("wrong.zip", "PK wrong", wrong);
  // Here the digest is true and the size is not: 8 bytes against the 99 claimed.
  publish("short.zip", "PK short", record("v9.2.0", "stable", "short.zip", 99));
  // A name with a path in it would lead out of the releases folder, so it has to be refused even
  // though a file escape.zip exists inside.
  publish("escape.zip", "PK", record("v9.3.0", "stable", "../escape.zip", 2));
  start_server();

  // The status is left to the callers, as some of them expect a 400.
  const auto post = [&](const std::string& body) {
    runtime::HttpRequest request;
    request.method = "POST";
    request.url = check_url_;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = body;
    return net::make_curl_http_client()->send(request);
  };
  // The channel is sent with a capital letter and comes back, and is logged, in lower case.
  const auto stable =
      post(R"({"device_id": "d1", "current_version": "v0.2.9", "channel": "Stable", "app_id": "tarvo-launcher"})");
  ASSERT_EQ(stable.status, 200);
  const runtime::Json answer = runtime::parse_json_text(stable.body);
  EXPECT_EQ(answer["latest_version"], "v0.3.0") << "no broken record is offered, however new";
  EXPECT_EQ(answer["update_available"], true);
  EXPECT_EQ(answer["channel"], "stable");
  EXPECT_EQ(answer["release_notes"], "Poznámky v0.3.0");
  EXPECT_EQ(answer["package_size"], 7);
  // The address is built from the part before "/updates/", the scheme, host and port the server
  // was asked on.
  EXPECT_EQ(answer["download_url"],
            check_url_.substr(0, check_url_.find("/updates/")) + "/updates/packages/good-v0.3.0.zip");
  EXPECT_FALSE(answer.contains("package_signature"));

  // The version asked about equals the newest one, which counts as no update.
  const auto latest = post(R"({"device_id": "d2", "current_version": "v0.3.0", "channel": "stable", "app_id": "x"})");
  EXPECT_EQ(runtime::parse_json_text(latest.body)["update_available"], false);
  // An unknown channel is no error: the answer repeats the asker's own version as the latest.
  const auto unknown = post(R"({"device_id": "d3", "current_version": "v0.1.0", "channel": "nightly", "app_id": "x"})");
  const runtime::Json none = runtime::parse_json_text(unknown.body);
  EXPECT_EQ(none["update_available"], false);
  EXPECT_EQ(none["latest_version"], "v0.1.0");
  const auto beta = post(R"({"device_id": "d4", "current_version": "v0.1.0", "channel": "beta", "app_id": "x"})");
  EXPECT_EQ(runtime::parse_json_text(beta.body)["latest_version"], "v0.9.0");
  // Text that is not JSON, JSON that is not an object, and a field of the wrong type: each gets a
  // 400 with a reason.
  for (const std::string body : {"{broken", "[1, 2]", R"({"channel": 5})"}) {
    SCOPED_TRACE(body);
    const auto refused = post(body);
    EXPECT_EQ(refused.status, 400);
    EXPECT_FALSE(runtime::parse_json_text(refused.body)["error"].get<std::string>().empty());
  }

  runtime::HttpRequest get;
  get.url = answer["download_url"].get<std::string>();
  const auto package = net::make_curl_http_client()->send(get);
  EXPECT_EQ(package.status, 200);
  EXPECT_EQ(package.body, "PK good");
  EXPECT_EQ(package.header("Content-Length").value_or(""), "7");
  // wrong.zip lies in the releases folder, but its record was refused, so its address must not
  // work either.
  get.url = check_url_.substr(0, check_url_.find("/updates/")) + "/updates/packages/wrong.zip";
  EXPECT_EQ(net::make_curl_http_client()->send(get).status, 404) << "a package not offered is not served";

  // Read after the last request, since the check lines are written as the requests come in.
  const std::string log = text_of(dir_ / "server.log");
  for (const std::string line :
       {"release record broken.zip.release.json not offered: ",
        "missing.zip.release.json not offered: package missing.zip is missing",
        "wrong.zip.release.json not offered: package wrong.zip does not match the record's sha256",
        "short.zip.release.json not offered: package short.zip has 8 bytes, the record says 99",
        "escape.zip.release.json not offered: file '../escape.zip' is not a plain file name",
        "check device=d1 app=tarvo-launcher channel=stable current=v0.2.9 latest=v0.3.0 update_available=yes",
        "check device=d3 app=x channel=nightly current=v0.1.0 latest=v0.1.0 update_available=no"}) {
    EXPECT_THAT(log, HasSubstr(line));
  }
  std::size_t reported = 0;
  // The search goes on one character after each hit, so each report is counted. Four valid checks
  // were made by now, and the count must still be 1.
  for (std::size_t at = log.find("broken.zip.release.json not offered"); at != std::string::npos;
       at = log.find("broken.zip.release.json not offered", at + 1)) {
    ++reported;
  }
  EXPECT_EQ(reported, 1u) << "a broken record is reported once, not at every check";
  EXPECT_EQ(test_support::run_program(TARVO_UPDATE_SERVER, {"--help"}).exit_code, 0);
}

}  // namespace
