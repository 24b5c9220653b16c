#pragma once

// What the copy task needs of its console: the interrupt and terminate
// signals turned into its run's stop request, whether standard output is a
// live terminal, its width, and escape sequences.

#include "platform/stop_request.h"
#include "runtime/task_run.h"

#include <memory>
#include <string_view>

namespace tasks::kopirovat_data_na_server {

// While alive, a stop request to this process (the launcher's Stop, an
// interrupt or terminate signal, Ctrl+C in a Windows console) sets the given
// stop request and shows the notice at once; what was in place before comes
// back at its end, so a task run inside another task's process leaves the
// process as it found it. Requests reach the whole process, so one scope at
// a time.
class StopRequestScope {
 public:
  explicit StopRequestScope(const runtime::StopRequest& stop);
  ~StopRequestScope();
  StopRequestScope(const StopRequestScope&) = delete;
  StopRequestScope& operator=(const StopRequestScope&) = delete;

 private:
  runtime::StopRequest stop_;
  const runtime::StopRequest* previous_;
  std::unique_ptr<platform::StopRequestListener> listener_;
};

// The notice written when the request arrives, after an empty line.
inline constexpr std::string_view STOP_NOTICE =
    "⚠️ STOP: přišel požadavek na ukončení (dokončím aktuální krok a končím)…";

bool standard_output_is_terminal();

// Columns of the terminal on standard output (COLUMNS when it is set), at
// least 10; 120 when unknown.
int terminal_width();

// Windows: the virtual-terminal mode of the console; elsewhere escape
// sequences count as on.
bool enable_escape_sequences();

}  // namespace tasks::kopirovat_data_na_server
