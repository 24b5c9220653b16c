#pragma once

// The one posix_spawn of this folder, shared by start_process and the test
// programs' terminal start: the caller arranges the standard streams.
// Only for the files of this folder.

#include "platform/platform.h"

#include <spawn.h>

namespace platform::posix {

// Starts the launch with the standard streams as `streams` sets them (the
// working folder is added here). read_fd is the parent's end that
// read_output reads (-1: none); it belongs to the child object from here on,
// and is closed when the start fails. Throws std::runtime_error with the
// system's reason.
std::unique_ptr<ChildProcess> spawn_child(const ProcessLaunch& process_launch, posix_spawn_file_actions_t& streams,
                                          int read_fd);

}  // namespace platform::posix
