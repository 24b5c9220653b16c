#pragma once

// Fontconfig reads and parses its whole configuration the first time a font
// is asked for, several milliseconds of a cold start during which the program
// could do everything else it needs before its first widget. A FontWarmup
// does that reading on a thread of its own, so that a program can start it
// before the work that needs no fonts (the application object, for one) and
// wait for it before the first widget.

#include <thread>

namespace ui_material3 {

class FontWarmup {
 public:
  // Starts the thread when the process has fontconfig loaded (Qt on Linux
  // does); elsewhere there is nothing to warm and no thread.
  FontWarmup();
  ~FontWarmup();
  FontWarmup(const FontWarmup&) = delete;
  FontWarmup& operator=(const FontWarmup&) = delete;

  // Returns once the configuration is loaded (at once without a thread).
  void wait();
  bool started() const { return started_; }

 private:
  std::thread thread_;
  bool started_ = false;
};

}  // namespace ui_material3
