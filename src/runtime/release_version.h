#pragma once

// Release versions: which version texts count as releases, and their order.
// The launcher decides with the first whether it may install at start; the
// update server orders its releases and answers "update available" with the
// second, so that both read a version text alike.

#include <string_view>

namespace runtime {

// Trimmed, a lower-case "v" and then a decimal digit ("v1.2.0", "v2-beta").
bool is_release_version(std::string_view version);

// <0, 0 or >0 as a is older than, the same as or newer than b. Each is read
// trimmed as "v", dot-separated numbers (missing ones count as 0, so v1.2 is
// v1.2.0) and an optional suffix after "-" or "+"; with equal numbers a
// version with a suffix (a pre-release) is older than one without, and two
// suffixes compare as text. A text that is no release version is older than
// every release version; two such texts are equal.
int compare_release_versions(std::string_view a, std::string_view b);

}  // namespace runtime
