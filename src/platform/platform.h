#pragma once

// The only doorway to the operating system. Everything here uses standard types
// only: no Qt and no project headers, so that the Windows implementation can be
// compile-checked on its own. All texts are UTF-8.
//
// Each function has one implementation per system: posix/ (Linux) and win32/.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

using Environment = std::vector<std::pair<std::string, std::string>>;

// --- process and environment -------------------------------------------------

// Absolute path of the running executable with symbolic links resolved.
std::string executable_path();

// Path of the loaded library that holds this layer (the runtime library), as
// the loader opened it.
std::string runtime_library_path();

std::optional<std::string> get_env(const std::string& name);
void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);
// The whole environment of this process, in the order the system gives it.
Environment environment();

// The user's home folder (HOME on Linux, USERPROFILE on Windows).
std::string home_dir();

// Native path separator of this system.
char path_separator();

// The folder of the system's own programs: the Windows system folder
// (GetSystemDirectoryW, such as C:\Windows\System32), /usr/bin elsewhere.
// Throws std::runtime_error when the system does not say.
std::string system_programs_folder();

// --- memory -------------------------------------------------------------------

// Large blocks this process frees stay with it for its next allocations
// instead of going back to the system at once, up to `largest_block` bytes
// each. A series of large pictures handled one after the other then writes
// into memory it already has, not into fresh pages the system must hand
// over one by one (which costs as much as the work on them). Linux: the C
// library's thresholds for separate mappings and for trimming the heap.
// Windows: nothing; its heap hands such blocks back.
void keep_freed_memory_for_reuse(std::size_t largest_block);

// --- identity and console -----------------------------------------------------

// Windows: SetCurrentProcessExplicitAppUserModelID. Linux: remembered and
// handed to the GUI as the desktop file name. False when the call failed.
bool set_app_user_model_id(const std::string& id);
// The identity set last, or empty text.
std::string app_user_model_id();

// Windows: hides and detaches a console window of this process. Linux: nothing.
void hide_console_window();

// The arguments of this process in UTF-8, the program name first. Windows
// takes them from the wide command line (main's argv is in the ANSI code page
// there and loses every letter outside it); elsewhere argv as it is.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// Windows: the executable has no console of its own (a double-click must not
// open one); a task run from a console gets the console of its parent for the
// standard streams it did not inherit as handles (a pipe or a file stays
// what it is). True when a console was attached. Linux: nothing, false.
bool attach_parent_console();

// Windows: switches on escape-sequence processing of the console of the
// standard output. False when there is no console or the switch failed, and
// always false on other systems.
bool enable_windows_virtual_terminal_processing();

// UTF-8 standard streams, line-buffered output. Failures are ignored.
void set_utf8_standard_streams();

// Creation flags of a start that must not show a window: CREATE_NO_WINDOW on
// Windows, 0 elsewhere.
std::uint32_t hidden_start_creation_flags();

// --- clock ---------------------------------------------------------------------

// The calendar parts of a moment in the local time zone (localtime_r /
// localtime_s: the thread-safe forms).
std::tm local_time(std::time_t when);
// The same in UTC.
std::tm utc_time(std::time_t when);

// --- standard streams -----------------------------------------------------------

// Whether the standard output is a terminal (a console on Windows).
bool standard_output_is_terminal();

// Columns of the terminal or console window of the standard output; 0 when it
// is none or the system does not say.
int terminal_columns();

// Whether this process has a standard input at all: false when descriptor 0
// is closed (Linux) or the process has no input handle (Windows GUI start).
// An input at its end, such as the null device, counts as present.
bool standard_input_present();

// Writes the bytes to the standard output with one unbuffered system call,
// ignoring failures. Safe inside a signal handler.
void write_standard_output_raw(std::string_view bytes);

// --- child processes ----------------------------------------------------------

enum class ChildStdio {
  // The child shares the caller's standard streams.
  inherit,
  // Standard input is the null device; output and error go into one pipe that
  // the caller reads with ChildProcess::read_output.
  null_input_merged_output_pipe,
  // All three standard streams are the null device.
  null_all,
  // Standard input is the null device; output goes into a pipe that the
  // caller reads with ChildProcess::read_output; the error stream is the
  // caller's, so that a reader of the pipe gets the output alone.
  null_input_output_pipe,
};

struct ProcessLaunch {
  std::string program;
  std::vector<std::string> args;           // without the program itself
  std::string working_directory;           // empty: the caller's
  std::optional<Environment> environment;  // absent: the caller's
  bool hide_window = false;
  ChildStdio stdio = ChildStdio::inherit;
};

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  virtual std::int64_t pid() const = 0;
  // Reads from the output pipe; 0 at its end. Only for the stdio modes with
  // a pipe.
  virtual std::size_t read_output(char* buffer, std::size_t size) = 0;
  // Waits for the end of the child: its exit status, or minus the number of
  // the signal that ended it.
  virtual int wait() = 0;
  // The same when the child ends within the limit; nothing when it still
  // runs then (it is left running).
  virtual std::optional<int> wait_for(std::chrono::milliseconds limit) = 0;
  // Lets the child run on without anyone waiting for it.
  virtual void detach() = 0;
};

// Starts a child process without a shell. Throws std::runtime_error with the
// system's description when the start fails.
std::unique_ptr<ChildProcess> start_process(const ProcessLaunch& process_launch);

}  // namespace platform
