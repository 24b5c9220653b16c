// Linux child processes: posix_spawn without a shell, optional output pipe.

#include "platform/platform.h"
#include "platform/posix/posix_spawn_child.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts a child process and hands back a PosixChild that owns its pid and, in pipe mode, the read
// end of its output. start_process prepares arguments, environment and descriptors before it
// spawns, then drops its own write end. A caller reads output until 0 and then calls wait, since
// wait closes the pipe; detach lets the child run on instead. waited_ and detached_ record whether
// the exit status is already taken care of, and a destructor that finds neither set blocks until
// the child ends.
extern char** environ;

namespace platform {

namespace {

std::string errno_text(int err) {
  return std::strerror(err);
}

class PosixChild final : public ChildProcess {
 public:
  PosixChild(pid_t pid, int read_fd) : pid_(pid), read_fd_(read_fd) {}
  ~PosixChild() override {
    close_pipe();
    if (!detached_ && !waited_) {
      wait();
    }
  }

  std::int64_t pid() const override { return pid_; }

  // Blocks until some bytes arrive and may return fewer than size. A read error ends the output
  // just as end of file does, and later calls keep returning 0.
  std::size_t read_output(char* buffer, std::size_t size) override {
    if (read_fd_ < 0) {
      return 0;
    }
    for (;;) {
      const ssize_t n = ::read(read_fd_, buffer, size);
      if (n > 0) {
        return static_cast<std::size_t>(n);
      }
      if (n < 0 && errno == EINTR) {
        continue;
      }
      close_pipe();
      return 0;
    }
  }

  int wait() override {
    if (waited_) {
      return status_;
    }
    close_pipe();
    int raw = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &raw, 0);
    } while (r < 0 && errno == EINTR);
    return collected(r, raw);
  }

  // The pipe stays open: a reader may still be taking the child's last words.
  std::optional<int> wait_for(std::chrono::milliseconds limit) override {
    if (waited_) {
      return status_;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A descriptor that becomes readable when the child ends: no polling.
    // (The system call itself: glibc 2.36's header declares the wrapper
    // without C linkage.)
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    for (;;) {
      int raw = 0;
      pid_t r;
      do {
        r = ::waitpid(pid_, &raw, WNOHANG);
      } while (r < 0 && errno == EINTR);
      if (r != 0) {
        if (pidfd >= 0) ::close(pidfd);
        return collected(r, raw);
      }
      // Rounded up: the wait never ends before its limit.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        if (pidfd >= 0) ::close(pidfd);
        return std::nullopt;
      }
      if (pidfd >= 0) {
        pollfd ended{pidfd, POLLIN, 0};
        ::poll(&ended, 1, static_cast<int>(left.count()));
      } else {
        std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
      }
    }
  }

  // Nobody waits for the child, so a thread of ours collects its exit status:
  // an ended child that no one collects stays in the process table until we
  // end, and a launcher that runs all day would gather them.
  void detach() override {
    close_pipe();
    if (!detached_ && !waited_) {
      // The pid is captured by value because this object may be gone long before the child ends.
      std::thread([pid = pid_] {
        int raw = 0;
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    }
    detached_ = true;
  }

 private:
  int collected(pid_t r, int raw) {
    waited_ = true;
    if (r < 0) {
      status_ = -1;
    } else if (WIFEXITED(raw)) {
      status_ = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
      status_ = -WTERMSIG(raw);
    } else {
      status_ = -1;
    }
    return status_;
  }

  void close_pipe() {
    if (read_fd_ >= 0) {
      ::close(read_fd_);
      read_fd_ = -1;
    }
  }

  pid_t pid_;
  // -1 when there is no pipe or it is already closed.
  int read_fd_;
  bool waited_ = false;
  bool detached_ = false;
  int status_ = -1;
};

struct FileActions {
  posix_spawn_file_actions_t actions{};
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

}  // namespace

namespace posix {

std::unique_ptr<ChildProcess> spawn_child(const ProcessLaunch& process_launch, posix_spawn_file_actions_t& streams,
                                          int read_fd) {
  std::vector<std::string> argv_storage;
  argv_storage.push_back(process_launch.program);
  argv_storage.insert(argv_storage.end(), process_launch.args.begin(), process_launch.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_storage) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);

  std::vector<std::string> env_storage;
  std::vector<char*> envp;
  char** env_pointer = environ;
  if (process_launch.environment) {
    for (const auto& [k, v] : *process_launch.environment) {
      env_storage.push_back(k + "=" + v);
    }
    for (auto& e : env_storage) {
      envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    env_pointer = envp.data();
  }
  if (!process_launch.working_directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&streams, process_launch.working_directory.c_str());
  }

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, process_launch.program.c_str(), &streams, nullptr, argv.data(), env_pointer);
  if (rc != 0) {
    if (read_fd >= 0) {
      ::close(read_fd);
    }
    throw std::runtime_error(process_launch.program + ": " + errno_text(rc));
  }
  return std::make_unique<PosixChild>(pid, read_fd);
}

}  // namespace posix

std::unique_ptr<ChildProcess> start_process(const ProcessLaunch& process_launch) {
  FileActions fa;
  int pipe_fds[2] = {-1, -1};
  const bool output_pipe = process_launch.stdio == ChildStdio::null_input_merged_output_pipe ||
                           process_launch.stdio == ChildStdio::null_input_output_pipe;
  if (output_pipe) {
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe: " + errno_text(errno));
    }
    posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa.actions, pipe_fds[1], 1);
    if (process_launch.stdio == ChildStdio::null_input_merged_output_pipe) {
      posix_spawn_file_actions_adddup2(&fa.actions, pipe_fds[1], 2);
    }
  } else if (process_launch.stdio == ChildStdio::null_all) {
    posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa.actions, 2, "/dev/null", O_WRONLY, 0);
  }
  struct WriteEnd {
    int fd;
    ~WriteEnd() {
      if (fd >= 0) ::close(fd);
    }
  } write_end{pipe_fds[1]};
  return posix::spawn_child(process_launch, fa.actions, pipe_fds[0]);
}

}  // namespace platform
