#pragma once

// An exclusive lock on a file, held by this process until it is released or
// the process ends in any way (a kill included): the system drops the lock
// with the last handle, so no lock file can ever be left "held" by a run that
// is gone. The lock is advisory: only takers of the same lock are kept out.
// Standard types only.

#include <cstdint>
#include <string>

namespace platform {

enum class FileLockState {
  locked,  // this process holds the lock now
  held,    // another process (or another handle of this one) holds it
  failed,  // the file could not be opened or locked at all
};

struct FileLockAttempt {
  FileLockState state = FileLockState::failed;
  std::intptr_t handle = -1;  // valid only when locked
  std::string error;          // the system's reason when failed
};

// Opens (creating when missing) the file and takes its exclusive lock without
// waiting. The handle is not inherited by child processes, so a child that
// outlives its parent does not keep the lock.
FileLockAttempt try_lock_file(const std::string& path);

// Releases the lock and closes the handle of a locked attempt.
void release_file_lock(std::intptr_t handle);

}  // namespace platform
