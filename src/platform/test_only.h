#pragma once

// What only the test programs need of the system: ending a child at once,
// cutting a server's connection, a second opinion on a legacy code page, and
// the few set-ups only Linux has (a pseudo-terminal, a FIFO, a file system
// of a chosen size), which say so on Windows instead of pretending.
// Linked into the test support only, never into the program. Standard types
// only, like platform.h.

#include "platform/platform.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::test_only {

// Ends the process at once, without a chance to clean up (SIGKILL, or
// TerminateProcess with killed_exit_status()). False when the system
// refused, for example because the process had ended already.
bool kill_process(std::int64_t pid);

// Asks the process to end, as the launcher's Stop does
// (platform::request_process_stop: SIGTERM, or the stop event on Windows).
// False when it was not delivered.
bool ask_process_to_end(std::int64_t pid);

// What ChildProcess::wait() gives for a child that kill_process ended.
int killed_exit_status();

// The connection on this socket ends for the peer at once, without a byte
// more; the server's own later writes on it go nowhere and raise nothing.
// The socket stays open for its owner to close.
void cut_connection(std::intptr_t socket);

// Writes the bytes as they are to the standard output (error_stream: the
// standard error), without the line-end translation of the Windows C
// runtime's text mode, so that a fixture child sends what its test names.
void write_exactly(std::string_view bytes, bool error_stream = false);

// Windows-1250 bytes in UTF-8 through the system's own converter (iconv, or
// the Windows code page tables); nothing when the system has no converter or
// refuses the bytes.
std::optional<std::string> windows_1250_to_utf8(const std::string& bytes);

// Starts the program with its standard output on a new pseudo-terminal of
// the given width, whose other side ChildProcess::read_output reads; the
// input is the null device and the error stream the caller's
// (process_launch.stdio is ignored). Throws std::runtime_error when the
// start fails, and always on Windows: its pseudo console draws the screen
// anew instead of passing a program's bytes on, so the bytes a test would
// check never arrive as written.
std::unique_ptr<ChildProcess> start_on_terminal(const ProcessLaunch& process_launch, unsigned short columns);

// A FIFO at the path, for a test that holds a reader at a chosen point.
// False when the call failed, and always on Windows, whose named pipes live
// outside the folders.
bool make_fifo(const std::string& path);
// The writing end of the FIFO once a reader has opened it (and so waits for
// its bytes); -1 when none came within the limit.
std::intptr_t open_fifo_when_read(const std::string& path, std::chrono::milliseconds limit);
// Writes the bytes to the writing end and closes it; false when the write
// fell short.
bool write_and_close(std::intptr_t fifo, std::string_view bytes);

// Whether this process may mount file systems (root on Linux). Always false
// on Windows: a volume of a chosen size there is a virtual disk that only an
// administrator attaches, and Wine has none.
bool may_mount();
// A file system in memory of the given size mounted on the folder (made when
// missing). Empty text on success, else the system's reason.
std::string mount_memory_file_system(const std::string& folder, std::uint64_t size_bytes);
// The source folder shown at the folder too. Empty text or the reason.
std::string bind_folder(const std::string& source, const std::string& folder);
// Mounted again read-only or writable, and with a new size when one is given.
bool remount(const std::string& folder, bool read_only, std::uint64_t size_bytes = 0);
// Detached at once; what still uses it keeps it until it lets go, and the
// folder stays behind empty.
void unmount_lazily(const std::string& folder);

}  // namespace platform::test_only
