#pragma once

// JSON documents as the system reads and writes them: member order kept,
// two-space indentation, non-ASCII characters unescaped, a final newline.

#include "runtime/safe_write.h"
#include "runtime/text.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace runtime {

using Json = nlohmann::ordered_json;

// Raised by parse_json_text; what() is the reason shown as {exc} in messages.
class JsonParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Deepest nesting of arrays and objects that a document may have. Copying,
// merging and writing a value recurse once per level, and a document from a
// file or a server with tens of thousands of levels would overflow the stack
// (a Windows main thread has 1 MiB); no real file or answer comes near this.
inline constexpr int JSON_NESTING_LIMIT = 256;

// Parses UTF-8 text; every JSON document the program reads, from a file or
// from a server, comes through here. A byte-order mark, invalid UTF-8,
// syntax errors and nesting deeper than JSON_NESTING_LIMIT all fail with
// JsonParseError, the last before any value is built.
Json parse_json_text(std::string_view bytes);

// Reads a file and parses it; unreadable files fail with JsonParseError too.
Json read_json_file(const fs::path& path);

// The registry's way of reading a JSON object file, with its three message
// pairs: a required file fails with RegistryError; an optional one is absent silently when missing and absent with a
// "… Používám fallback." warning on standard error when broken.
std::optional<Json> read_json_object_file(const fs::path& path, const std::string& label, bool required);

// Which side's members come first in a merged object, at every level.
enum class MergeOrder { defaults_first, loaded_first };

// Defaults first in their order, then the members only the loaded side has
// (with loaded_first: the loaded members in their order, then the defaults
// it lacks, so that a file written back keeps its own order); objects merge
// member by member, anything else is replaced by the loaded value. The
// inputs are not changed.
Json deep_merge(const Json& defaults, const Json& loaded, MergeOrder order = MergeOrder::defaults_first);

// The text the system writes for a document.
std::string dump_json_document(const Json& value);

// Replaces the file with the document (the one safe write).
void write_json_file(const fs::path& path, const Json& value, const SafeWriteOptions& options = {});

// Text form of a JSON value as shown in messages and used where a text is
// expected: strings as they are, everything else as compact JSON.
std::string json_text_form(const Json& value);

}  // namespace runtime
