#pragma once

// The launcher mode of the executable: first-run check, self-check, then the
// window with its event loop.

namespace launcher {

// The exit status of the launcher mode.
int run_launcher(int argc, char** argv);

}  // namespace launcher
