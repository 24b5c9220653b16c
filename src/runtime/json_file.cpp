#include "runtime/json_file.h"
#include "runtime/json_members.h"

#include "runtime/errors.h"
#include "runtime/registry_reader.h"

#include <cstdio>

namespace runtime {

namespace {

void warn(const std::string& line) {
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
        if (++depth > JSON_NESTING_LIMIT) {
          return i;
        }
        break;
      case ']':
      case '}':
        depth = depth > 0 ? depth - 1 : 0;
        break;
      default:
        break;
    }
  }
  return std::string_view::npos;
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
    throw JsonParseError(e.what());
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

Json deep_merge(const Json& defaults, const Json& loaded) {
  if (!defaults.is_object() || !loaded.is_object()) {
    return loaded;
  }
  Json result = Json::object();
  for (auto it = defaults.begin(); it != defaults.end(); ++it) {
    const auto found = loaded.find(it.key());
    result[it.key()] = found == loaded.end() ? it.value() : deep_merge(it.value(), *found);
  }
  for (auto it = loaded.begin(); it != loaded.end(); ++it) {
    if (!defaults.contains(it.key())) {
      result[it.key()] = it.value();
    }
  }
  return result;
}

std::string dump_json_document(const Json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

void write_json_file(const fs::path& path, const Json& value, const SafeWriteOptions& options) {
  write_file_safely(path, dump_json_document(value), options);
}

std::string json_text_form(const Json& value) {
  if (value.is_string()) {
    return value.get<std::string>();
  }
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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
  return trim(json_text_form(*found));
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
    case Json::value_t::string:
      return !value.get_ref<const std::string&>().empty();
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
