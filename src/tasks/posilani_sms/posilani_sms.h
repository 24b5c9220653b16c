#pragma once

// The task posilani_sms: one SMS to each customer of the day, after the
// technician's confirmation and a duplicate check.

#include "runtime/json_file.h"
#include "runtime/task_run.h"

#include <string>
#include <vector>

namespace tasks::posilani_sms {

inline constexpr const char* ENTRY_MODULE = "_ours.Skripty.posilani_sms";

// The day's jobs as the sheet displays them: B1 and the rows below the header.
struct JobSheet {
  std::string date_cell;
  std::vector<std::vector<std::string>> rows;
};

// Reads the job sheet named by the configuration (spreadsheet_id, the Google
// key); errors end the task with their text.
JobSheet read_job_sheet(const runtime::Json& config, const runtime::Services& services);

void main(runtime::TaskRun& run);

}  // namespace tasks::posilani_sms
