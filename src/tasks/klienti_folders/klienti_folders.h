#pragma once

// Client folders in the Klienti folder, one per job of the job sheet, named
// after column B.
//
// The names come from the job sheet, which anyone with access to the
// spreadsheet can edit, so a name is used only as one plain folder name
// directly inside Klienti: a name with a path separator, a drive, "..", a
// character that Windows forbids in names, or a reserved device name is
// passed over with a warning, never made into some other name; so is a name
// longer than Windows takes. Trailing
// dots and blanks are dropped, as Windows itself drops them, so that the
// folder has the same name on every system.

#include "runtime/json_file.h"
#include "runtime/task_run.h"

#include <string>
#include <string_view>
#include <vector>

namespace tasks::klienti_folders {

// Sheet row of the first name: row 1 is the header.
inline constexpr int FIRST_NAME_ROW = 2;
// The longest folder name Windows takes, in UTF-16 units.
inline constexpr std::size_t MAX_FOLDER_NAME_LENGTH = 255;

// What one cell of column B gives.
struct ClientFolderName {
  enum class Kind {
    usable,   // name is the folder name to use
    empty,    // nothing to do, silently
    refused,  // reason says why, in Czech
  };
  Kind kind = Kind::empty;
  std::string name;
  std::string reason;
};

ClientFolderName client_folder_name(std::string_view cell);

// The cell as it may be shown in one line of output: control characters
// written as \n, \t, \xNN.
std::string printable_name(std::string_view cell);

// The Klienti folder named by the configuration's klienti_path (trimmed,
// resolved by the registry's relative-path rule), or, when that is empty, by
// the registry key klienti_path, as the copy task finds it.
runtime::fs::path klienti_root(const runtime::Json& config);

// Column B of the job sheet without its header entry (scope set B). Errors of
// the sheet access reach the caller.
std::vector<std::string> read_client_names(const runtime::Json& config, const runtime::Services& services);

struct FolderRun {
  int created = 0;
  int existing = 0;
  int refused = 0;
  int failed = 0;
};

// names[0] is the name of sheet row FIRST_NAME_ROW, and so on; messages name
// the row. Creates the folder of every usable name that does not exist yet
// and says "📁 Vytvořena složka: {path}"; an existing one is reported as
// "✅ Složka už existuje: {path}" only with report_existing. A refused name
// is a warning. A folder that cannot be made (something other than a folder
// under the name, a path too long for the system, any failure of the system)
// is an error line with its row, and leaves nothing half made; the rows after
// it are still made, and then UserError names the rows that failed.
FolderRun create_client_folders(const runtime::fs::path& klienti, const std::vector<std::string>& names,
                                bool report_existing);

}  // namespace tasks::klienti_folders
