/*
 * Looks up an embedded resource file by its exact, case-sensitive name, walking the build's table
 * from the start.
 */
#include "ui_material3/kit_files.h"

#include <stdexcept>
#include <string>

namespace ui_material3 {

std::string_view kit_file_text(std::string_view file_name) {
  for (const auto& file : detail::embedded_kit_files()) {
    if (file.name == file_name) return file.text;
  }
  throw std::logic_error("ui_material3: no embedded kit file " + std::string(file_name));
}

}  // namespace ui_material3
