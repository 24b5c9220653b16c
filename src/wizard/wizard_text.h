#pragma once

// A path, and an error's reason, as the wizard's fields, log lines and boxes
// show them.

#include "runtime/qt_text.h"
#include "runtime/text.h"

#include <QString>

#include <exception>
#include <filesystem>

namespace wizard {

// The file dialogs that pick a Google JSON or a bundle.
inline constexpr const char* JSON_FILTER = "JSON (*.json);;Vsechny soubory (*.*)";

using runtime::path_qtext;

inline QString error_text(const std::exception& error) {
  return runtime::qtext(error.what());
}

}  // namespace wizard
