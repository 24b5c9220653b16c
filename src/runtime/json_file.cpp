#include "runtime/json_file.h"
#include "runtime/json_members.h"

#include "runtime/errors.h"

#include <cstdio>

namespace runtime {

namespace {

void warn(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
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
      throw RegistryError("❌ Nedokázal jsem najít soubor '" + label + "'. Měl by být v: " + shown);
    }
    return std::nullopt;
  }
  Json value;
  try {
    value = read_json_file(path);
  } catch (const JsonParseError& e) {
    if (required) {
      throw RegistryError("❌ Nepodařilo se načíst soubor '" + label + "' (" + shown + "): " + e.what());
    }
    warn("⚠️ Nepodařilo se načíst soubor '" + label + "' (" + shown + "): " + e.what() + ". Používám fallback.");
    return std::nullopt;
  }
  if (!value.is_object()) {
    if (required) {
      throw RegistryError("❌ Soubor '" + label + "' musí obsahovat JSON objekt. Očekávaný soubor: " + shown);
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

}  // namespace runtime
