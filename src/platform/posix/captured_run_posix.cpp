// Linux captured run: posix_spawnp with two pipes, read with poll until both
// close or the limit passes.

#include "platform/captured_run.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Launches a program with each output stream on its own pipe, collects the bytes until both pipes
// end or the deadline passes, then reaps the child and turns its wait status into an exit code.
// The order matters: the parent drops its write ends right after the spawn, reads next, kills on a
// time-out and waits last. The Pipe objects own the descriptors, so an exception on the way still
// closes them.
extern char** environ;

namespace platform {

namespace {

// A descriptor of -1 means closed, so closing twice is harmless and the destructor closes only
// what is left.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void close_read() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// A normal exit with status 3 gives 3; an end by SIGKILL (signal 9) gives -9.
int decode_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return -WTERMSIG(raw);
  return -1;
}

}  // namespace

CapturedRun run_captured(const ProcessLaunch& process_launch, std::chrono::milliseconds time_limit) {
  std::vector<std::string> argv_storage{process_launch.program};
  argv_storage.insert(argv_storage.end(), process_launch.args.begin(), process_launch.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_storage;
  std::vector<char*> envp;
  char** env_pointer = environ;
  if (process_launch.environment) {
    for (const auto& [k, v] : *process_launch.environment) env_storage.push_back(k + "=" + v);
    // The pointers are taken in a second loop, once env_storage has stopped growing: a
    // reallocation would move the strings and leave earlier pointers dangling.
    for (auto& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);
    env_pointer = envp.data();
  }

  Pipe out;
  Pipe err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies at 1 and 2 lose the close-on-exec flag, while the pipe's own descriptors keep it
  // and vanish in the new program.
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  if (!process_launch.working_directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, process_launch.working_directory.c_str());
  }
  // A group of its own, so that a time-out also ends what the program started.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, process_launch.program.c_str(), &actions, &attributes, argv.data(), env_pointer);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // As long as the parent held a write end, reading would never report the end of the stream.
  out.close_write();
  err.close_write();
  if (rc != 0) {
    throw std::runtime_error(process_launch.program + ": " + std::strerror(rc));
  }

  CapturedRun result;
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  char buffer[8192];
  while (out.read >= 0 || err.read >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      break;
    }
    // poll skips a negative descriptor, so a stream already closed needs no special case.
    pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
    const int n = ::poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      Pipe& pipe = i == 0 ? out : err;
      std::string& sink = i == 0 ? result.output : result.error;
      const ssize_t got = ::read(pipe.read, buffer, sizeof buffer);
      if (got > 0) {
        sink.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        pipe.close_read();
      }
    }
  }
  // Until waitpid has reaped the child, its id cannot pass to another process, so the kills come
  // first; -pid addresses the whole group.
  if (result.timed_out) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }
  int raw = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &raw, 0);
  } while (waited < 0 && errno == EINTR);
  result.exit_code = waited < 0 ? -1 : decode_status(raw);
  return result;
}

}  // namespace platform
