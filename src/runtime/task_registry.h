#pragma once

// The task registry: which tasks exist, built on every question from the
// registry reader's task descriptors plus the built-in setup wizard entry
// (paths are resolved on every question, the file is parsed once per change),
// and the executable's table of the tasks' entry points.

#include "runtime/path_registry.h"
#include "runtime/task_run.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace runtime {

struct TaskRegistryEntry {
  std::string task_id;
  std::string relative_path;  // as written in the registry, trimmed; may be empty
  fs::path source_path;       // resolved, or the placeholder path
  std::string module_name;    // entry module; may be empty

  bool operator==(const TaskRegistryEntry&) const = default;
};

// One pair of a task id and its descriptor, as the registry is built from.
struct InternalTaskMapping {
  std::string task_id;
  std::string source_path;
};

// The setup wizard, always present whatever cesty.json says.
const std::vector<InternalTaskMapping>& internal_task_mappings();

// Entries in the order of building; a later entry with the same id replaces
// the earlier one in place.
class TaskRegistry {
 public:
  void put(TaskRegistryEntry entry);
  const TaskRegistryEntry* find(const std::string& task_id) const;
  const std::vector<TaskRegistryEntry>& entries() const { return entries_; }

 private:
  std::vector<TaskRegistryEntry> entries_;
};

// Builds the registry from cesty.json. Throws RegistryError when the file
// cannot be read or an entry is malformed.
TaskRegistry build_task_registry();

// task id → source path.
std::map<std::string, fs::path> load_task_registry();
// Throws LookupError "Neznamy task_id: {task_id}".
fs::path resolve_script_path_for_task(const std::string& task_id);
// The first task whose source or placeholder path is the given path (by
// Windows rules: case-insensitive, either slash); empty text when none.
std::string resolve_task_id_for_script(const fs::path& path);

// A task's main program, given its run. It ends the task by returning or by
// throwing TaskExit.
using TaskEntryPoint = std::function<void(TaskRun& run)>;
// A main program that needs nothing of its run but the arguments (its own
// path first).
using ArgumentsEntryPoint = std::function<void(const std::vector<std::string>& argv)>;

// The entry points that this executable carries, by entry module name: fixed
// by what the executable was built with, so one table per process. The
// program's entry fills it before the process mode is decided; a test program
// fills it with its fixture tasks.
class BuiltinTaskTable {
 public:
  static void register_task(const std::string& module_name, TaskEntryPoint entry);
  static void register_task(const std::string& module_name, ArgumentsEntryPoint entry);
  static const TaskEntryPoint* find(const std::string& module_name);
};

// Runs the task in this process, in a run made for it alone: its source path
// and the arguments, a stop request nobody has asked yet, the given services.
// Returns the run as the task left it. Throws LookupError for an unknown id
// and UserError when the executable does not carry the task; TaskExit and
// the task's own errors pass through.
TaskRun execute_registered_task(const std::string& task_id, const std::vector<std::string>& child_args = {},
                                const Services& services = {});

}  // namespace runtime
