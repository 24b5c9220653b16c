// Linked into every test program: where the environment names no session bus,
// the programs a test starts find none at once instead of having libdbus start
// one.
//
// Without DBUS_SESSION_BUS_ADDRESS and without a bus socket in
// XDG_RUNTIME_DIR, libdbus "autolaunches": the thread that asks for the bus
// forks and the child, before it runs dbus-launch, reads /proc/self/fd to
// close every descriptor, allocating memory. A fork copies only the calling
// thread; when another thread held the allocator's lock at that moment, the
// child waits for it for ever. The C library's allocator takes its locks
// around a fork, the sanitizers' allocator does not, so a sanitizer build of
// the launcher on a bare X server (Qt's accessibility bridge asks for the bus
// when the first label gets its text) hangs before its first window whenever
// the window's thread happens to be allocating, which a loaded machine makes
// likely. Without a sanitizer the child goes on to start a bus daemon, when
// dbus-launch is installed, that outlives the test. A test that needs a bus
// makes one of its own (support/desktop_session_bus.h).

#ifdef __linux__

#include <cstdlib>
#include <string>

#include <sys/stat.h>

namespace {

bool session_bus_named() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  struct stat info {};
  return ::stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

struct NoBusAutolaunch {
  NoBusAutolaunch() {
    // A socket that is never made: connecting fails at once, as on a machine
    // whose session has no bus.
    if (!session_bus_named())
      ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" TARVO_TEST_TMP_ROOT "/no-session-bus", 1);
  }
};

const NoBusAutolaunch no_bus_autolaunch;

}  // namespace

#endif
