// Column B of the job sheet is outside input: a name that is used is one
// plain folder name that Windows and Linux both take as it is, and using it
// again gives the same name.

#include "fuzz/fuzz_check.h"
#include "platform/browser.h"
#include "tasks/klienti_folders/klienti_folders.h"

#include <cstdint>
#include <string>

using tasks::klienti_folders::ClientFolderName;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string cell(reinterpret_cast<const char*>(data), size);
  const ClientFolderName folder = tasks::klienti_folders::client_folder_name(cell);
  if (folder.kind == ClientFolderName::Kind::usable) {
    const std::string& name = folder.name;
    FUZZ_CHECK(!name.empty());
    FUZZ_CHECK(name.find_first_of("/\\:<>\"|?*") == std::string::npos);
    for (const char c : name) {
      FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
    }
    FUZZ_CHECK(name.back() != '.' && name.back() != ' ');
    FUZZ_CHECK(name != "..");
    const ClientFolderName again = tasks::klienti_folders::client_folder_name(name);
    FUZZ_CHECK(again.kind == ClientFolderName::Kind::usable && again.name == name);
  } else {
    FUZZ_CHECK(folder.name.empty());
  }
  // What may be shown of a name never spans lines.
  FUZZ_CHECK(tasks::klienti_folders::printable_name(cell).find_first_of("\r\n") == std::string::npos);
  if (platform::is_web_address(cell)) {
    for (const char c : cell) {
      FUZZ_CHECK(static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7f);
    }
  }
  return 0;
}
