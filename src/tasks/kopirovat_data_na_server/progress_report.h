#pragma once

// Progress of one client folder: a bar that overwrites itself on a live
// terminal, the two progress lines of the launcher (events), or, when
// nobody watches live, a plain line for the first file, the last one and
// each new 5 % step.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tasks::kopirovat_data_na_server {

// "512 B", "1.5 KB", "2.41 MB", "1.02 GB" (units of 1024).
std::string format_size(std::uint64_t bytes);
// "0 B/s", else the size of the whole bytes per second and "/s".
std::string format_speed(double bytes_per_second);
// Trimmed; a longer text keeps its first max_chars − 1 characters and "…".
std::string shorten(std::string_view text, std::size_t max_chars);
// 28 cells, done × 28 / count of them "█" (halves to even), the rest "░".
std::string progress_bar(std::size_t done, std::size_t count);

struct ProgressFigures {
  std::string folder;
  std::size_t done = 0;
  std::size_t count = 0;
  std::uint64_t copied_bytes = 0;
  std::uint64_t total_bytes = 0;
  double elapsed_seconds = 0.0;
};

std::string terminal_progress_line(std::string_view icon, const ProgressFigures& figures);
// The text of "@@PROGRESS@@1 …"; the second line is "|{bar}|".
std::string event_progress_line(std::string_view icon, const ProgressFigures& figures);

// Rows a text takes on a terminal of that width: characters ÷ width, rounded
// up, at least 1.
std::size_t wrapped_rows(std::string_view text, int width);

// The bytes that replace the previous live text (possibly wrapped over
// several rows) with the new one.
std::string live_overwrite(std::string_view previous, std::string_view text, bool escapes, int width);

enum class ProgressMode { live_terminal, events, plain };

// A terminal with escape sequences wins over the launcher's events.
ProgressMode choose_progress_mode(bool terminal, bool escapes, bool events_requested);

class ProgressPrinter {
 public:
  ProgressPrinter(ProgressMode mode, bool escapes, int width);

  ProgressMode mode() const { return mode_; }

  // Forgets the previous folder's bar and steps.
  void start_folder();
  void after_file(const ProgressFigures& figures);
  // Ends the row of a live bar, so that a message printed next gets rows of
  // its own and the next bar does not clear them.
  void end_live_row();
  // The folder's last line; on a live terminal it ends the bar's row, in
  // event mode "@@PROGRESS@@DONE" follows.
  void folder_final(std::string_view icon, const ProgressFigures& figures);

 private:
  void live(const std::string& text);

  ProgressMode mode_;
  bool escapes_;
  int width_;
  std::string previous_live_;
  int last_step_ = -1;
};

}  // namespace tasks::kopirovat_data_na_server
