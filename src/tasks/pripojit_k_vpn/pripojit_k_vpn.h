#pragma once

// The task pripojit_k_vpn: brings the VPN up the way the technician would,
// by right-clicking the VPN client's tray icon and clicking the connect entry
// of its menu, both found on screen by image matching, then waits until an
// address inside the VPN answers a ping. Exit status 0 when the VPN is up (or
// was already), 1 when it could not be brought up.

#include <string>
#include <vector>
#include "runtime/task_run.h"

namespace tasks::pripojit_k_vpn {

inline constexpr const char* ENTRY_MODULE = "_ours.Skripty.pripojit_k_vpn";

void main(runtime::TaskRun& run);

}  // namespace tasks::pripojit_k_vpn
