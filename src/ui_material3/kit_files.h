#pragma once

// The files of the kit's resource folder (the folder named by the path
// registry key ui_material3_root). The build embeds them; the installation
// ships the same files for the start-up check to find.

#include <array>
#include <span>
#include <string_view>

namespace ui_material3 {

inline constexpr std::string_view KIT_PACKAGE_ENTRY_FILE = "ui_material3.json";
inline constexpr std::string_view KIT_FILE_EXTENSION = ".json";
// Module files (name plus KIT_FILE_EXTENSION) that must lie beside the entry.
inline constexpr std::array<std::string_view, 5> KIT_REQUIRED_MODULES = {"apply", "base_window", "widgets", "theme",
                                                                         "tokens"};

// Text of one kit file ("tokens.json", ...) as embedded at build time. Throws
// std::logic_error for a file the kit does not have.
std::string_view kit_file_text(std::string_view file_name);

namespace detail {
struct EmbeddedKitFile {
  std::string_view name;
  std::string_view text;
};
std::span<const EmbeddedKitFile> embedded_kit_files();
}  // namespace detail

}  // namespace ui_material3
