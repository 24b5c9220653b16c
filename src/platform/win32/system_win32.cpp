// Windows implementation of the process, environment and console calls.

#include "platform/platform.h"
#include "platform/win32/win32_text.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <shellapi.h>
#include <shobjidl.h>

#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace platform {

namespace win32 {

// The first call only measures, the second fills. The explicit length leaves the terminator out of
// the count and keeps embedded nulls. Empty input returns early because the API rejects a length
// of 0. The byte count has to fit in an int.
std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) {
    return {};
  }
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// Works like widen in the other direction. An unpaired surrogate becomes U+FFFD, so such a name
// does not survive a round trip.
std::string narrow(const std::wstring& utf16) {
  if (utf16.empty()) {
    return {};
  }
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string narrow(const wchar_t* utf16) {
  return utf16 == nullptr ? std::string() : narrow(std::wstring(utf16));
}

std::string error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
  // argument, hence the cast of &buffer and the LocalFree below. IGNORE_INSERTS leaves
  // placeholders such as %1 alone, as no arguments are passed.
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n > 0 ? narrow(std::wstring(buffer, n)) : "Windows error " + std::to_string(code);
  if (buffer != nullptr) {
    LocalFree(buffer);
  }
  // System messages usually end in a line break, which would split the caller's message.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// Quotes one argument so that the usual Windows argument parsing gives back the same text. There,
// backslashes are special only in front of a double quote.
std::wstring quote_argument(const std::wstring& arg) {
  // An empty argument still needs quotes, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return arg;
  }
  std::wstring out = L"\"";
  for (auto it = arg.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != arg.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == arg.end()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      // Doubles the run and adds one more to escape the quote itself: one backslash before a quote
      // becomes three.
      out.append(backslashes * 2 + 1, L'\\');
      out.push_back(L'"');
    } else {
      out.append(backslashes, L'\\');
      out.push_back(*it);
    }
  }
  out.push_back(L'"');
  return out;
}

}  // namespace win32

namespace {

// A function-local static is built on first use, so it also works during the start-up of other
// globals.
std::mutex& identity_mutex() {
  static std::mutex m;
  return m;
}

// Hold identity_mutex for as long as the returned reference is in use.
std::string& identity_storage() {
  static std::string id;
  return id;
}

}  // namespace

std::string executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      throw std::runtime_error("GetModuleFileNameW: " + win32::error_text(GetLastError()));
    }
    // A truncated path returns the full buffer size, so only a smaller n proves that it fitted.
    // Otherwise the buffer doubles: 260, 520, 1040.
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  // Resolve links the way the rest of the system expects a real folder.
  HANDLE file = CreateFileW(buffer.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // Failing to open or resolve the file is not an error; the unresolved module path is returned
  // instead.
  if (file != INVALID_HANDLE_VALUE) {
    std::wstring final_path(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(file, final_path.data(), static_cast<DWORD>(final_path.size()), 0);
    // When the buffer is too small, n is the size needed; when it fits, n is the length without
    // the terminator. That is why the result is tested again after the second call.
    if (n >= final_path.size()) {
      final_path.resize(n + 1);
      n = GetFinalPathNameByHandleW(file, final_path.data(), static_cast<DWORD>(final_path.size()), 0);
    }
    CloseHandle(file);
    if (n > 0 && n < final_path.size()) {
      final_path.resize(n);
      // The UNC form is tested first because it also starts with the shorter prefix.
      // \\?\UNC\server\share\a.exe becomes \\server\share\a.exe, and \\?\C:\a.exe becomes
      // C:\a.exe.
      if (final_path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        final_path = L"\\\\" + final_path.substr(8);
      } else if (final_path.rfind(L"\\\\?\\", 0) == 0) {
        final_path = final_path.substr(4);
      }
      return win32::narrow(final_path);
    }
  }
  return win32::narrow(buffer);
}

std::string runtime_library_path() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&runtime_library_path), &module)) {
    return executable_path();
  }
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      return executable_path();
    }
    if (n < buffer.size()) {
      buffer.resize(n);
      return win32::narrow(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::string> get_env(const std::string& name) {
  const std::wstring wname = win32::widen(name);
  // A return of 0 has more than one meaning, so the last error is cleared to keep an old code from
  // posing as "not found". Only a variable that is not set gives nullopt.
  SetLastError(ERROR_SUCCESS);
  const DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
      return std::nullopt;
    }
    return std::string();
  }
  std::wstring value(n, L'\0');
  const DWORD m = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  // The first call counts the terminator, the second does not: for "abc" n is 4 and m is 3.
  value.resize(m);
  return win32::narrow(value);
}

// The C runtime keeps a copy of the environment that getenv reads (so do
// the libraries we load); SetEnvironmentVariableW alone leaves that copy as
// it was at the start. Both are set. The runtime's copy cannot hold an empty
// value (it removes the name); the system's copy, which children get, keeps it.
void set_env(const std::string& name, const std::string& value) {
  const std::wstring wname = win32::widen(name);
  const std::wstring wvalue = win32::widen(value);
  _wputenv_s(wname.c_str(), wvalue.c_str());
  SetEnvironmentVariableW(wname.c_str(), wvalue.c_str());
}

void unset_env(const std::string& name) {
  const std::wstring wname = win32::widen(name);
  _wputenv_s(wname.c_str(), L"");
  SetEnvironmentVariableW(wname.c_str(), nullptr);
}

Environment environment() {
  Environment env;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) {
    return env;
  }
  // Entries lie one after another, each ended by a null; an empty entry ends the block.
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    const std::wstring text(entry);
    // Entries such as "=C:=C:\\" carry per-drive folders; they start with '='.
    const std::size_t eq = text.find(L'=', 1);
    // The search starts at index 1, so "=C:=C:\" splits into the name "=C:" and the value "C:\".
    // An entry with no later equals sign is skipped.
    if (eq == std::wstring::npos) {
      continue;
    }
    env.emplace_back(win32::narrow(text.substr(0, eq)), win32::narrow(text.substr(eq + 1)));
  }
  FreeEnvironmentStringsW(block);
  return env;
}

std::string home_dir() {
  if (auto profile = get_env("USERPROFILE"); profile && !profile->empty()) {
    return *profile;
  }
  const auto drive = get_env("HOMEDRIVE");
  const auto path = get_env("HOMEPATH");
  if (drive && path) {
    // Joined without a separator because HOMEPATH normally starts with one: "C:" and "\Users\me".
    return *drive + *path;
  }
  return "C:\\";
}

char path_separator() {
  return '\\';
}

std::string system_programs_folder() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    throw std::runtime_error("GetSystemDirectoryW: " + win32::error_text(GetLastError()));
  }
  return win32::narrow(std::wstring(folder, length));
}

void keep_freed_memory_for_reuse(std::size_t) {
  // The process heap hands blocks of this size back to the system whatever
  // it is told; nothing to set.
}

// The id is stored before the system is asked, so app_user_model_id returns it even when this
// returns false.
bool set_app_user_model_id(const std::string& id) {
  {
    std::lock_guard lock(identity_mutex());
    identity_storage() = id;
  }
  return SUCCEEDED(SetCurrentProcessExplicitAppUserModelID(win32::widen(id).c_str()));
}

std::string app_user_model_id() {
  std::lock_guard lock(identity_mutex());
  return identity_storage();
}

void hide_console_window() {
  HWND console = GetConsoleWindow();
  if (console != nullptr) {
    ShowWindow(console, SW_HIDE);
    // Detaches this process from the console as well; hiding the window alone would leave it
    // attached.
    FreeConsole();
  }
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    args.push_back(win32::narrow(wide[i]));
  }
  LocalFree(wide);
  return args;
}

namespace {

bool usable_standard_handle(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// The C runtime's stream and the system's standard handle both point at the
// console afterwards: tasks write through either.
void reopen_on_console(std::FILE* stream, const wchar_t* device, const wchar_t* mode, DWORD which) {
  std::FILE* reopened = nullptr;
  if (_wfreopen_s(&reopened, device, mode, stream) == 0 && reopened != nullptr) {
    SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(reopened))));
  }
}

}  // namespace

bool attach_parent_console() {
  const bool has_in = usable_standard_handle(STD_INPUT_HANDLE);
  const bool has_out = usable_standard_handle(STD_OUTPUT_HANDLE);
  const bool has_err = usable_standard_handle(STD_ERROR_HANDLE);
  if ((has_in && has_out && has_err) || GetConsoleWindow() != nullptr) {
    return false;
  }
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
    return false;
  }
  if (!has_in) {
    reopen_on_console(stdin, L"CONIN$", L"r", STD_INPUT_HANDLE);
  }
  if (!has_out) {
    reopen_on_console(stdout, L"CONOUT$", L"w", STD_OUTPUT_HANDLE);
  }
  if (!has_err) {
    reopen_on_console(stderr, L"CONOUT$", L"w", STD_ERROR_HANDLE);
  }
  return true;
}

bool enable_windows_virtual_terminal_processing() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD mode = 0;
  // Fails when the output goes to a file or a pipe, where there is no console mode to change.
  if (!GetConsoleMode(out, &mode)) {
    return false;
  }
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
    return true;
  }
  // The OR keeps the other mode bits as they were.
  return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void set_utf8_standard_streams() {
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
  // Unbuffered streams keep printf output in order with write_standard_output_raw, which goes
  // around the stdio buffer.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
}

// start_process adds this to its flags when hide_window is set; a console child then runs without
// a console window.
std::uint32_t hidden_start_creation_flags() {
  return CREATE_NO_WINDOW;
}

std::tm local_time(std::time_t when) {
  std::tm parts{};
  localtime_s(&parts, &when);
  return parts;
}

std::tm utc_time(std::time_t when) {
  std::tm parts{};
  gmtime_s(&parts, &when);
  return parts;
}

bool standard_output_is_terminal() {
  return _isatty(_fileno(stdout)) != 0;
}

int terminal_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
    return 0;
  }
  // Measures the visible window, not the scroll buffer. Both edges are inclusive, so 0 to 119 is
  // 120 columns. A redirected output gives 0 above.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

bool standard_input_present() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) {
    return false;
  }
  // A handle value inherited from a parent that closed it names nothing.
  SetLastError(ERROR_SUCCESS);
  // FILE_TYPE_UNKNOWN can be a real answer or a failure; only the last error, cleared just before,
  // tells them apart.
  return GetFileType(input) != FILE_TYPE_UNKNOWN || GetLastError() == ERROR_SUCCESS;
}

void write_standard_output_raw(std::string_view bytes) {
  (void)_write(1, bytes.data(), static_cast<unsigned>(bytes.size()));
}

}  // namespace platform
