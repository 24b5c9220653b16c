// Windows answers of the device identity calls: the machine GUID from the
// registry, the DNS host name and the adapters' physical addresses.

#include "platform/device_identity.h"
#include "platform/win32/win32_text.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// In this order: the adapter header needs both of the others before it.
#include <winsock2.h>

#include <windows.h>

#include <iphlpapi.h>

#include <string>
#include <vector>

namespace platform {

// Gives three independent facts for recognising a machine, each read afresh from the system with
// no shared state. Failure is not thrown: the two text calls return an empty string and the
// address call returns no value, so callers can do without any of them.
std::string machine_guid() {
  wchar_t buffer[256] = {};
  DWORD size = sizeof buffer;
  // The 64-bit registry view is requested explicitly, so a 32-bit build reads the same value as a
  // 64-bit one.
  const LSTATUS rc = RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                                  RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, buffer, &size);
  if (rc != ERROR_SUCCESS) {
    return {};
  }
  return win32::narrow(buffer);
}

std::string network_name() {
  DWORD size = 0;
  // The first call only asks for the size, which includes the terminator; the second sets size to
  // the length without it, hence the final resize.
  GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
  if (size == 0) {
    return {};
  }
  std::wstring name(size, L'\0');
  if (!GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size)) {
    return {};
  }
  name.resize(size);
  return win32::narrow(name);
}

std::optional<std::uint64_t> hardware_address() {
  ULONG size = 16384;
  std::vector<unsigned char> buffer;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  // On overflow the call stores the needed size, and the next round grows the buffer to it.
  // Adapters can appear in between, so there are up to three tries.
  for (int attempt = 0; attempt < 3 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    rc = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                              nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (rc != NO_ERROR) {
    return std::nullopt;
  }
  std::optional<std::uint64_t> local_one;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    if (adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK || adapter->PhysicalAddressLength != 6) {
      continue;
    }
    std::uint64_t value = 0;
    for (ULONG i = 0; i < 6; ++i) {
      // The first byte ends up in bits 40 to 47: 00:11:22:33:44:55 becomes 0x001122334455.
      value = (value << 8) | adapter->PhysicalAddress[i];
    }
    if (value == 0) {
      continue;
    }
    // Bit 0x02 of the first byte marks a locally administered address. An address without it wins
    // at once; otherwise the first local one found is the fallback.
    if (((value >> 40) & 0x02) == 0) {
      return value;
    }
    if (!local_one) {
      local_one = value;
    }
  }
  return local_one;
}

}  // namespace platform
