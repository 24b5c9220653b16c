#pragma once

// Our texts are UTF-8 std strings; Qt's are QString. The one converter for
// every layer that speaks to Qt.

#include <QString>

#include <string_view>

namespace runtime {

inline QString qtext(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace runtime
