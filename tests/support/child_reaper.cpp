// Linked into every test program: no process a test starts outlives it.
//
// The program under test starts children of its own and lets some of them run
// on (the wizard it hands a first run to, the update helper, openers). Those
// are not children of the test, so no fixture can wait for them. Every
// temporary folder and installation of a test program carries the program's
// process id in its name; when the test program ends, every process whose
// executable, working folder or arguments lie in one of those folders is named
// on standard error and killed. TARVO_TEST_LEFTOVERS=fail turns a leftover
// into a failed test (exit status 1), which is how the suite finds tests that
// do not clean up after themselves.
//
// Re-parenting orphans to the test (a subreaper) would find them without the
// folder names, but their ended processes would then stay zombies until the
// test reaps them, and a helper that waits for a process to end by asking
// whether it still exists would wait for ever.

#ifdef __linux__

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool names_one_of_our_folders(const std::string& text, const std::string& marker) {
  // Folders are "<root>/<prefix>-<pid>-<n>-<random>".
  std::size_t at = 0;
  while ((at = text.find(TARVO_TEST_TMP_ROOT "/", at)) != std::string::npos) {
    at += std::strlen(TARVO_TEST_TMP_ROOT "/");
    const auto end = text.find('/', at);
    const std::string name = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (name.find(marker) != std::string::npos) return true;
  }
  return false;
}

std::string read_link(const std::string& path) {
  char buffer[4096];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// The arguments of a process, blanks between them; empty when it is gone.
// Plain reads: a stream would throw when the process ends while it is read.
std::string command_line(pid_t pid) {
  std::string text;
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  return text;
}

std::vector<pid_t> processes_in_our_folders() {
  const pid_t self = ::getpid();
  const std::string marker = "-" + std::to_string(self) + "-";
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == self) continue;
    const std::string base = "/proc/" + std::string(entry->d_name);
    if (names_one_of_our_folders(read_link(base + "/exe"), marker) ||
        names_one_of_our_folders(read_link(base + "/cwd"), marker) ||
        names_one_of_our_folders(command_line(static_cast<pid_t>(pid)), marker)) {
      found.push_back(static_cast<pid_t>(pid));
    }
  }
  ::closedir(proc);
  return found;
}

void reap_ended_children() {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

void end_leftovers() {
  reap_ended_children();
  // A detached child may be about to end on its own (a wizard that finds no
  // display): it gets a moment before it counts as left behind.
  const auto grace_end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!processes_in_our_folders().empty() && std::chrono::steady_clock::now() < grace_end) {
    ::usleep(50000);
    reap_ended_children();
  }
  int leftovers = 0;
  // A process may start another while we end it: go round until nothing is
  // left, a bounded number of times.
  for (int round = 0; round < 20; ++round) {
    const auto pids = processes_in_our_folders();
    if (pids.empty()) break;
    for (const pid_t pid : pids) {
      std::fprintf(stderr, "[test] process left behind, ended: %d %s\n", static_cast<int>(pid),
                   command_line(pid).c_str());
      ++leftovers;
      ::kill(pid, SIGKILL);
    }
    ::usleep(20000);
    reap_ended_children();
  }
  const char* mode = std::getenv("TARVO_TEST_LEFTOVERS");
  if (leftovers > 0 && mode != nullptr && std::strcmp(mode, "fail") == 0) {
    std::fflush(stderr);
    std::_Exit(1);
  }
}

struct ChildReaper {
  ChildReaper() { std::atexit(&end_leftovers); }
};

const ChildReaper reaper;

}  // namespace

#endif
