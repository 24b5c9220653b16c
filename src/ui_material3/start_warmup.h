#pragma once

// Work a program's first window waits for although it could be done while the
// program does something else, on one thread of its own:
//
// - Fontconfig reads and parses its whole configuration the first time a font
//   is asked for: several milliseconds during which the program could make
//   its application object and do everything else it needs before its first
//   widget. The thread starts with it at once.
// - On Linux the first label that gets a text asks the accessibility bridge
//   whether anybody listens, and the bridge first connects to the session bus,
//   starting one when there is none (a bare X server): the construction of
//   the window would stand still for that. Once told that the application
//   object exists, the thread makes that connection, and Qt hands it to the
//   bridge when the first label asks.
//
// The thread is made at once, not when the application object is there:
// a thread made while its parent keeps the processor busy may wait
// milliseconds for its first turn, one already waiting is woken in
// microseconds.

#include <condition_variable>
#include <mutex>
#include <thread>

namespace ui_material3 {

class StartWarmup {
 public:
  StartWarmup();
  // Waits for what the thread is doing, skips what it has not begun. Destroy
  // it before the application object.
  ~StartWarmup();
  StartWarmup(const StartWarmup&) = delete;
  StartWarmup& operator=(const StartWarmup&) = delete;

  // Returns once the font configuration is loaded.
  void wait_for_fonts();
  // The application object exists: the session bus connection may be made.
  void application_ready();

 private:
  using FcInitFunction = int (*)();

  void run(FcInitFunction fc_init);

  std::mutex mutex_;
  std::condition_variable changed_;
  bool fonts_ready_ = false;
  bool application_ready_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace ui_material3
