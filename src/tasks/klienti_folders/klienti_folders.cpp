#include "tasks/klienti_folders/klienti_folders.h"

#include "runtime/errors.h"
#include "runtime/google_sheets.h"
#include "runtime/json_members.h"
#include "runtime/log_utils.h"
#include "runtime/path_registry.h"

#include "platform/folder_tree.h"

#include <array>
#include <cstdio>
#include <system_error>

namespace tasks::klienti_folders {

namespace {

using runtime::fs::path;

ClientFolderName refused(std::string reason) {
  ClientFolderName result;
  result.kind = ClientFolderName::Kind::refused;
  result.reason = std::move(reason);
  return result;
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Windows opens a device instead of a folder for these, with any extension
// after them ("NUL.txt" is the null device too).
bool is_reserved_device_name(std::string_view name) {
  // The cut is at the first dot, so "NUL.tar.gz" gives "nul"; "con .txt" first gives "con ", and
  // the loop below drops the blank. Without a dot the whole name is the stem.
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  stem = runtime::ascii_lower(stem);
  static constexpr std::array<std::string_view, 6> plain = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (const auto reserved : plain) {
    if (stem == reserved) return true;
  }
  if (stem.size() >= 4 && (stem.starts_with("com") || stem.starts_with("lpt"))) {
    // Everything after the three letters must be the number: "com1" is reserved, while "com10" is
    // an ordinary name. The superscripts take two bytes in UTF-8, so they are compared as strings
    // and not as one character.
    const std::string_view number = std::string_view(stem).substr(3);
    // A digit, or the superscripts one to three that Windows also counts.
    if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return true;
    if (number == "\u00b9" || number == "\u00b2" || number == "\u00b3") return true;
  }
  return false;
}

// Windows takes at most 255 UTF-16 units in one name; a character beyond
// U+FFFF (four bytes in UTF-8) takes two.
std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto u = static_cast<unsigned char>(c);
    // Continuation bytes (binary 10xxxxxx) add nothing, so each character counts once, at its
    // first byte. "Kč" has three bytes and gives 2; a character whose first byte is 0xF0 or more
    // gives 2 by itself.
    if ((u & 0xC0) != 0x80) {
      units += u >= 0xF0 ? 2 : 1;
    }
  }
  return units;
}

// Why the system would not make the folder, in the technician's words.
std::string creation_failure(const std::error_code& error, const std::string& shown) {
  // Comparing with std::errc goes through the portable error condition, so the system's own code
  // numbers need not be known here. Any other error keeps the system's message.
  if (error == std::errc::not_a_directory) {
    return "pod stejným názvem už je něco jiného než složka";
  }
  if (error == std::errc::filename_too_long) {
    return "cesta je pro systém příliš dlouhá (" + std::to_string(utf16_length(shown)) +
           " znaků); zkraťte název v tabulce nebo cestu ke složce Klienti";
  }
  return error.message();
}

}  // namespace

// The order of the checks decides which reason the technician reads, and the checks for reserved
// names and length come after the trimming of dots, so that they judge the name that will really
// be made.
ClientFolderName client_folder_name(std::string_view cell) {
  std::string name = runtime::trim(cell);
  if (name.empty()) {
    return {};
  }
  // Runs on the trimmed text, so a line break at the end of a cell does no harm, but one inside
  // the name refuses it.
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      return refused("obsahuje řídicí znak (například konec řádku)");
    }
  }
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) {
    return refused("obsahuje oddělovač cesty, složka by nebyla přímo ve složce Klienti");
  }
  // The colon alone would be refused further down; testing for a drive first gives the more
  // fitting reason.
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') {
    return refused("začíná označením disku");
  }
  for (const char c : std::string_view("<>:\"|?*")) {
    if (name.find(c) != std::string::npos) {
      return refused(std::string("obsahuje znak, který Windows v názvu složky nedovolí (") + c + ")");
    }
  }
  // Must come before the loop that drops dots, which would shorten ".." to nothing and report it
  // as a name of dots only.
  if (name == "..") {
    return refused("odkazuje mimo složku Klienti");
  }
  // Windows drops trailing dots and blanks when it makes the folder.
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
    // Dots and blanks may alternate, so the name is trimmed again after each dot: "Novák . ."
    // becomes "Novák ." and then "Novák". A single "." ends up empty and is refused below.
    name.pop_back();
    name = runtime::trim(name);
  }
  if (name.empty()) {
    return refused("obsahuje jen tečky");
  }
  if (is_reserved_device_name(name)) {
    return refused("je ve Windows vyhrazený název zařízení");
  }
  if (const std::size_t length = utf16_length(name); length > MAX_FOLDER_NAME_LENGTH) {
    return refused("je dlouhý " + std::to_string(length) + " znaků, Windows dovolí v názvu složky nejvýše " +
                   std::to_string(MAX_FOLDER_NAME_LENGTH));
  }
  ClientFolderName result;
  result.kind = ClientFolderName::Kind::usable;
  result.name = std::move(name);
  return result;
}

std::string printable_name(std::string_view cell) {
  std::string shown;
  for (const char c : cell) {
    // The unsigned value matters: where char is signed, the bytes of "č" would be negative and
    // count as control characters. As it is, bytes from 0x80 up pass through and UTF-8 text stays
    // whole.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (u < 0x20 || u == 0x7f) {
      char code[8];
      // The longest result, such as \x1F, has four characters and the terminator, which fits the
      // buffer.
      std::snprintf(code, sizeof(code), "\\x%02X", static_cast<unsigned>(u));
      shown += code;
    } else {
      shown += c;
    }
  }
  return shown;
}

runtime::fs::path klienti_root(const runtime::Json& config) {
  return runtime::resolve_optional_path(runtime::config_path_text(config, "klienti_path"), std::string("klienti_path"));
}

std::vector<std::string> read_client_names(const runtime::Json& config, const runtime::Services& services) {
  const auto id = config.find("spreadsheet_id");
  const std::string spreadsheet_id =
      id != config.end() && !id->is_null() ? runtime::trim(runtime::json_text_form(*id)) : std::string();
  if (spreadsheet_id.empty()) {
    throw runtime::UserError("Chybí spreadsheet_id v config.json.");
  }
  const auto client = runtime::authorize_from_config(config, runtime::GoogleScopes::feeds_and_drive, services.http);
  std::vector<std::string> names = client.worksheet(spreadsheet_id, runtime::JOB_WORKSHEET).col_values(2);
  if (!names.empty()) {
    names.erase(names.begin());  // the header
  }
  return names;
}

FolderRun create_client_folders(const runtime::fs::path& klienti, const std::vector<std::string>& names,
                                bool report_existing) {
  namespace fs = runtime::fs;
  FolderRun run;
  std::vector<int> failed_rows;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& cell = names[i];
    // Skipped cells still use up an index, so the number matches the sheet: names[0] is row 2 and
    // names[3] is row 5.
    const int row = static_cast<int>(i) + FIRST_NAME_ROW;
    const std::string row_text = "(řádek " + std::to_string(row) + ")";
    const ClientFolderName folder = client_folder_name(cell);
    if (folder.kind == ClientFolderName::Kind::empty) {
      continue;
    }
    if (folder.kind == ClientFolderName::Kind::refused) {
      runtime::log_warn("⚠️ Přeskakuji název složky '" + printable_name(runtime::trim(cell)) + "' " + row_text +
                        ": " + folder.reason + ".");
      // A refusal is counted but is not a failure: it adds no row to failed_rows and does not lead
      // to the UserError.
      ++run.refused;
      continue;
    }
    const fs::path target = klienti / runtime::path_from_utf8(folder.name);
    const std::string shown = runtime::path_to_utf8(target);
    std::error_code ec;
    platform::FolderTreeResult made;
    // symlink_status: a dangling link under the name is something in the
    // way too, and nothing is ever made through it.
    if (fs::exists(fs::symlink_status(target, ec)) && !fs::is_directory(target, ec)) {
      // This code leads creation_failure to its sentence about something else having the name. A
      // link to an existing folder does not get here, since is_directory follows links.
      made.error = std::make_error_code(std::errc::not_a_directory);
    } else {
      made = platform::make_folder_tree(shown);
    }
    if (made.error) {
      runtime::log_err("❌ Složku " + row_text + " nelze vytvořit: " + shown + ": " +
                       creation_failure(made.error, shown) + ".");
      failed_rows.push_back(row);
      continue;
    }
    // Neither an error nor a new folder means that it was there before. That includes a name that
    // occurs twice in the sheet, whose folder an earlier row has made.
    if (!made.created) {
      ++run.existing;
      if (report_existing) {
        runtime::log_step("✅ Složka už existuje: " + shown);
      }
      continue;
    }
    ++run.created;
    runtime::log_step("📁 Vytvořena složka: " + shown);
  }
  run.failed = static_cast<int>(failed_rows.size());
  if (!failed_rows.empty()) {
    std::string rows;
    for (const int row : failed_rows) {
      rows += (rows.empty() ? "" : ", ") + std::to_string(row);
    }
    // Thrown only after the loop, so one bad row does not keep the others from their folders. Rows
    // 4 and 9 are listed as "řádky 4, 9". A FolderRun that is returned therefore has failed equal
    // to 0.
    throw runtime::UserError("Některé složky nešlo vytvořit (" +
                             std::string(failed_rows.size() == 1 ? "řádek " : "řádky ") + rows +
                             "), ostatní jsou vytvořené.");
  }
  return run;
}

}  // namespace tasks::klienti_folders
