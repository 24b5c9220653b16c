// Cold start to the first window on the X display: the launcher (executable,
// GUI module, self-check, configuration, theme, the whole window), with the
// shipped items and with 1,000 items, against a bare Qt program that shows
// one window, measured in the same run. A start
// ends when the X server maps the program's first top-level window. The runs
// of the two programs alternate, so that a busy machine slows both alike.
//
// Then the memory of the idle launcher after 10 s against the bare window's.
//
//   launcher_start_bench [runs, 30] [idle rounds, 3]
//
// Without a display it starts itself again under xvfb-run.

#include "support/installation.h"

#include <X11/Xlib.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// _NET_WM_NAME (UTF-8) of a window, where Qt puts titles with non-ASCII letters.
std::string window_title(Display* display, Window window) {
  const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return title;
}

struct Mapped {
  pid_t pid = 0;
  double ms = -1;  // from the spawn to the first MapNotify of a window of the root
};

// Starts the program and waits for its first window; title gets that window's title.
Mapped start_to_first_window(Display* display, const std::vector<std::string>& command, std::string* title = nullptr) {
  XSync(display, True);  // drop what earlier runs left behind
  std::vector<char*> argv;
  for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
    std::perror("posix_spawn");
    std::exit(2);
  }
  posix_spawn_file_actions_destroy(&fa);
  double ms = -1;
  const int fd = ConnectionNumber(display);
  while (ms < 0) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && !event.xmap.override_redirect) {
        ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (title != nullptr) *title = window_title(display, event.xmap.window);
        break;
      }
    }
    if (ms >= 0) break;
    if (std::chrono::duration<double>(Clock::now() - start).count() > 20) {
      std::fprintf(stderr, "no window within 20 s: %s\n", command[0].c_str());
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      std::exit(2);
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv{0, 20000};
    select(fd + 1, &set, nullptr, nullptr, &tv);
  }
  return {pid, ms};
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

double time_to_first_window(Display* display, const std::vector<std::string>& command, std::string* title = nullptr) {
  const Mapped mapped = start_to_first_window(display, command, title);
  stop(mapped.pid);
  return mapped.ms;
}

// A kB figure of /proc/<pid>/status ("VmRSS", "RssAnon", "RssFile"), in MB.
double status_mb(pid_t pid, const std::string& field) {
  std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (file == nullptr) return -1;
  char line[256];
  double mb = -1;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    const std::string text = line;
    if (text.rfind(field + ":", 0) == 0) {
      mb = std::stod(text.substr(field.size() + 1)) / 1000.0;
      break;
    }
  }
  std::fclose(file);
  return mb;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The shipped configuration with its items replaced by 1,000 copies of its
// first task item, each under a name of its own: what the self-check and the
// list do per item, a thousand times.
void use_many_items(const test_support::TestInstallation& inst, int count) {
  const auto path = inst.root() / "_ours" / "Config" / "launcher_config.json";
  nlohmann::ordered_json config = nlohmann::ordered_json::parse(test_support::read_file(path));
  nlohmann::ordered_json task;
  for (const auto& group : config["groups"]) {
    for (const auto& item : group["items"]) {
      if (task.is_null() && item.value("type", "script") == "script") task = item;
    }
  }
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (int i = 1; i <= count; ++i) {
    nlohmann::ordered_json copy = task;
    copy["name"] = "Úloha " + std::to_string(i);
    items.push_back(copy);
  }
  config["groups"] = nlohmann::ordered_json::array({{{"name", "Úlohy"}, {"items", items}}});
  test_support::write_file(path, config.dump(2));
}

}  // namespace

int main(int argc, char** argv) {
  const char* display_name = std::getenv("DISPLAY");
  if ((display_name == nullptr || *display_name == '\0') && std::getenv("TARVO_BENCH_UNDER_XVFB") == nullptr) {
    setenv("TARVO_BENCH_UNDER_XVFB", "1", 1);
    std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                            const_cast<char*>("-screen 0 1600x1000x24 -nolisten tcp")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::perror("xvfb-run");
    return 2;
  }
  const int runs = argc > 1 ? std::stoi(argv[1]) : 30;
  const int idle_rounds = argc > 2 ? std::stoi(argv[2]) : 3;
  setenv("QT_QPA_PLATFORM", "xcb", 1);

  test_support::InstallationOptions options;
  options.in_process = false;
  options.link_executable = true;
  test_support::TestInstallation launcher(options);
  test_support::write_file(launcher.default_data_root() / "Technik" / "config.json", "{}\n");
  test_support::TestInstallation many(options);
  test_support::write_file(many.default_data_root() / "Technik" / "config.json", "{}\n");
  use_many_items(many, 1000);

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot open the X display\n");
    return 2;
  }
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

  struct Subject {
    const char* name;
    std::vector<std::string> command;
    std::vector<double> times;
  } subjects[] = {
      {"bare Qt window (floor)", {TARVO_BARE_QT_WINDOW}, {}},
      {"launcher, shipped items, to its window", {launcher.executable().string()}, {}},
      {"launcher, 1,000 items, to its window", {many.executable().string()}, {}},
  };
  for (auto& s : subjects) {
    for (int i = 0; i < 3; ++i) time_to_first_window(display, s.command);  // warm the caches
  }
  std::string title;
  time_to_first_window(display, subjects[1].command, &title);
  if (title != "Tarvo – Launcher") {
    std::fprintf(stderr, "the launcher's first window is \"%s\", not its main window\n", title.c_str());
    return 2;
  }
  for (int i = 0; i < runs; ++i) {
    for (auto& s : subjects) s.times.push_back(time_to_first_window(display, s.command));
  }
  // Memory of the idle window: the bare window and the launcher with its
  // shipped items are started side by side and left alone for 10 s.
  std::vector<double> idle[2][3];
  const char* const fields[] = {"VmRSS", "RssAnon", "RssFile"};
  for (int round = 0; round < idle_rounds; ++round) {
    const Mapped bare = start_to_first_window(display, subjects[0].command);
    const Mapped window = start_to_first_window(display, subjects[1].command);
    sleep(10);
    for (int f = 0; f < 3; ++f) {
      idle[0][f].push_back(status_mb(bare.pid, fields[f]));
      idle[1][f].push_back(status_mb(window.pid, fields[f]));
    }
    stop(bare.pid);
    stop(window.pid);
  }
  XCloseDisplay(display);
  const double floor = median(subjects[0].times);
  std::printf("runs per program: %d\n", runs);
  for (const auto& s : subjects) {
    std::printf("%-44s median %7.2f ms  ratio %.2fx\n", s.name, median(s.times), median(s.times) / floor);
  }
  std::printf("goal: launcher <= 2.00x the floor, with 1,000 items <= 3.00x\n");
  if (idle_rounds > 0) {
    std::printf("idle after 10 s, medians of %d rounds (MB):\n", idle_rounds);
    const char* const names[] = {"bare Qt window (floor)", "launcher, shipped items"};
    for (int who = 0; who < 2; ++who) {
      std::printf("%-44s RSS %6.1f (anon %5.1f, file %5.1f)  ratio %.2fx\n", names[who], median(idle[who][0]),
                  median(idle[who][1]), median(idle[who][2]), median(idle[who][0]) / median(idle[0][0]));
    }
    std::printf("goal: idle launcher RSS <= 1.50x the floor\n");
  }
  return 0;
}
