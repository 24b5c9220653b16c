// The day's jobs from the technician's spreadsheet.

#include "runtime/google_sheets.h"
#include "runtime/text.h"
#include "tasks/posilani_sms/posilani_sms.h"

namespace tasks::posilani_sms {

JobSheet read_job_sheet(const runtime::Json& config, const runtime::Services& services) {
  const auto id = config.find("spreadsheet_id");
  const std::string spreadsheet_id =
      id != config.end() && !id->is_null() ? runtime::trim(runtime::json_text_form(*id)) : std::string();
  if (spreadsheet_id.empty()) {
    throw runtime::UserError("Chybí spreadsheet_id v config.json.");
  }
  const auto client = runtime::authorize_from_config(config, runtime::GoogleScopes::sheets_and_drive, services.http);
  // One read gives both B1 and the jobs: the header row holds the date.
  auto rows = client.worksheet(spreadsheet_id, runtime::JOB_WORKSHEET).get_all_values();
  JobSheet sheet;
  if (!rows.empty()) {
    sheet.date_cell = rows.front().size() > 1 ? rows.front()[1] : std::string();
    rows.erase(rows.begin());
  }
  sheet.rows = std::move(rows);
  return sheet;
}

}  // namespace tasks::posilani_sms
