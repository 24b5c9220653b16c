// Windows implementation of the start-failure box.

#include "platform/error_box.h"
#include "platform/win32/win32_text.h"

#include <windows.h>

namespace platform {

bool show_native_error_box(const std::string& caption, const std::string& text) {
  const std::wstring wide_text = win32::widen(text);
  const std::wstring wide_caption = win32::widen(caption);
  // MB_ICONERROR | MB_OK is style 16: the error icon and a single OK button.
  return ::MessageBoxW(nullptr, wide_text.c_str(), wide_caption.c_str(), MB_ICONERROR | MB_OK) != 0;
}

bool gui_display_reachable() {
  return true;
}

}  // namespace platform
