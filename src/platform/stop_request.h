#pragma once

// The polite end a parent asks of a child it started (the launcher's Stop):
// the child finishes what it has in hand and ends on its own, with its own
// status. Standard types only, like platform.h.
//
// POSIX: the terminate signal; an interrupt from the terminal counts the same.
// Windows has no signal a parent can send to a child without a console
// window, so there the request is an event named after the child process in
// the session's namespace (win32/stop_request_win32.cpp), and Ctrl+C or
// Ctrl+Break in the console a task was started from counts as one too.

#include <cstdint>
#include <memory>

namespace platform {

// Asks the process with this id to stop. True when the request was
// delivered (the signal sent, the event set); false when there is no such
// process, it has ended already, or the system refused.
//
// On Windows the request also reaches a child that is not listening yet (one
// asked right after its start): this process creates the event when the
// child has not, and holds it until the child has ended, so that the
// child's first listener finds the request waiting. A process that never
// listens is not ended by it; the caller's kill after its grace period does
// that, as it does on POSIX for a child that ignores the signal.
bool request_process_stop(std::int64_t pid);

// While alive, each stop request to this process calls on_stop once.
//
// POSIX: on_stop runs inside the signal handler of SIGTERM and SIGINT, so it
// may only do what is safe there (set an atomic flag, one raw write); the
// handlers in place before come back at the end. Windows: on_stop runs on
// the listener's own thread (the event) or on the thread the system starts
// for a console's Ctrl+C and Ctrl+Break, at the same time as the rest of the
// program; a request that arrived before the listener is taken at its start.
// No thread is left behind and no request is waited for at the end.
//
// Requests reach the whole process: one listener at a time; a listener made
// inside another takes the requests until it ends, then the outer one again.
class StopRequestListener {
 public:
  using Callback = void (*)();
  explicit StopRequestListener(Callback on_stop);
  ~StopRequestListener();
  StopRequestListener(const StopRequestListener&) = delete;
  StopRequestListener& operator=(const StopRequestListener&) = delete;

  // Whether requests of the parent can reach this listener: false when the
  // system refused what it needs (a signal handler, the event or the
  // thread). Ctrl+C in a console may still reach it.
  bool listening() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
