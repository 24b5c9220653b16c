// Stop requests on Windows: an auto-reset event named after the child
// process, set by the parent and waited for by a thread of the child's
// listener, and the Ctrl+C and Ctrl+Break of a console.
//
// The name carries the process id and the process's creation time
// (Local\TarvoStop-<pid>-<creation time>): Windows hands out ids of ended
// processes again soon, and a request left set for a child that ended
// without listening (a task that was killed) must not stop a later process
// that got the same id.
//
// Either side creates the event, whichever comes first (CreateEventW opens
// an existing one): a request sent before the child listens stays set in the
// event until the child's listener waits on it. The session's namespace
// (Local\) is enough: the launcher and its tasks run in one logon session as
// one user, and the default access of the creator's token lets both sides
// in. An auto-reset event hands each request to one wait, as a signal is
// delivered once.

#include "platform/stop_request.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

namespace {

// The stop event of the process, created when it does not exist yet;
// nothing when the system does not say when the process started.
HANDLE stop_event_of(HANDLE process, DWORD pid) {
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) {
    return nullptr;
  }
  const std::uint64_t steps = (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  const std::wstring name = L"Local\\TarvoStop-" + std::to_wstring(pid) + L"-" + std::to_wstring(steps);
  return CreateEventW(nullptr, FALSE, FALSE, name.c_str());
}

// The events this process set for children that may not have opened them
// yet. A named event ends with its last handle, and with it the request, so
// each is held until its process has ended; ended ones go at the next request.
struct HeldRequest {
  std::int64_t pid;
  HANDLE process;
  HANDLE event;
};
std::mutex held_mutex;
std::vector<HeldRequest> held_requests;

void release_ended_requests() {
  std::erase_if(held_requests, [](const HeldRequest& held) {
    if (WaitForSingleObject(held.process, 0) != WAIT_OBJECT_0) {
      return false;
    }
    CloseHandle(held.event);
    CloseHandle(held.process);
    return true;
  });
}

std::atomic<StopRequestListener::Callback> active_callback{nullptr};

BOOL WINAPI on_console_control(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) {
    return FALSE;  // closing the console or logging off: the default end
  }
  const StopRequestListener::Callback callback = active_callback.load();
  if (callback == nullptr) {
    return FALSE;
  }
  callback();
  return TRUE;
}

}  // namespace

bool request_process_stop(std::int64_t pid) {
  if (pid <= 0 || pid > static_cast<std::int64_t>(MAXDWORD)) {
    return false;
  }
  // The process handle tells an ended child apart (no request for it) and
  // says when the held event may go.
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) {
    return false;
  }
  if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
    CloseHandle(process);
    return false;
  }
  HANDLE event = stop_event_of(process, static_cast<DWORD>(pid));
  if (event == nullptr) {
    CloseHandle(process);
    return false;
  }
  const bool set = SetEvent(event) != FALSE;
  const std::lock_guard lock(held_mutex);
  release_ended_requests();
  const bool already_held = std::any_of(held_requests.begin(), held_requests.end(),
                                        [pid](const HeldRequest& held) { return held.pid == pid; });
  if (already_held) {
    CloseHandle(event);
    CloseHandle(process);
  } else {
    held_requests.push_back(HeldRequest{pid, process, event});
  }
  return set;
}

struct StopRequestListener::State {
  Callback previous_callback = nullptr;
  HANDLE stop_event = nullptr;
  HANDLE quit_event = nullptr;
  std::thread watcher;
  bool console_handler = false;
};

StopRequestListener::StopRequestListener(Callback on_stop) : state_(std::make_unique<State>()) {
  state_->previous_callback = active_callback.exchange(on_stop);
  state_->console_handler = SetConsoleCtrlHandler(on_console_control, TRUE) != FALSE;
  state_->stop_event = stop_event_of(GetCurrentProcess(), GetCurrentProcessId());
  state_->quit_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (state_->stop_event == nullptr || state_->quit_event == nullptr) {
    return;
  }
  try {
    state_->watcher = std::thread([quit = state_->quit_event, stop = state_->stop_event] {
      // The end first: when both are set, the end wins and the request stays
      // in the event for a listener after this one.
      const HANDLE handles[2] = {quit, stop};
      while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        if (const Callback callback = active_callback.load()) {
          callback();
        }
      }
    });
  } catch (const std::system_error&) {
    // No thread: only the console's keys reach this listener.
  }
}

StopRequestListener::~StopRequestListener() {
  if (state_->console_handler) {
    SetConsoleCtrlHandler(on_console_control, FALSE);
  }
  if (state_->watcher.joinable()) {
    SetEvent(state_->quit_event);
    state_->watcher.join();
  }
  for (HANDLE handle : {state_->stop_event, state_->quit_event}) {
    if (handle != nullptr) {
      CloseHandle(handle);
    }
  }
  active_callback.store(state_->previous_callback);
}

bool StopRequestListener::listening() const {
  return state_->watcher.joinable();
}

}  // namespace platform
