#pragma once

// The task google_script_automatika_a_slozky: opens the technician's
// spreadsheet in the browser, calls the technician's web app once (mail
// import, calendar, contacts), judges its answer and, when the run went well,
// makes the day's client folders.

#include <string>
#include <vector>

namespace tasks::google_script_automatika_a_slozky {

inline constexpr const char* ENTRY_MODULE = "_ours.Skripty.google_script_automatika_a_slozky";

void main(const std::vector<std::string>& argv);

}  // namespace tasks::google_script_automatika_a_slozky
