// Stands in the place of Windows PowerShell in the Wine prefix of the
// end-to-end run (Wine's own powershell.exe is a stub that runs no script):
// it records how the launcher started its update helper and keeps a copy of
// the script, then ends. Whether the script itself does its work is for a
// real Windows machine.
//
// The folder for the record is named by TARVO_WINE_HELPER_RECORD. It gets
// arguments.txt (one argument per line, UTF-8, the program name first) and
// script.ps1 (the file after -File, byte for byte).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

int wmain(int argc, wchar_t** argv) {
  const char* record = std::getenv("TARVO_WINE_HELPER_RECORD");
  if (record == nullptr) return 90;
  const fs::path folder(record);
  fs::create_directories(folder);
  std::ofstream arguments(folder / "arguments.txt", std::ios::binary);
  for (int i = 0; i < argc; ++i) {
    const std::u8string text = fs::path(argv[i]).u8string();
    arguments << std::string(text.begin(), text.end()) << "\n";
  }
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::wstring(argv[i]) == L"-File") {
      fs::copy_file(argv[i + 1], folder / "script.ps1", fs::copy_options::overwrite_existing);
    }
  }
  return arguments.flush() ? 0 : 91;
}
