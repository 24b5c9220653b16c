// Linux desktop calls. The display and bus calls go to the desktop module,
// loaded on the first of them; opening a path and the ping need no module.

#include "platform/desktop.h"
#include "platform/platform.h"
#include "platform/x11/desktop_backend.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

struct ModuleState {
  std::mutex mutex;
  x11::DesktopBackend* backend = nullptr;
  std::string load_error;
};

ModuleState& module_state() {
  static ModuleState state;
  return state;
}

// Beside the file that carries this code: the runtime library, which the
// program ships beside its executable and a test program loads from the
// build's runtime folder (the executable's own folder when this code was
// linked into it).
std::string module_path() {
  Dl_info info{};
  std::string carrier;
  if (::dladdr(reinterpret_cast<void*>(&module_path), &info) != 0 && info.dli_fname != nullptr) {
    carrier = info.dli_fname;
  }
  // The main program's name may come as it was started (relative, or bare).
  if (carrier.empty() || carrier.front() != '/') {
    carrier = executable_path();
  }
  const std::size_t slash = carrier.rfind('/');
  return (slash == std::string::npos ? std::string(".") : carrier.substr(0, slash)) + "/" + x11::DESKTOP_MODULE_FILE;
}

// The module stays loaded for the life of the process, like the backend it made.
x11::DesktopBackend& backend() {
  ModuleState& state = module_state();
  std::lock_guard lock(state.mutex);
  if (state.backend != nullptr) return *state.backend;
  if (state.load_error.empty()) {
    const std::string path = module_path();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* reason = ::dlerror();
      state.load_error = "Modul pro ovládání plochy nelze načíst: " + path + " (" + (reason ? reason : "?") + ")";
    } else if (void* symbol = ::dlsym(handle, x11::DESKTOP_BACKEND_FACTORY_SYMBOL); symbol == nullptr) {
      state.load_error = "Modul pro ovládání plochy nemá vstupní funkci: " + path;
    } else {
      state.backend = reinterpret_cast<x11::DesktopBackendFactory>(symbol)();
    }
  }
  if (state.backend == nullptr) throw DesktopError(state.load_error);
  return *state.backend;
}

}  // namespace

ScreenSize screen_size() {
  return backend().screen_size();
}
Rect work_area() {
  return backend().work_area();
}
std::vector<WindowInfo> top_level_windows() {
  return backend().top_level_windows();
}
bool move_window(WindowHandle window, int x, int y, int width, int height) {
  return backend().move_window(window, x, y, width, height);
}
Rect window_rect(WindowHandle window) {
  return backend().window_rect(window);
}
Screenshot capture_screen(int left, int top, int width, int height) {
  return backend().capture_screen(left, top, width, height);
}
void mouse_move(int x, int y) {
  backend().mouse_move(x, y);
}
void mouse_click(MouseButton button) {
  backend().mouse_click(button);
}
void show_notification(const std::string& title, const std::string& message, std::chrono::milliseconds display_time) {
  backend().show_notification(title, message, display_time);
}

void open_with_system(const std::string& path) {
  // xdg-open may wait for the program it starts; it runs on its own, with
  // the null device as its streams, and nobody waits for it.
  std::vector<std::string> storage{"xdg-open", path};
  std::vector<char*> argv;
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, "xdg-open", &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    throw DesktopError(std::string("xdg-open: ") + std::strerror(rc));
  }
}

PingCommand ping_command(const std::string& address) {
  return {"ping", {"-c", "1", "-W", "8", address}, "ttl="};
}

void allow_foreground_for(std::int64_t /*process_id*/) {}

}  // namespace platform
