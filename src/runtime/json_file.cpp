#include "runtime/json_file.h"
#include "runtime/json_members.h"

#include "runtime/errors.h"
#include "runtime/registry_reader.h"

#include <cstdio>

namespace runtime {

namespace {

void warn(const std::string& text) {
  const std::string line = one_line(text);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Where the nesting first goes deeper than the limit, counting brackets
// outside strings; npos when it never does. Exact for well-formed text, and
// text that is not well-formed fails in the parser before that point anyway.
std::size_t too_deep_at(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so the quote in "a\"[" does not end the string and the
        // bracket after it is not counted.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        // With a limit of 256, the 257th bracket open at once is reported; 256 nested arrays still
        // pass. Brackets closed earlier do not count, so a long flat list of objects stays
        // shallow.
        if (++depth > JSON_NESTING_LIMIT) {
          return i;
        }
        break;
      case ']':
      case '}':
        // Stops at zero, so surplus closing brackets cannot buy extra depth for later ones.
        depth = depth > 0 ? depth - 1 : 0;
        break;
      default:
        break;
    }
  }
  return std::string_view::npos;
}

// The parser quotes the text it stopped at ("; last read: '…'"). In a
// configuration, a Google key or a provisioning bundle that text can be a
// secret on a broken line, and the reason ends up on the screen and in
// log.txt; the position and the kind of error are enough to find the fault.
std::string without_quoted_content(std::string reason) {
  const std::string_view opening = "; last read: '";
  const std::size_t start = reason.find(opening);
  if (start == std::string::npos) {
    return reason;
  }
  // What the parser expected follows the quote; the quote itself may hold
  // apostrophes, so its end is the last one before that part.
  const std::string_view expected = "'; expected ";
  const std::size_t tail = reason.rfind(expected);
  if (tail != std::string::npos && tail >= start + opening.size() - 1) {
    return reason.erase(start, tail + 1 - start);
  }
  return reason.erase(start);
}

}  // namespace

Json parse_json_text(std::string_view bytes) {
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
      static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF) {
    throw JsonParseError("soubor začíná znakem BOM (U+FEFF), očekávám UTF-8 bez BOM");
  }
  if (!is_valid_utf8(bytes)) {
    throw JsonParseError("soubor není platné UTF-8");
  }
  // The parser takes a zero byte for the end of the text and would accept
  // "5", a zero byte and anything after it; JSON never holds one.
  if (const std::size_t at = bytes.find('\0'); at != std::string_view::npos) {
    throw JsonParseError("JSON obsahuje nulový bajt (bajt " + std::to_string(at + 1) + ")");
  }
  if (const std::size_t at = too_deep_at(bytes); at != std::string_view::npos) {
    throw JsonParseError("JSON je vnořený hlouběji než " + std::to_string(JSON_NESTING_LIMIT) + " úrovní (bajt " +
                         std::to_string(at + 1) + ")");
  }
  try {
    return Json::parse(bytes.begin(), bytes.end());
  } catch (const nlohmann::json::exception& e) {
    // Not only syntax errors: a number too large for a double is an
    // out-of-range error of the parser, and must be a broken file too.
    throw JsonParseError(without_quoted_content(e.what()));
  }
}

Json read_json_file(const fs::path& path) {
  std::string bytes;
  try {
    bytes = read_file_bytes(path);
  } catch (const std::runtime_error& e) {
    throw JsonParseError(e.what());
  }
  return parse_json_text(bytes);
}

std::optional<Json> read_json_object_file(const fs::path& path, const std::string& label, bool required) {
  const std::string shown = path_to_utf8(path);
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    if (required) {
      throw registry_error(RegistryFailure::file_missing, path, label);
    }
    return std::nullopt;
  }
  Json value;
  try {
    value = read_json_file(path);
  } catch (const JsonParseError& e) {
    if (required) {
      throw registry_error(RegistryFailure::file_unreadable, path, label, e.what());
    }
    warn("⚠️ Nepodařilo se načíst soubor '" + label + "' (" + shown + "): " + e.what() + ". Používám fallback.");
    return std::nullopt;
  }
  if (!value.is_object()) {
    if (required) {
      throw registry_error(RegistryFailure::file_not_object, path, label);
    }
    warn("⚠️ Soubor '" + label + "' musí obsahovat JSON objekt (" + shown + "). Používám fallback.");
    return std::nullopt;
  }
  return value;
}

Json deep_merge(const Json& defaults, const Json& loaded, MergeOrder order) {
  if (!defaults.is_object() || !loaded.is_object()) {
    return loaded;
  }
  const bool defaults_lead = order == MergeOrder::defaults_first;
  const Json& leading = defaults_lead ? defaults : loaded;
  const Json& other = defaults_lead ? loaded : defaults;
  Json result = Json::object();
  for (auto it = leading.begin(); it != leading.end(); ++it) {
    const auto found = other.find(it.key());
    if (found == other.end()) {
      result[it.key()] = it.value();
    } else {
      result[it.key()] = defaults_lead ? deep_merge(it.value(), *found, order) : deep_merge(*found, it.value(), order);
    }
  }
  for (auto it = other.begin(); it != other.end(); ++it) {
    if (!leading.contains(it.key())) {
      result[it.key()] = it.value();
    }
  }
  return result;
}

std::string dump_json_document(const Json& value) {
  // The replace handler writes U+FFFD for invalid UTF-8 in a string, where the default handler
  // would throw in the middle of a save.
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

void write_json_file(const fs::path& path, const Json& value, const SafeWriteOptions& options) {
  write_file_safely(path, dump_json_document(value), options);
}

std::string json_text_form(const Json& value) {
  if (value.is_string()) {
    return value.get<std::string>();
  }
  // An indent of -1 puts everything on one line without spaces between tokens.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const Json& object_section(const Json& object, std::string_view key) {
  static const Json empty = Json::object();
  if (!object.is_object()) {
    return empty;
  }
  const auto found = object.find(std::string(key));
  return found != object.end() && found->is_object() ? *found : empty;
}

std::string path_member_text(const Json& object, std::string_view key) {
  if (!object.is_object()) {
    return {};
  }
  const auto found = object.find(std::string(key));
  if (found == object.end() || !found->is_string()) {
    return {};
  }
  return trim(found->get_ref<const std::string&>());
}

std::string member_text(const Json& object, std::string_view key) {
  if (!object.is_object()) {
    return {};
  }
  const auto found = object.find(std::string(key));
  if (found == object.end() || found->is_null()) {
    return {};
  }
  // The number 8080 gives "8080", false gives "false" and " a " gives "a"; only missing and null
  // members are dropped beforehand.
  return trim(json_text_form(*found));
}

namespace {

std::string czech_type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::array:
      return "pole";
    case Json::value_t::object:
      return "objekt";
    case Json::value_t::boolean:
      return "logická hodnota";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "číslo";
    default:
      return "jiný typ";
  }
}

// The member's text, or nothing when missing or null; throws for the types
// that a text member cannot be.
std::string checked_config_text(const Json& config, std::string_view key, bool numbers_allowed) {
  if (!config.is_object()) {
    return {};
  }
  const auto found = config.find(std::string(key));
  if (found == config.end() || found->is_null()) {
    return {};
  }
  if (found->is_string()) {
    return trim(found->get_ref<const std::string&>());
  }
  if (numbers_allowed && found->is_number()) {
    return trim(json_text_form(*found));
  }
  throw UserError("❌ Klíč '" + std::string(key) + "' v config.json musí být text, ale je to " +
                  czech_type_name(*found) + ". Oprav ho v config.json nebo v průvodci nastavením.");
}

}  // namespace

std::string config_text(const Json& config, std::string_view key) {
  return checked_config_text(config, key, true);
}

std::string config_path_text(const Json& config, std::string_view key) {
  return checked_config_text(config, key, false);
}

bool json_truth(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return false;
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
      return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
      return value.get<double>() != 0.0;
    case Json::value_t::string: {
      const std::string text = ascii_lower(trim(value.get_ref<const std::string&>()));
      return !(text.empty() || text == "0" || text == "false" || text == "no" || text == "off");
    }
    case Json::value_t::array:
    case Json::value_t::object:
    case Json::value_t::binary:
      return !value.empty();
    case Json::value_t::discarded:
      return false;
  }
  return false;
}

}  // namespace runtime
