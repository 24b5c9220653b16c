#pragma once

// The mouse wheel changes a spin box, a combo box or a slider only while it
// has the keyboard focus. A technician scrolling a long form moves the
// pointer over such fields all the time; without this the value under the
// pointer changes silently and is saved with the form. Over an unfocused one
// the wheel scrolls the form (the nearest scroll area) instead.

namespace gui {

// Installs the rule for every widget of the application, once; later calls
// do nothing. Needs the application object.
void install_wheel_guard();

}  // namespace gui
