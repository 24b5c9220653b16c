#pragma once

// What tells this computer apart from others, for the update server's device
// id. Each answer is empty (or absent) when the system cannot give it; the
// caller decides what stands in.

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Windows: the registry value MachineGuid under
// HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Cryptography. Linux: /etc/machine-id.
std::string machine_guid();

// The computer's network (host) name.
std::string network_name();

// The 48-bit hardware address of a network interface (loopback and all-zero
// addresses left out; a globally unique address preferred over a locally
// administered one, then the first by interface name).
std::optional<std::uint64_t> hardware_address();

}  // namespace platform
