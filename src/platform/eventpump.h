#pragma once

// The sample record's scrambling lets the window's events run as it goes; the
// closing flag tells every piece of work that the window is gone.
namespace platform {

// One pass: runs every pending window event and returns.
void DoEvents();

// Raised when the main window closes; a new main window lowers it.
bool closing();
void setClosing(bool value);

} // namespace platform
