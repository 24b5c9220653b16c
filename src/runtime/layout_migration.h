#pragma once

// Moving an older installation's data (Technik, Logs and log.txt beside the
// executable) into a data root, and the way back for releases of the legacy
// channel. Migration copies and never deletes: the legacy folders stay where
// they are and stop being used once the data-root pointer names the new root.
//
// Every file that lands in a target is written to a side file in the target's
// folder and renamed over the target, so an interrupted copy leaves each file
// either as it was or complete. A target file that the copy replaces is kept
// beside itself under a backup name first, so the technician's newer data is
// never simply gone. Copy errors are not caught here: they end the operation
// and no summary comes back, so a half-done copy is never reported as done.

#include "runtime/json_file.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

inline constexpr std::string_view MIGRATION_REASON_SAME_CONTENTS = "same_contents";
inline constexpr std::string_view MIGRATION_REASON_SOURCE_PREFERRED = "source_preferred";
inline constexpr std::string_view MIGRATION_REASON_TARGET_EXISTS = "target_exists";
inline constexpr std::string_view MIGRATION_SKIPPED_SAME_FOLDER = "source_and_target_match";
inline constexpr std::string_view MIGRATION_SKIPPED_NO_TECHNIK = "source_technik_missing";

// The name a legacy log.txt gets in the new Logs folder.
inline constexpr std::string_view LEGACY_LOG_FILE_NAME = "legacy-log.txt";

struct MigrationEvent {
  std::string source;
  std::string target;
  std::string reason;  // empty for a plain copy
  // Where the replaced target was kept (overwritten events only).
  std::string backup;

  Json to_json() const;
};

struct MigrationSummary {
  std::string started_at;
  // Layout migration: the install folder and the data root.
  std::string source_root;
  std::string target_data_root;
  // Legacy rollback: the data root's Technik and the one beside the executable.
  std::string source_technik_root;
  std::string target_technik_root;
  std::vector<MigrationEvent> copied;
  std::vector<MigrationEvent> overwritten;
  std::vector<MigrationEvent> unchanged;
  std::vector<MigrationEvent> conflicts;
  std::string skipped_reason;
  std::string finished_at;

  // The members in the documented order; the pair of roots that was not used
  // is left out.
  Json to_json() const;
};

// Called after every block written to a side file: the target the block is
// for and the bytes of that file written so far. Progress displays use it; an
// exception thrown from it ends the copy like a write error would.
using CopyObserver = std::function<void(const fs::path& target, std::uintmax_t bytes_written)>;

// The block size of copies and comparisons.
inline constexpr std::size_t MIGRATION_BLOCK_SIZE = 1048576;

// Both are files of the same size whose bytes match; read block by block and
// stopped at the first difference, files of other sizes not read at all.
bool same_file_contents(const fs::path& a, const fs::path& b);

struct SideFileCopyOptions {
  // Permissions of the new file; absent: those of the source. Applied to the
  // side file before any byte is written, so a secret never lies readable.
  std::optional<fs::perms> permissions;
  CopyObserver observer;
};

// Copies the source over the target (created or replaced) with the one safe
// copy (runtime/safe_write.h), with the source's modification time. Throws
// UserError naming both files. The side files of interrupted copies are
// never taken for the technician's data (is_safe_write_side_file).
void copy_file_through_side_file(const fs::path& source, const fs::path& target,
                                 const SideFileCopyOptions& options = {});

// The path under which a replaced file is kept: "<name>.<tag>-<stamp>" beside
// it, with "-2", "-3", … added when that name is taken, so that an earlier
// backup is never overwritten.
fs::path free_backup_path(const fs::path& file, std::string_view tag, std::string_view stamp);

// Local time as YYYYMMDD-HHMMSS, the stamp of backup names.
std::string backup_stamp_now();

// <source>/Technik, <source>/Logs and <source>/log.txt (as Logs/legacy-log.txt)
// merged into the target data root. With prefer_source a target file of other
// contents is replaced (and kept as a backup); otherwise it is left alone and
// listed as a conflict.
MigrationSummary migrate_legacy_layout(const fs::path& target_data_root, const fs::path& source_root,
                                       bool prefer_source = false, const CopyObserver& observer = {});

// The data root's Technik copied back into <legacy_root>/Technik, the source
// preferred.
MigrationSummary prepare_legacy_runtime_rollback(const fs::path& legacy_root, const fs::path& source_technik_root,
                                                 const CopyObserver& observer = {});

// "Migrace preskocena: {reason}" or "Migrace hotova: copied=…, overwritten=…,
// unchanged=…, conflicts=…".
std::string summarize_migration(const MigrationSummary& summary);

struct DataRootMigration {
  fs::path data_root;
  MigrationSummary summary;
};

// The launcher's migration: the data root made, the runtime root's legacy data
// copied in with the source preferred, checked that a legacy config.json
// arrived, and only then the data-root pointer saved. On any failure the
// pointer is left as it was.
DataRootMigration migrate_legacy_layout_to_data_root(const fs::path& data_root, const CopyObserver& observer = {});

// The launcher's question whether to offer the migration (before "already
// shown by this window"): no pointer naming a data root, a legacy
// Technik/config.json beside the executable, and a default data root outside
// the installation folder.
bool legacy_migration_offer_applies();

// migration-status.json after a successful launcher migration; the customer
// and photo folders are read from the migrated config.json. Returns the path.
fs::path write_migration_status(const fs::path& data_root, const MigrationSummary& summary);

struct PendingMigrationStatus {
  std::optional<Json> status;  // absent: none, or it could not be read
  std::string error;           // why it could not be read; empty otherwise
};

// Reads migration-status.json and deletes it whatever it held, so that a
// broken file cannot block later starts.
PendingMigrationStatus take_pending_migration_status();

// The texts of the launcher's two boxes, so that its window only shows them:
// the question before migrating into the default data root ("Migrace
// datoveho rootu"), and the notice after the restart ("Migrace dokončena")
// for a pending status object.
std::string legacy_migration_offer_text();
std::string migration_notice_text(const Json& status);

// True when `inner` is `outer` or lies inside it, compared by Windows rules.
bool path_is_within(const fs::path& inner, const fs::path& outer);

}  // namespace runtime
