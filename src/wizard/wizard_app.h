#pragma once

// The setup wizard's main program, run inside the GUI module: its command
// line, the template check before any window, the theme, the window and the
// event loop.

namespace wizard {

inline constexpr const char* BOOTSTRAP_ERROR_CAPTION = "Setup wizard bootstrap error";

// argv[0] is the wizard's own path, then its options. Returns the exit status.
int run_setup_wizard(int argc, char** argv);

}  // namespace wizard
