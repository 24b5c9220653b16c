#pragma once

// Our texts are UTF-8 std strings; Qt's are QString. The one converter for
// every layer that speaks to Qt.

#include "runtime/text.h"

#include <QString>

#include <filesystem>
#include <string_view>

namespace runtime {

inline QString qtext(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A path as the technician reads it (its UTF-8 form).
inline QString path_qtext(const std::filesystem::path& path) {
  return qtext(path_to_utf8(path));
}

}  // namespace runtime
