#include "launcher/launcher_items.h"

#include "launcher/startup.h"
#include "runtime/errors.h"
#include "runtime/path_registry.h"
#include "runtime/task_registry.h"
#include "runtime/text.h"

namespace launcher {

using runtime::trim;

std::string member_text(const Json& object, const char* name) {
  if (!object.is_object()) {
    return {};
  }
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) {
    return {};
  }
  return runtime::json_text_form(*found);
}

// Trimmed and lower-cased, so " Script " equals "script"; an item without a type is therefore
// runnable.
std::string item_type(const Json& item) {
  const std::string type = runtime::to_lower(trim(member_text(item, "type")));
  return type.empty() ? "script" : type;
}

bool is_script_item(const Json& item) {
  return item_type(item) == "script";
}

std::string item_name(const Json& item) {
  const std::string name = trim(member_text(item, "name"));
  return name.empty() ? "Položka" : name;
}

std::string item_description(const Json& item) {
  const std::string text = trim(member_text(item, "description"));
  return text.empty() ? "Bez popisu." : text;
}

std::string group_name(const Json& group) {
  const std::string name = trim(member_text(group, "name"));
  return name.empty() ? "Skupina" : name;
}

ItemTarget resolve_item_path(const Json& item) {
  const std::string reference = trim(member_text(item, "path"));
  ItemTarget target;
  try {
    const fs::path registry_path = runtime::get_paths_config_path();
    if (is_script_item(item)) {
      target.path = runtime::registry_script_path(*read_registry_for_check(registry_path), reference,
                                                  runtime::BlankTextDescriptor::placeholder);
    } else if (reference == "main_config" || reference == "google_credentials" || reference == "log_file") {
      target.path = runtime::resolve_configured_path(reference, false);
    } else {
      target.path = runtime::registry_key_path(*read_registry_for_check(registry_path), reference);
    }
  } catch (const std::exception& error) {
    target.error = error.what();
  }
  return target;
}

std::string task_id_for_path(const fs::path& path) {
  try {
    return runtime::resolve_task_id_for_script(path);
  } catch (const std::exception&) {
    // A missing id is no error for the caller: the tooltip falls back to the path.
    return {};
  }
}

std::string describe_item_tooltip(const Json& item) {
  const ItemTarget target = resolve_item_path(item);
  if (!target.resolved()) {
    return target.error;
  }
  if (is_script_item(item)) {
    const std::string task_id = task_id_for_path(*target.path);
    if (!task_id.empty()) {
      return "Task ID: " + task_id;
    }
  }
  return runtime::path_to_utf8(*target.path);
}

}  // namespace launcher
