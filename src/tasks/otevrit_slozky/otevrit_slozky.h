#pragma once

// The task otevrit_slozky: the phone photos folder and the Klienti folder
// made sure of, opened, and their windows placed side by side on the primary
// screen's work area, each placement read back and reported.

#include "platform/desktop.h"
#include "runtime/json_file.h"
#include "runtime/task_run.h"

#include <optional>
#include <string>
#include <vector>

namespace tasks::otevrit_slozky {

inline constexpr const char* ENTRY_MODULE = "_ours.Skripty.otevrit_slozky";
inline constexpr const char* KLIENTI_LABEL = "Klienti";
inline constexpr const char* PHOTOS_LABEL = "Fotky z mobilu";
// A placement counts as taken when every edge value lies this close.
inline constexpr int POSITION_TOLERANCE = 8;

// The two folders as the configuration gives them, before they are made sure of.
struct FolderPaths {
  runtime::fs::path photos;  // empty when neither the key nor the root gives one
  runtime::fs::path klienti;
  // Set when an older phone folder name was replaced by the current one.
  std::optional<runtime::fs::path> replaced_photos;
};

// folders_root_path supplies missing paths; a phone folder of an older name
// (samsung, foto_mobil, fotky_mobil, telefon_fotky: compared trimmed, case
// folded, blanks as "_") becomes "Fotky z mobilu" beside the Klienti folder.
FolderPaths configured_folders(const runtime::Json& config);

struct SnapOffsets {
  int left_fix = 10;
  int right_fix = 16;
  int gap_fix = 9;
  int top_fix = 0;
  int bottom_fix = -6;
};
// snap_offset of the configuration; a member that is not a number keeps its default.
SnapOffsets snap_offsets(const runtime::Json& config);

enum class Side { left, right };

struct Placement {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool operator==(const Placement&) const = default;
};

// Half the work area for one side, widened and shifted by the offsets.
Placement snap_placement(const platform::Rect& work_area, Side side, const SnapOffsets& offsets);

// Every value within POSITION_TOLERANCE pixels.
bool placement_taken(const Placement& expected, const Placement& actual);

void main(runtime::TaskRun& run);

}  // namespace tasks::otevrit_slozky
