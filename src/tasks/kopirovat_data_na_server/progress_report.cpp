#include "tasks/kopirovat_data_na_server/progress_report.h"

#include "runtime/child_output_protocol.h"
#include "runtime/log_utils.h"
#include "runtime/text.h"

#include <algorithm>
#include <cstdio>

namespace tasks::kopirovat_data_na_server {

namespace {

constexpr std::size_t BAR_CELLS = 28;

std::string printf_text(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Code points: what a terminal counts as characters for these texts.
std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are left out, so the three bytes of "…"
    // count as one.
    count += (c & 0xC0) != 0x80 ? 1 : 0;
  }
  return count;
}

double fraction(std::size_t done, std::size_t count) {
  return count == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(count);
}

// Widths are bytes here, which is enough for digits; accented text would get too few spaces.
std::string pad_left(std::string text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string pad_right(std::string text, std::size_t width) {
  return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

double speed_of(const ProgressFigures& f) {
  // The floor of one millisecond avoids a division by zero: 1000 bytes in 0 s count as 1,000,000
  // B/s.
  return static_cast<double>(f.copied_bytes) / std::max(f.elapsed_seconds, 0.001);
}

std::string percent_text(const ProgressFigures& f) {
  return printf_text("%6.2f", fraction(f.done, f.count) * 100.0);
}

}  // namespace

std::string format_size(std::uint64_t bytes) {
  if (bytes < 1024) {
    return std::to_string(bytes) + " B";
  }
  const double kb = static_cast<double>(bytes) / 1024.0;
  if (kb < 1024.0) {
    return printf_text("%.1f KB", kb);
  }
  const double mb = kb / 1024.0;
  if (mb < 1024.0) {
    return printf_text("%.2f MB", mb);
  }
  return printf_text("%.2f GB", mb / 1024.0);
}

std::string format_speed(double bytes_per_second) {
  // Written as a negation so that NaN is caught too, whose conversion to an integer would be
  // undefined.
  if (!(bytes_per_second > 0.0)) {
    return "0 B/s";
  }
  return format_size(static_cast<std::uint64_t>(bytes_per_second)) + "/s";
}

std::string shorten(std::string_view text, std::size_t max_chars) {
  const std::string trimmed = runtime::trim(text);
  if (character_count(trimmed) <= max_chars) {
    return trimmed;
  }
  std::string out;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    const bool starts_character = (static_cast<unsigned char>(trimmed[i]) & 0xC0) != 0x80;
    // Cuts only where a character starts, so none is split. With "abcdef" and max_chars 4, three
    // characters are kept and "d" ends the loop, giving "abc…". max_chars must be at least 1, or
    // the subtraction wraps around.
    if (starts_character && kept++ == max_chars - 1) {
      break;
    }
    out += trimmed[i];
  }
  return out + "…";
}

std::string progress_bar(std::size_t done, std::size_t count) {
  // done × 28 / count to the nearest whole cell, halves to even, in whole
  // numbers so that no boundary depends on floating-point error.
  std::size_t full = 0;
  if (count > 0) {
    const std::size_t scaled = std::min(done, count) * BAR_CELLS;
    full = scaled / count;
    // For 1 of 8, scaled is 28, full is 3 and the rest 4 is exactly half of 8; 3 is odd, so 4
    // cells are filled. For 5 of 56 the exact value is 2.5 and the even 2 stays.
    const std::size_t twice_rest = 2 * (scaled % count);
    if (twice_rest > count || (twice_rest == count && full % 2 == 1)) {
      ++full;
    }
  }
  std::string bar;
  for (std::size_t i = 0; i < BAR_CELLS; ++i) {
    bar += i < full ? "█" : "░";
  }
  return bar;
}

std::string terminal_progress_line(std::string_view icon, const ProgressFigures& f) {
  return std::string(icon) + " " + runtime::one_line(f.folder) + " |" + progress_bar(f.done, f.count) + "| " +
         pad_left(std::to_string(f.done), 3) + "/" + pad_right(std::to_string(f.count), 3) + " " + percent_text(f) +
         "% " + format_size(f.copied_bytes) + "/" + format_size(f.total_bytes) + " " + format_speed(speed_of(f));
}

std::string event_progress_line(std::string_view icon, const ProgressFigures& f) {
  return std::string(icon) + " " + shorten(runtime::one_line(f.folder), 60) + " | " + std::to_string(f.done) + "/" +
         std::to_string(f.count) + " | " + percent_text(f) + "% | " + format_size(f.copied_bytes) + "/" +
         format_size(f.total_bytes) + " | " + format_speed(speed_of(f));
}

std::size_t wrapped_rows(std::string_view text, int width) {
  const std::size_t columns = static_cast<std::size_t>(std::max(width, 1));
  // Rounds up in whole numbers: 100 characters at width 80 give 179 / 80 = 2 rows, 80 characters
  // give 1.
  return std::max<std::size_t>(1, (character_count(text) + columns - 1) / columns);
}

std::string live_overwrite(std::string_view previous, std::string_view text, bool escapes, int width) {
  std::string out;
  if (escapes) {
    out += "\r\x1b[2K";
    // The cursor is expected on the last row of the previous text. Two rows mean one step up,
    // which ends on the first row, where the new text starts. Other output in between would be
    // erased instead, unless end_live_row came first.
    const std::size_t rows = previous.empty() ? 1 : wrapped_rows(previous, width);
    for (std::size_t row = 1; row < rows; ++row) {
      out += "\x1b[1A\r\x1b[2K";
    }
  }
  out += "\r";
  out += text;
  return out;
}

ProgressMode choose_progress_mode(bool terminal, bool escapes, bool events_requested) {
  if (terminal && escapes) {
    return ProgressMode::live_terminal;
  }
  return events_requested ? ProgressMode::events : ProgressMode::plain;
}

ProgressPrinter::ProgressPrinter(ProgressMode mode, bool escapes, int width)
    : mode_(mode), escapes_(escapes), width_(width) {}

void ProgressPrinter::start_folder() {
  previous_live_.clear();
  last_step_ = -1;
}

void ProgressPrinter::live(const std::string& text) {
  const std::string bytes = live_overwrite(previous_live_, text, escapes_, width_);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  // The bar has no line break, so buffered output could hold it back without this.
  std::fflush(stdout);
  previous_live_ = text;
}

void ProgressPrinter::after_file(const ProgressFigures& f) {
  switch (mode_) {
    case ProgressMode::live_terminal:
      live(terminal_progress_line("⏳", f));
      return;
    case ProgressMode::events:
      runtime::emit_progress_line(1, event_progress_line("⏳", f));
      runtime::emit_progress_line(2, "|" + progress_bar(f.done, f.count) + "|");
      return;
    case ProgressMode::plain: {
      // Whole percent rounded down to a multiple of 5: 37 of 200 gives 18, then 15. With 200 files
      // this prints file 1 and then every tenth, 21 lines in all.
      const int step = f.count == 0 ? 0 : static_cast<int>(f.done * 100 / f.count) / 5 * 5;
      if (f.done == 1 || f.done == f.count || step > last_step_) {
        runtime::print_line(terminal_progress_line("⏳", f));
        last_step_ = step;
      }
      return;
    }
  }
}

void ProgressPrinter::end_live_row() {
  // Does nothing in the other modes or when no bar is drawn, so it can precede any message. With
  // the old text forgotten, the next bar clears just its own row.
  if (mode_ == ProgressMode::live_terminal && !previous_live_.empty()) {
    std::fputc('\n', stdout);
    std::fflush(stdout);
    previous_live_.clear();
  }
}

void ProgressPrinter::folder_final(std::string_view icon, const ProgressFigures& f) {
  switch (mode_) {
    case ProgressMode::live_terminal:
      live(terminal_progress_line(icon, f));
      std::fputc('\n', stdout);
      std::fflush(stdout);
      // Forgotten so that a later end_live_row adds no second line break.
      previous_live_.clear();
      return;
    case ProgressMode::events:
      runtime::emit_progress_line(1, event_progress_line(icon, f));
      runtime::emit_progress_line(2, "|" + progress_bar(f.done, f.count) + "|");
      runtime::emit_progress_done();
      return;
    case ProgressMode::plain:
      runtime::print_line(terminal_progress_line(icon, f));
      return;
  }
}

}  // namespace tasks::kopirovat_data_na_server
