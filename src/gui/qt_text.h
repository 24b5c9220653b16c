#pragma once

// Our texts are UTF-8 std strings; Qt's are QString.

#include <QString>

#include <string_view>

namespace gui {

inline QString qtext(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace gui
