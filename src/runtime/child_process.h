#pragma once

// Tasks as child processes of this executable: the child's command line and
// environment, the hidden start, and the nested run that passes a child's
// output through to our own.

#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runtime {

using platform::Environment;

// The variables added to a child's environment: the log-context protocol, and
// the progress mode and line count when given.
Environment child_env_overrides(const std::optional<std::string>& progress_mode = std::nullopt,
                                const std::optional<int>& progress_lines = std::nullopt);

// A copy of base_env (this process's environment when absent) with the
// overrides applied; an overridden variable keeps its place.
Environment build_child_env(const std::optional<Environment>& base_env = std::nullopt,
                            const std::optional<std::string>& progress_mode = std::nullopt,
                            const std::optional<int>& progress_lines = std::nullopt);

struct ChildCommand {
  fs::path program;
  std::vector<std::string> args;
  std::vector<std::string> as_list() const;
};

// (this executable, [--run-task, id]) for a registered path; the --run-script
// form for an unregistered one only when allowed, else a UserError.
ChildCommand build_child_run_command(const fs::path& path, bool allow_script_form = false);

// What a start that must not show a window sets.
struct HiddenStart {
  bool use_show_window;          // STARTF_USESHOWWINDOW with SW_HIDE
  std::uint32_t creation_flags;  // CREATE_NO_WINDOW on Windows
};
HiddenStart hidden_start_settings();

struct SubprocessResult {
  int exit_code = 0;
  std::string output;  // the collected lines, with pass-through only
};

// A child that ended with a non-zero status while the caller asked for a check.
class CalledProcessError : public UserError {
 public:
  CalledProcessError(int status, std::vector<std::string> command, std::string output);
  int status() const { return status_; }
  const std::vector<std::string>& command() const { return command_; }
  const std::string& output() const { return output_; }

 private:
  int status_;
  std::vector<std::string> command_;
  std::string output_;
};

// Runs the task at path as a child and waits for it. With pass-through its
// output and error streams are read together and cut into lines by the child
// line rule (runtime/child_line_splitter.h), each line written at once to our
// standard output with one LF and kept; a last line without its end stays
// without one.
SubprocessResult run_script_subprocess(const fs::path& path, const std::optional<fs::path>& cwd = std::nullopt,
                                       const std::optional<Environment>& env = std::nullopt, bool hide_window = false,
                                       bool check = false, bool passthrough_output = false);

bool enable_windows_virtual_terminal_processing();

// Starts a program of this installation that outlives its starter (the
// launcher after the wizard or a restart, the wizard after the launcher):
// from the runtime root, with none of the starter's streams, left running.
// Throws std::runtime_error when the start fails. Without a program, the
// installation's own executable (the launcher window).
void start_outliving_process(const std::vector<std::string>& args = {}, const std::optional<fs::path>& program = {},
                             bool hide_window = false);

}  // namespace runtime
