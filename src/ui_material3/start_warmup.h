#pragma once

// Work a program's first window waits for although it could be done while the
// program does something else, on threads of their own:
//
// - Fontconfig reads and parses its whole configuration the first time a font
//   is asked for: several milliseconds during which the program could make
//   its application object and do everything else it needs before its first
//   widget. This starts at once, and the kit's resource files are read next.
// - Qt's font database (every family fontconfig knows) and the fallback list
//   of each family the window asks for are built once per process and shared
//   by all threads. Once the application object exists, a thread builds them
//   for the fonts it is given, so that the window's first labels find them.
// - On Linux the first label that gets a text asks the accessibility bridge
//   whether anybody listens, and the bridge first connects to the session bus,
//   starting one when there is none (a bare X server): the construction of
//   the window would stand still for that. Once the application object
//   exists, a thread makes that connection, and Qt hands it to the bridge
//   when the first label asks.
//
// The threads are made at once, not when the application object is there:
// a thread made while its parent keeps the processor busy may wait
// milliseconds for its first turn, one already waiting is woken in
// microseconds.

#include <QFont>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace ui_material3 {

class StartWarmup {
 public:
  StartWarmup();
  // Waits for what the threads are doing, skips what they have not begun.
  // Destroy it before the application object.
  ~StartWarmup();
  StartWarmup(const StartWarmup&) = delete;
  StartWarmup& operator=(const StartWarmup&) = delete;

  // Returns once the font configuration is loaded.
  void wait_for_fonts();
  // The application object exists: the font database may be built for the
  // given fonts (family and style hint count, not the size), and the session
  // bus connection be made.
  void application_ready(std::vector<QFont> fonts = {});

 private:
  using FcInitFunction = int (*)();

  void run_fonts(FcInitFunction fc_init);
  void run_session_bus();
  // Waits until the application object exists; false when the warm-up is
  // stopping without one.
  bool wait_for_application();

  std::mutex mutex_;
  std::condition_variable changed_;
  bool fonts_ready_ = false;
  bool application_ready_ = false;
  bool stopping_ = false;
  std::vector<QFont> fonts_;
  std::thread fonts_thread_;
  std::thread bus_thread_;
};

}  // namespace ui_material3
