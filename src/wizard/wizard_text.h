#pragma once

// A path, and an error's reason, as the wizard's fields, log lines and boxes
// show them.

#include "gui/qt_text.h"
#include "runtime/text.h"

#include <QString>

#include <exception>
#include <filesystem>

namespace wizard {

// The file dialogs that pick a Google JSON or a bundle.
inline constexpr const char* JSON_FILTER = "JSON (*.json);;Vsechny soubory (*.*)";

inline QString path_qtext(const std::filesystem::path& path) {
  return gui::qtext(runtime::path_to_utf8(path));
}

inline QString error_text(const std::exception& error) {
  return gui::qtext(error.what());
}

}  // namespace wizard
