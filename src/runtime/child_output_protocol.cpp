#include "runtime/child_output_protocol.h"

#include "platform/platform.h"

#include <cstdio>

namespace runtime {

namespace {

constexpr std::string_view FALLBACK_CONTEXT = "child_script";

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0x80) != 0) {
      return false;
    }
  }
  return true;
}

// Steps after the trim: lower case, runs of other characters and underscores
// become one underscore, none at the ends.
std::string name_from_trimmed(std::string_view trimmed) {
  // Lower-casing can turn a non-ASCII letter into an ASCII one (the Kelvin
  // sign into "k"), so only pure ASCII takes the short way.
  const std::string lowered = is_ascii(trimmed) ? ascii_lower(trimmed) : to_lower(trimmed);
  std::string name;
  name.reserve(lowered.size());
  bool pending_underscore = false;
  for (std::size_t i = 0; i < lowered.size();) {
    const unsigned char c = static_cast<unsigned char>(lowered[i]);
    if (is_name_char(static_cast<char>(c)) && c != '_') {
      if (pending_underscore && !name.empty()) {
        name.push_back('_');
      }
      pending_underscore = false;
      name.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    pending_underscore = true;
    // Skip a whole UTF-8 sequence: one character, one replacement.
    ++i;
    while (i < lowered.size() && (static_cast<unsigned char>(lowered[i]) & 0xC0) == 0x80 && c >= 0x80) {
      ++i;
    }
  }
  return name.empty() ? std::string(FALLBACK_CONTEXT) : name;
}

// The last component of a path text (either slash), without its extension;
// empty when there is none.
std::string file_stem_of(std::string_view text) {
  std::string_view rest = text;
  while (!rest.empty() && (rest.back() == '/' || rest.back() == '\\')) {
    rest.remove_suffix(1);
  }
  const std::size_t slash = rest.find_last_of("/\\");
  std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  if (dot != std::string_view::npos && dot > 0) {
    last = last.substr(0, dot);
  }
  return std::string(last);
}

bool env_value_in(const char* name, std::initializer_list<std::string_view> values, bool match) {
  const auto value = platform::get_env(name);
  const std::string normal = value ? to_lower(trim(*value)) : std::string();
  for (const auto v : values) {
    if (normal == v) {
      return match;
    }
  }
  return !match;
}

void write_control_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

std::string normalize_log_context_name(std::string_view value) {
  const std::string trimmed = trim(value);
  if (trimmed.empty()) {
    return std::string(FALLBACK_CONTEXT);
  }
  const std::string stem = file_stem_of(trimmed);
  return name_from_trimmed(stem.empty() ? trimmed : stem);
}

std::string normalize_reader_context_name(std::string_view value) {
  const std::string trimmed = trim(value);
  if (trimmed.empty()) {
    return std::string(FALLBACK_CONTEXT);
  }
  return name_from_trimmed(trimmed);
}

std::string context_name_for_task_path(const fs::path& task_path) {
  return normalize_reader_context_name(file_stem_of(path_to_utf8(task_path)));
}

bool log_context_protocol_enabled() {
  return env_value_in("TARVO_LAUNCHER_LOG_CONTEXT_PROTOCOL", {"", "0", "no", "off", "false"}, false);
}

bool progress_events_enabled() {
  return env_value_in("PROGRESS_MODE", {"ui", "ui1", "ui2", "event", "events", "launcher"}, true);
}

std::string announce_log_context(std::string_view value) {
  std::string name = normalize_log_context_name(value);
  if (log_context_protocol_enabled()) {
    write_control_line(std::string(LOG_CONTEXT_CONTROL_PREFIX) + " " + name + "\n");
  }
  return name;
}

void emit_progress_line(int line_number, std::string_view text) {
  std::string line(PROGRESS_CONTROL_PREFIX);
  line += std::to_string(line_number);
  line += ' ';
  line += text;
  line += '\n';
  write_control_line(line);
}

void emit_progress_done() {
  write_control_line(std::string(PROGRESS_DONE_LINE) + "\n");
}

ChildLineAction handle_child_output_line(std::string_view line) {
  // A child on Windows ends its lines with CR LF; the CR belongs to the line
  // end as much as the LF does, or "@@PROGRESS@@DONE\r" would not be DONE.
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  while (!line.empty() && line.front() == '\r') {
    line.remove_prefix(1);
  }
  if (line.empty()) {
    return {};
  }
  if (line.front() != '@' || !starts_with(line, "@@")) {
    return {ChildLineKind::log, 0, std::string(line)};
  }
  if (starts_with(line, LOG_CONTEXT_CONTROL_PREFIX)) {
    const std::string rest = trim(line.substr(LOG_CONTEXT_CONTROL_PREFIX.size()));
    if (rest.empty()) {
      return {};
    }
    return {ChildLineKind::set_context, 0, normalize_reader_context_name(rest)};
  }
  if (!starts_with(line, PROGRESS_CONTROL_PREFIX)) {
    return {ChildLineKind::log, 0, std::string(line)};
  }
  if (line == PROGRESS_DONE_LINE) {
    return {ChildLineKind::clear_progress, 0, {}};
  }
  const std::string_view rest = line.substr(PROGRESS_CONTROL_PREFIX.size());
  if (rest.size() >= 2 && (rest[0] == '1' || rest[0] == '2') && rest[1] == ' ') {
    return {ChildLineKind::set_progress, rest[0] - '0', std::string(rest.substr(2))};
  }
  return {ChildLineKind::hide_progress, 0, {}};
}

}  // namespace runtime
