#pragma once

// The setup wizard as a task of the executable. Its window lives in the GUI
// module, so the entry point only loads that module and hands over.

#include <string>
#include <vector>

namespace wizard {

inline constexpr const char* ENTRY_MODULE = "_ours.Skripty.setup_wizard";
inline constexpr const char* GUI_ENTRY_SYMBOL = "tarvo_gui_setup_wizard_main";

// argv: the wizard's path, then its options. Ends with TaskExit when the
// wizard's status is not 0.
void main(const std::vector<std::string>& argv);

}  // namespace wizard
