#pragma once

// One client folder: every job file stripped of metadata, copied under its
// numbered name, verified, and moved into the local month archive, with the
// resume file kept in step so that a run cut off anywhere loses at most the
// file in hand.

#include "runtime/task_run.h"
#include "runtime/text.h"
#include "tasks/kopirovat_data_na_server/progress_report.h"
#include "tasks/kopirovat_data_na_server/share_guard.h"

namespace tasks::kopirovat_data_na_server {

struct FolderTargets {
  const ShareGuard& share;                 // the month folder on the server
  runtime::fs::path server_day_folder;     // {server}/{month}/{day}
  runtime::fs::path archive_month_folder;  // {Klienti}/{month}
  const runtime::TaskRun& run;             // its stop request and image tools
};

struct FolderOutcome {
  int copied = 0;
  int archived = 0;
  int errors = 0;

  bool did_anything() const { return copied > 0 || archived > 0; }
};

// Errors of single files are counted and shown and never end the folder;
// what ends it early (the folder cannot be listed, the destination cannot be
// made) is thrown to the caller. A share that is gone or swapped ends the
// folder after its report with ShareLost: nothing more is copied or archived.
FolderOutcome copy_client_folder(const runtime::fs::path& client_folder, const FolderTargets& targets,
                                 ProgressPrinter& progress);

}  // namespace tasks::kopirovat_data_na_server
