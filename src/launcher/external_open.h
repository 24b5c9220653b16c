#pragma once

// Handing a file to a program outside the launcher: the first configured
// editor that exists (Notepad++ on the technicians' machines; on Linux any
// editor may be named), else the program the system associates with the file.

#include <QString>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace launcher {

namespace fs = std::filesystem;

class ExternalOpener {
 public:
  // Opens with the associated program; false and a reason when it cannot.
  using DefaultOpen = std::function<bool(const fs::path& path, QString* error)>;

  explicit ExternalOpener(QWidget* box_parent = nullptr);

  void set_candidates(std::vector<std::string> candidates) { candidates_ = std::move(candidates); }
  const std::vector<std::string>& candidates() const { return candidates_; }
  // Tests replace the system's open so that nothing outside the test starts.
  void set_default_open(DefaultOpen open) { default_open_ = std::move(open); }

  // The first candidate that is non-empty and exists, or empty.
  std::string find_editor() const;

  void open(const fs::path& path);

 private:
  QWidget* box_parent_;
  std::vector<std::string> candidates_;
  DefaultOpen default_open_;
};

}  // namespace launcher
