// The release package is outside input: whatever its bytes, unpacking either
// refuses it with the package error or leaves only plain folders and files
// inside the target folder.

#include "fuzz/fuzz_check.h"
#include "launcher/update/update_package.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path work = fs::temp_directory_path() / ("tarvo_fuzz_update_" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  {
    std::ofstream out(work / "update.zip", std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const fs::path target = work / "inner" / "extracted";
  try {
    launcher::extract_update_package(work / "update.zip", target);
  } catch (const launcher::UpdatePackageError&) {
  }
  for (const auto& entry : fs::recursive_directory_iterator(work)) {
    const fs::path relative = entry.path().lexically_relative(work);
    FUZZ_CHECK(!entry.is_symlink());
    FUZZ_CHECK(entry.is_directory() || entry.is_regular_file());
    // Only the package itself and what lies below the target folder.
    const std::string text = relative.generic_string();
    FUZZ_CHECK(text == "update.zip" || text == "inner" || text == "inner/extracted" ||
               text.rfind("inner/extracted/", 0) == 0);
  }
  fs::remove_all(work);
  return 0;
}
