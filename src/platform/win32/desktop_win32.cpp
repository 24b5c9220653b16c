// Windows desktop calls: user32 for windows, the work area and the mouse, GDI
// for screenshots, the shell for opening paths and the tray balloon.

#include "platform/desktop.h"
#include "platform/platform.h"
#include "platform/win32/win32_text.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <shellapi.h>

#include <mutex>
#include <thread>

namespace platform {

namespace {

// Pixel coordinates must be the screen's own, not scaled for an old program,
// or a screenshot and a click land in different places on a scaled display.
void ensure_dpi_aware() {
  // The setting belongs to the whole process, so once is enough; call_once also makes concurrent
  // first callers wait until it is in force.
  static std::once_flag once;
  std::call_once(once, [] { SetProcessDPIAware(); });
}

HWND to_hwnd(WindowHandle handle) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle));
}

// EnumWindows calls this once per window; param carries the address of the vector that
// top_level_windows owns.
BOOL CALLBACK collect_window(HWND hwnd, LPARAM param) {
  auto* out = reinterpret_cast<std::vector<WindowInfo>*>(param);
  std::wstring title;
  const int length = GetWindowTextLengthW(hwnd);
  if (length > 0) {
    // One more unit than the reported length, because GetWindowTextW also writes a terminator.
    title.resize(static_cast<std::size_t>(length) + 1);
    const int n = GetWindowTextW(hwnd, title.data(), length + 1);
    // Trims to what was really copied, dropping the terminator. The title may have changed between
    // the two calls, and 0 leaves it empty.
    title.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  }
  out->push_back({static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(hwnd)), win32::narrow(title),
                  IsWindowVisible(hwnd) != 0});
  return TRUE;
}

// N is deduced from the array, so the limit follows the field: an array of 64 takes at most 63
// units and the terminator. Longer text is cut without an error.
template <std::size_t N>
void copy_truncated(wchar_t (&target)[N], const std::wstring& text) {
  const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  text.copy(target, n);
  target[n] = L'\0';
}

// SendInput returns the number of events it inserted, so anything but 1 means this event did not
// get through.
void send_mouse(DWORD flags) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  if (SendInput(1, &input, sizeof(INPUT)) != 1) {
    throw DesktopError("SendInput: " + win32::error_text(GetLastError()));
  }
}

}  // namespace

ScreenSize screen_size() {
  ensure_dpi_aware();
  return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

Rect work_area() {
  ensure_dpi_aware();
  RECT r{};
  // If the work area cannot be read, the full primary screen stands in for it, taskbar included.
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0)) {
    const ScreenSize s = screen_size();
    return {0, 0, s.width, s.height};
  }
  return {r.left, r.top, r.right, r.bottom};
}

// Hidden and untitled windows are listed too; callers filter by the visibility flag and the title.
std::vector<WindowInfo> top_level_windows() {
  ensure_dpi_aware();
  std::vector<WindowInfo> out;
  EnumWindows(collect_window, reinterpret_cast<LPARAM>(&out));
  return out;
}

bool move_window(WindowHandle window, int x, int y, int width, int height) {
  ensure_dpi_aware();
  return MoveWindow(to_hwnd(window), x, y, width, height, TRUE) != 0;
}

// Throws for a window that no longer exists, whereas move_window reports failure by returning
// false.
Rect window_rect(WindowHandle window) {
  ensure_dpi_aware();
  RECT r{};
  if (!GetWindowRect(to_hwnd(window), &r)) {
    throw DesktopError("GetWindowRect: " + win32::error_text(GetLastError()));
  }
  return {r.left, r.top, r.right, r.bottom};
}

Screenshot capture_screen(int left, int top, int width, int height) {
  // This call also makes the process DPI aware, which has to happen before the screen is measured
  // and copied.
  const ScreenSize s = screen_size();
  // The request is clipped to the primary screen. With left -100 and width 300, x0 is 0 and x1 is
  // 200, so the shot is 200 wide and its left is 0. Callers must use the position and size in the
  // result, not the ones they asked for.
  const int x0 = left > 0 ? left : 0;
  const int y0 = top > 0 ? top : 0;
  const int x1 = left + width < s.width ? left + width : s.width;
  const int y1 = top + height < s.height ? top + height : s.height;
  if (x1 <= x0 || y1 <= y0) {
    throw DesktopError("Oblast (" + std::to_string(left) + ", " + std::to_string(top) + ", " + std::to_string(width) +
                       ", " + std::to_string(height) + ") leží mimo obrazovku.");
  }
  Screenshot shot;
  shot.left = x0;
  shot.top = y0;
  shot.width = x1 - x0;
  shot.height = y1 - y0;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = shot.width;
  info.bmiHeader.biHeight = -shot.height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // The bitmap owns the pixel memory that bits points to, so the pixels must be copied out before
  // DeleteObject.
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = false;
  if (bitmap != nullptr && memory != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    // CAPTUREBLT includes layered windows, which a plain copy can miss.
    ok = BitBlt(memory, 0, 0, shot.width, shot.height, screen, x0, y0, SRCCOPY | CAPTUREBLT) != 0;
    // GDI may batch its drawing; the flush makes sure the pixels have arrived before they are read
    // directly from memory.
    GdiFlush();
    if (ok) {
      const auto* first = static_cast<const std::uint8_t*>(bits);
      // At 32 bits per pixel the rows need no padding, so the size is exact: 200 by 100 pixels
      // give 80000 bytes.
      shot.bgra.assign(first, first + static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height) * 4);
    }
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(memory, old);
  }
  // Taken before the cleanup calls, which could overwrite the error code.
  const DWORD error = GetLastError();
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (memory != nullptr) DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  if (!ok) throw DesktopError("Snímek obrazovky se nepodařilo pořídit: " + win32::error_text(error));
  return shot;
}

void mouse_move(int x, int y) {
  const ScreenSize s = screen_size();
  INPUT input{};
  input.type = INPUT_MOUSE;
  // Absolute coordinates run from 0 to 65535 across the primary screen.
  input.mi.dx = s.width > 1 ? static_cast<LONG>((static_cast<long long>(x) * 65535) / (s.width - 1)) : 0;
  // Dividing by size minus 1 maps the last pixel to 65535: with a height of 1080, y 1079 gives
  // 65535 and y 0 gives 0. The product is computed in 64 bits because it can exceed a 32-bit LONG.
  input.mi.dy = s.height > 1 ? static_cast<LONG>((static_cast<long long>(y) * 65535) / (s.height - 1)) : 0;
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  if (SendInput(1, &input, sizeof(INPUT)) != 1) {
    throw DesktopError("SendInput: " + win32::error_text(GetLastError()));
  }
}

// The click lands wherever the pointer is, so callers position it with mouse_move first.
void mouse_click(MouseButton button) {
  ensure_dpi_aware();
  if (button == MouseButton::left) {
    send_mouse(MOUSEEVENTF_LEFTDOWN);
    send_mouse(MOUSEEVENTF_LEFTUP);
  } else {
    send_mouse(MOUSEEVENTF_RIGHTDOWN);
    send_mouse(MOUSEEVENTF_RIGHTUP);
  }
}

void open_with_system(const std::string& path) {
  // The open verb of a folder is Explorer, of a file its associated program.
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", win32::widen(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success as a value above 32; the handle type of its result is only
  // historical.
  if (result <= 32) {
    throw DesktopError("ShellExecuteW: " + win32::error_text(GetLastError()));
  }
}

// Blocks the calling thread for the whole display time.
void show_notification(const std::string& title, const std::string& message, std::chrono::milliseconds display_time) {
  // The balloon needs a tray icon, and the tray icon a window that owns it: a
  // message-only window of the static class is enough.
  HWND owner = CreateWindowExW(0, L"STATIC", L"Tarvo Launcher", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  if (owner == nullptr) {
    throw DesktopError("CreateWindowExW: " + win32::error_text(GetLastError()));
  }
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = owner;
  data.uID = 1;
  data.uFlags = NIF_ICON | NIF_TIP | NIF_INFO;
  data.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
  copy_truncated(data.szTip, L"Tarvo Launcher");
  copy_truncated(data.szInfoTitle, win32::widen(title));
  copy_truncated(data.szInfo, win32::widen(message));
  data.uTimeout = static_cast<UINT>(display_time.count());
  data.dwInfoFlags = NIIF_INFO;
  if (!Shell_NotifyIconW(NIM_ADD, &data)) {
    DestroyWindow(owner);
    throw DesktopError("Shell_NotifyIconW: oznámení se nepodařilo zobrazit.");
  }
  // Removing the icon takes its balloon with it, so it stays for the display time.
  std::this_thread::sleep_for(display_time);
  // The icon is identified by the window and uID in data, so it is removed while its owner still
  // exists.
  Shell_NotifyIconW(NIM_DELETE, &data);
  DestroyWindow(owner);
}

PingCommand ping_command(const std::string& address) {
  // By its full path: CreateProcessW looks a bare name up in the executable's
  // folder and the current folder before the system's, and a ping.exe lying
  // there would decide whether the VPN counts as connected.
  return {system_programs_folder() + "\\ping.exe", {"-n", "1", address}, "TTL="};
}

void allow_foreground_for(std::int64_t process_id) {
  AllowSetForegroundWindow(static_cast<DWORD>(process_id));
}

}  // namespace platform
