// Linux implementation of the process, environment and console calls.

#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <unistd.h>

// Process-wide services on Linux: the executable path, the environment, the home folder, clock
// conversion and the standard streams. Lookups go straight to the C library or the kernel and
// cache nothing, so a later call sees a changed environment. The one piece of state kept here is
// the application identity string, which its setter and getter share under a mutex. Calls that
// have no meaning on this system do nothing or return a fixed value.
extern char** environ;

namespace platform {

namespace {

std::mutex& identity_mutex() {
  static std::mutex m;
  return m;
}

// Callers hold identity_mutex() for as long as they use the returned reference; the string has no
// lock of its own.
std::string& identity_storage() {
  static std::string id;
  return id;
}

}  // namespace

void keep_freed_memory_for_reuse(std::size_t largest_block) {
  // Blocks below the mapping threshold come from the heap; the heap gives
  // back its top only beyond the trim threshold. The C library refuses a
  // threshold above its own limit: then the largest it takes.
  const auto wanted = static_cast<int>(std::min<std::size_t>(largest_block, INT_MAX / 2));
  if (::mallopt(M_MMAP_THRESHOLD, wanted) == 0) {
    ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  }
  ::mallopt(M_TRIM_THRESHOLD, wanted * 2);
}

std::string executable_path() {
  // readlink writes no terminator, so the extra element leaves room for the one added below even
  // when PATH_MAX bytes come back.
  char buffer[PATH_MAX + 1];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n <= 0) {
    throw std::runtime_error("cannot read /proc/self/exe");
  }
  buffer[n] = '\0';
  char resolved[PATH_MAX + 1];
  // When the path no longer resolves, for instance because the running binary was deleted, the
  // text of the link is returned as it stands.
  if (::realpath(buffer, resolved) != nullptr) {
    return resolved;
  }
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string runtime_library_path() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&runtime_library_path), &info) != 0 && info.dli_fname != nullptr &&
      info.dli_fname[0] == '/') {
    return info.dli_fname;
  }
  // Linked into the executable itself, or named relative to a folder long left.
  return executable_path();
}

std::optional<std::string> get_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

void set_env(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void unset_env(const std::string& name) {
  ::unsetenv(name.c_str());
}

Environment environment() {
  Environment env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* text = *entry;
    const char* eq = std::strchr(text, '=');
    // Entries without a name are skipped. The split is at the first equals sign, so "A=b=c" gives
    // the name "A" and the value "b=c".
    if (eq == nullptr || eq == text) {
      continue;
    }
    env.emplace_back(std::string(text, eq), std::string(eq + 1));
  }
  return env;
}

std::string home_dir() {
  // An empty HOME counts as unset, so the account database is asked next and the root folder is
  // the last resort.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return home;
  }
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return "/";
}

char path_separator() {
  return '/';
}

std::string system_programs_folder() {
  return "/usr/bin";
}

bool set_app_user_model_id(const std::string& id) {
  std::lock_guard lock(identity_mutex());
  identity_storage() = id;
  return true;
}

// Returns a copy made under the lock, so a later set_app_user_model_id cannot change the string a
// caller already holds.
std::string app_user_model_id() {
  std::lock_guard lock(identity_mutex());
  return identity_storage();
}

void hide_console_window() {}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

bool attach_parent_console() {
  return false;
}

bool enable_windows_virtual_terminal_processing() {
  return false;
}

void set_utf8_standard_streams() {
  // Text is UTF-8 already; what matters is that every line leaves at once.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  std::setvbuf(stderr, nullptr, _IOLBF, BUFSIZ);
}

std::uint32_t hidden_start_creation_flags() {
  return 0;
}

std::tm local_time(std::time_t when) {
  std::tm parts{};
  localtime_r(&when, &parts);
  return parts;
}

std::tm utc_time(std::time_t when) {
  std::tm parts{};
  gmtime_r(&when, &parts);
  return parts;
}

bool standard_output_is_terminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

// Returns 0 when standard output is no terminal, so callers must handle 0 before using it as a
// width.
int terminal_columns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) {
    return 0;
  }
  return size.ws_col;
}

bool standard_input_present() {
  // Only EBADF means the descriptor is closed; errno is read only after fcntl has returned -1.
  return ::fcntl(STDIN_FILENO, F_GETFD) != -1 || errno != EBADF;
}

void write_standard_output_raw(std::string_view bytes) {
  (void)!::write(STDOUT_FILENO, bytes.data(), bytes.size());
}

}  // namespace platform
