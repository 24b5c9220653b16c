#include "support/temp_dir.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/file_durability.h"

namespace test_support {

TempDir::TempDir(const std::string& prefix) {
  static std::atomic<int> counter{0};
  const fs::path base = TARVO_TEST_TMP_ROOT;
  fs::create_directories(base);
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / (prefix + "-" + std::to_string(platform::current_process_id()) + "-" +
                                 std::to_string(counter++) + "-" + std::to_string(rd() % 100000));
    if (fs::create_directory(candidate)) {
      path_ = fs::canonical(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only folders made by a test must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // The rights are added before the iterator steps on, since that step opens the folder.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

void write_file(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path());
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + path.string());
  }
  std::ostringstream s;
  // An empty file gives an empty string: the insertion then sets a fail flag on s alone, which
  // str() ignores.
  s << in.rdbuf();
  return s.str();
}

std::string read_file_when(const fs::path& path, const std::function<bool(const std::string&)>& complete,
                           std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::string text;
  for (;;) {
    std::error_code ec;
    if (fs::exists(path, ec)) {
      text = read_file(path);
      if (complete(text)) {
        return text;
      }
    }
    // Checked after the read, so even a limit of zero looks at the file once.
    if (std::chrono::steady_clock::now() >= end) {
      return text;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string read_file_when_line_complete(const fs::path& path, std::chrono::milliseconds limit) {
  return read_file_when(
      path, [](const std::string& text) { return !text.empty() && text.back() == '\n'; }, limit);
}

}  // namespace test_support
