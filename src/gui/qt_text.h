#pragma once

// The windows' name for the runtime's UTF-8 to QString converter.

#include "runtime/qt_text.h"

namespace gui {

using runtime::qtext;

}  // namespace gui
