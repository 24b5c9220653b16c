#pragma once

// What only the test programs need of the system: ending a child at once,
// cutting a server's connection, a second opinion on a legacy code page.
// Linked into the test support only, never into the program. Standard types
// only, like platform.h.

#include <cstdint>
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

}  // namespace platform::test_only
