/*
 * Ends a program with SIGKILL at random moments, round after round. kill_while_writing builds one
 * child per round with its standard output on a pipe, blocks until a first line arrives, sleeps
 * for a random time, kills and reaps the child, and then calls the caller's function. The child's
 * program can print that line through announce_writing.
 */
#include "support/kill_loop.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace test_support {

namespace {

// One child with its standard output on a pipe; killed and reaped however
// the round ends.
class KilledChild {
 public:
  KilledChild(const std::filesystem::path& program, const KillLoopOptions& options) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe");
    }
    read_fd_ = fds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Both pipe ends are close-on-exec; the copy that dup2 makes as descriptor 1 is not, so it
    // alone survives in the program.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<std::string> args{program.string()};
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    // The pointers lead into args, so the list must be complete before the first is taken;
    // env_text follows the same order.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
    for (const auto& [name, value] : options.extra_env) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    // The parent's write end goes next: kept open, it would hide the end of file when the child
    // ends without a line.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      ::close(read_fd_);
      throw std::runtime_error("cannot start " + program.string());
    }
  }

  ~KilledChild() {
    kill_and_reap();
    ::close(read_fd_);
  }

  // True once the child printed a line; false when it ended or the time ran out.
  bool wait_for_line(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string seen;
    while (seen.find('\n') == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{read_fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        return false;
      }
      char buffer[256];
      const ssize_t n = ::read(read_fd_, buffer, sizeof buffer);
      if (n <= 0) {
        return false;
      }
      seen.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  // True when the kill ended the child, false when it had ended before.
  bool kill_and_reap() {
    // After reaping, pid_ is -1 and the destructor's second call stops here; kill with -1 would
    // signal every process this user may reach.
    if (pid_ <= 0) {
      return false;
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // A child that ended by itself stays a zombie until waitpid and still accepts the signal, so
    // its status decides, not kill's result.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  pid_t pid_ = -1;
  int read_fd_ = -1;
};

}  // namespace

void kill_while_writing(const std::filesystem::path& program, const KillLoopOptions& options,
                        const std::function<void(int)>& after_kill) {
  std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<long long> delay(0, options.longest_delay.count());
  for (int round = 0; round < options.rounds; ++round) {
    KilledChild child(program, options);
    if (!child.wait_for_line(options.start_limit)) {
      throw std::runtime_error("round " + std::to_string(round) + ": the writer did not start writing");
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay(generator)));
    if (!child.kill_and_reap()) {
      throw std::runtime_error("round " + std::to_string(round) + ": the writer ended before the kill");
    }
    after_kill(round);
  }
}

void announce_writing() {
  std::fputs("writing\n", stdout);
  // Output to a pipe is fully buffered; unflushed, the line would not reach the waiting parent.
  std::fflush(stdout);
}

}  // namespace test_support
