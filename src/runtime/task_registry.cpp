#include "runtime/task_registry.h"

#include "runtime/errors.h"

#include <mutex>

namespace runtime {

namespace {

struct TableState {
  std::mutex mutex;
  std::map<std::string, TaskEntryPoint> entries;
};

// A local static is built at first use, so a registration made during static initialisation of
// another source file finds a finished table.
TableState& table_state() {
  static TableState state;
  return state;
}

TaskRegistryEntry entry_from_descriptor(const ScriptDescriptor& descriptor) {
  TaskRegistryEntry entry;
  entry.task_id = descriptor.task_id;
  entry.relative_path = descriptor.source_path;
  entry.module_name = descriptor.entry_module;
  entry.source_path =
      script_descriptor_path(descriptor, BlankTextDescriptor::resolved, "scripts." + descriptor.task_id);
  return entry;
}

}  // namespace

const std::vector<InternalTaskMapping>& internal_task_mappings() {
  static const std::vector<InternalTaskMapping> mappings{
      {"setup_wizard_internal", "_ours/Skripty/setup_wizard" + std::string(SCRIPT_FILE_EXTENSION)}};
  return mappings;
}

// Keeps ids unique: the later entry wins but takes the earlier one's place. Putting a, b and a
// again leaves the new a before b.
void TaskRegistry::put(TaskRegistryEntry entry) {
  for (auto& existing : entries_) {
    if (existing.task_id == entry.task_id) {
      existing = std::move(entry);
      return;
    }
  }
  entries_.push_back(std::move(entry));
}

// The pointer leads into this registry's own list, so it must not outlive the registry or be kept
// across a put().
const TaskRegistryEntry* TaskRegistry::find(const std::string& task_id) const {
  for (const auto& entry : entries_) {
    if (entry.task_id == task_id) {
      return &entry;
    }
  }
  return nullptr;
}

TaskRegistry build_task_registry() {
  TaskRegistry registry;
  for (const auto& descriptor : read_registry()->tasks()) {
    registry.put(entry_from_descriptor(descriptor));
  }
  for (const auto& mapping : internal_task_mappings()) {
    registry.put(entry_from_descriptor(*read_script_descriptor(Json(mapping.source_path), mapping.task_id)));
  }
  return registry;
}

std::map<std::string, fs::path> load_task_registry() {
  std::map<std::string, fs::path> out;
  const TaskRegistry registry = build_task_registry();
  for (const auto& entry : registry.entries()) {
    out[entry.task_id] = entry.source_path;
  }
  return out;
}

fs::path resolve_script_path_for_task(const std::string& task_id) {
  const TaskRegistry registry = build_task_registry();
  const TaskRegistryEntry* entry = registry.find(task_id);
  if (entry == nullptr) {
    throw LookupError("Neznamy task_id: " + task_id);
  }
  return entry->source_path;
}

std::string resolve_task_id_for_script(const fs::path& path) {
  const std::string wanted = windows_normcase(expand_user(path));
  const TaskRegistry registry = build_task_registry();
  // An entry matches by its source path or by the placeholder path made from its id and module.
  // The first match wins, and scripts from the file stand before newly added built-in ones.
  for (const auto& entry : registry.entries()) {
    if (windows_normcase(entry.source_path) == wanted ||
        windows_normcase(placeholder_script_path(entry.task_id, entry.module_name)) == wanted) {
      return entry.task_id;
    }
  }
  return {};
}

void BuiltinTaskTable::register_task(const std::string& module_name, ArgumentsEntryPoint entry) {
  register_task(module_name, TaskEntryPoint([entry = std::move(entry)](TaskRun& run) { entry(run.argv); }));
}

void BuiltinTaskTable::register_task(const std::string& module_name, TaskEntryPoint entry) {
  auto& state = table_state();
  std::lock_guard lock(state.mutex);
  state.entries[module_name] = std::move(entry);
}

// The pointer stays good after the lock is released, since a std::map does not move its elements
// when others are added; clear() ends its life.
const TaskEntryPoint* BuiltinTaskTable::find(const std::string& module_name) {
  auto& state = table_state();
  std::lock_guard lock(state.mutex);
  const auto found = state.entries.find(module_name);
  return found == state.entries.end() ? nullptr : &found->second;
}

TaskRun execute_registered_task(const std::string& task_id, const std::vector<std::string>& child_args,
                                const Services& services) {
  const TaskRegistry registry = build_task_registry();
  const TaskRegistryEntry* found = registry.find(task_id);
  if (found == nullptr) {
    throw LookupError("Neznamy task_id: " + task_id);
  }
  const TaskRegistryEntry entry = *found;
  TaskRun run;
  run.task_id = task_id;
  run.argv.push_back(path_to_utf8(entry.source_path));
  run.argv.insert(run.argv.end(), child_args.begin(), child_args.end());
  run.services = services;
  if (entry.module_name.empty()) {
    throw UserError("Task " + task_id + " nema embedded modul pro frozen beh.");
  }
  const TaskEntryPoint* entry_point = BuiltinTaskTable::find(entry.module_name);
  if (entry_point == nullptr) {
    throw UserError("Task " + task_id + ": modul " + entry.module_name + " neni soucasti tohoto programu.");
  }
  const TaskEntryPoint main = *entry_point;
  main(run);
  return run;
}

}  // namespace runtime
