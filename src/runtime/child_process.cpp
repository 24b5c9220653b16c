#include "runtime/child_process.h"
#include "runtime/child_line_splitter.h"

#include "runtime/runtime_roots.h"
#include "runtime/task_registry.h"

#include <cstdio>

namespace runtime {

namespace {

// Overwrites in place, so an inherited value does not stay in the list beside the override.
void set_variable(Environment& env, const std::string& name, const std::string& value) {
  for (auto& [k, v] : env) {
    if (k == name) {
      v = value;
      return;
    }
  }
  env.emplace_back(name, value);
}

// For messages only: quotes inside an argument are not escaped, so the text cannot be split back
// into arguments.
std::string describe_command(const std::vector<std::string>& command) {
  std::string text = "[";
  for (std::size_t i = 0; i < command.size(); ++i) {
    text += (i ? ", '" : "'") + command[i] + "'";
  }
  return text + "]";
}

void write_through(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

// An absent option adds no entry, so a PROGRESS_MODE or PROGRESS_LINES already in the base
// environment still reaches the child.
Environment child_env_overrides(const std::optional<std::string>& progress_mode,
                                const std::optional<int>& progress_lines) {
  Environment overrides;
  overrides.emplace_back("TARVO_LAUNCHER_LOG_CONTEXT_PROTOCOL", "1");
  if (progress_mode) {
    overrides.emplace_back("PROGRESS_MODE", *progress_mode);
  }
  if (progress_lines) {
    overrides.emplace_back("PROGRESS_LINES", std::to_string(*progress_lines));
  }
  return overrides;
}

// A given base_env replaces this process's environment completely; the overrides are applied last
// and win over both.
Environment build_child_env(const std::optional<Environment>& base_env, const std::optional<std::string>& progress_mode,
                            const std::optional<int>& progress_lines) {
  Environment env = base_env ? *base_env : platform::environment();
  for (const auto& [k, v] : child_env_overrides(progress_mode, progress_lines)) {
    set_variable(env, k, v);
  }
  return env;
}

std::vector<std::string> ChildCommand::as_list() const {
  std::vector<std::string> list{path_to_utf8(program)};
  list.insert(list.end(), args.begin(), args.end());
  return list;
}

// A registered script always runs by its task id; allow_script_form matters only for one that has
// none, where false leads to the exception. The path is made absolute first because the child may
// start in another working directory.
ChildCommand build_child_run_command(const fs::path& path, bool allow_script_form) {
  const fs::path absolute = resolve_path(expand_user(path));
  // The executable whose folder is the runtime root: in an installation the
  // running one, in a test the one standing in for it.
  const fs::path executable = get_runtime_executable_path();
  const std::string task_id = resolve_task_id_for_script(absolute);
  if (!task_id.empty()) {
    return ChildCommand{executable, {"--run-task", task_id}};
  }
  if (allow_script_form) {
    return ChildCommand{executable, {"--run-script", path_to_utf8(absolute)}};
  }
  throw UserError("Bundled child task neni registrovany v cesty.json: " + path_to_utf8(absolute));
}

HiddenStart hidden_start_settings() {
#ifdef _WIN32
  return HiddenStart{true, platform::hidden_start_creation_flags()};
#else
  return HiddenStart{false, platform::hidden_start_creation_flags()};
#endif
}

// The message is built in the base class before command is moved into the member, so the parameter
// is still whole when it is described.
CalledProcessError::CalledProcessError(int status, std::vector<std::string> command, std::string output)
    : UserError("Příkaz " + describe_command(command) + " skončil s kódem " + std::to_string(status) + "."),
      status_(status),
      command_(std::move(command)),
      output_(std::move(output)) {}

SubprocessResult run_script_subprocess(const fs::path& path, const std::optional<fs::path>& cwd,
                                       const std::optional<Environment>& env, bool hide_window, bool check,
                                       bool passthrough_output) {
  const ChildCommand command = build_child_run_command(path);
  platform::ProcessLaunch process_launch;
  process_launch.program = path_to_utf8(command.program);
  process_launch.args = command.args;
  process_launch.working_directory = path_to_utf8(cwd ? *cwd : get_runtime_root());
  process_launch.environment = build_child_env(env);
  process_launch.hide_window = hide_window;
  process_launch.stdio =
      passthrough_output ? platform::ChildStdio::null_input_merged_output_pipe : platform::ChildStdio::inherit;

  // Our own buffered output must not arrive after the child's.
  std::fflush(stdout);
  std::fflush(stderr);
  auto child = platform::start_process(process_launch);

  SubprocessResult result;
  if (passthrough_output) {
    ChildLineSplitter splitter;
    std::vector<std::string> lines;
    auto keep = [&result](const std::string& line) {
      result.output += line;
      write_through(line);
    };
    char buffer[16384];
    for (;;) {
      const std::size_t n = child->read_output(buffer, sizeof buffer);
      if (n == 0) {
        break;
      }
      lines.clear();
      splitter.feed(std::string_view(buffer, n), lines);
      for (std::string& line : lines) {
        keep(line.append("\n"));
      }
    }
    if (auto rest = splitter.take_partial()) {
      keep(*rest);
    }
  }
  result.exit_code = child->wait();
  if (check && result.exit_code != 0) {
    throw CalledProcessError(result.exit_code, command.as_list(), result.output);
  }
  return result;
}

bool enable_windows_virtual_terminal_processing() {
  return platform::enable_windows_virtual_terminal_processing();
}

void start_outliving_process(const std::vector<std::string>& args, const std::optional<fs::path>& program,
                             bool hide_window) {
  platform::ProcessLaunch launch;
  launch.program = path_to_utf8(program ? *program : get_runtime_executable_path());
  launch.args = args;
  launch.working_directory = path_to_utf8(get_runtime_root());
  launch.hide_window = hide_window;
  launch.stdio = platform::ChildStdio::null_all;
  // Detaching gives up the handle without waiting, so no exit code is ever seen here. With null
  // streams the child does not depend on this process's console or pipes.
  platform::start_process(launch)->detach();
}

}  // namespace runtime
