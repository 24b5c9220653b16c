// Linux answers of the device identity calls: the systemd machine id, the
// host name and the addresses under /sys/class/net.

#include "platform/device_identity.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <limits.h>
#include <unistd.h>

namespace platform {

namespace {

// Reads the identity values from small system files, of which only the first line counts, and from
// the host name call. A file that cannot be opened yields an empty line, which callers treat as no
// answer. The hardware address is picked by walking the interfaces in name order and parsing each
// address text into a number.
std::string first_line(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.pop_back();
  }
  return line;
}

// The trailing %c catches surplus text: a longer address converts seven items instead of six and
// is refused. "02:00:00:00:00:01" becomes 0x020000000001, first octet highest.
std::optional<std::uint64_t> parse_mac(const std::string& text) {
  unsigned octets[6];
  char tail = 0;
  if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &octets[0], &octets[1], &octets[2], &octets[3], &octets[4],
                  &octets[5], &tail) != 6) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const unsigned octet : octets) {
    value = (value << 8) | octet;
  }
  return value;
}

}  // namespace

std::string machine_guid() {
  return first_line("/etc/machine-id");
}

std::string network_name() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) {
    return {};
  }
  return name;
}

std::optional<std::uint64_t> hardware_address() {
  std::vector<std::string> interfaces;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", ec)) {
    interfaces.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting keeps the choice the same from run to run.
  std::sort(interfaces.begin(), interfaces.end());
  std::optional<std::uint64_t> local_one;
  for (const std::string& name : interfaces) {
    const std::filesystem::path dir = std::filesystem::path("/sys/class/net") / name;
    // Type 1 is Ethernet-like hardware; tunnels and loopback have none of their own.
    if (first_line(dir / "type") != "1") {
      continue;
    }
    const std::optional<std::uint64_t> mac = parse_mac(first_line(dir / "address"));
    if (!mac || *mac == 0) {
      continue;
    }
    // Bit 0x02 of the first octet marks a locally administered address; such a one is only
    // remembered, in case no global one follows.
    const bool locally_administered = ((*mac >> 40) & 0x02) != 0;
    if (!locally_administered) {
      return mac;
    }
    if (!local_one) {
      local_one = mac;
    }
  }
  return local_one;
}

}  // namespace platform
