#pragma once

// The folder scan lets the window's events run between folders, so a close
// can end it; the closing flag tells every piece of work that the window is gone.
namespace platform {

// One pass: runs every pending window event and returns.
void DoEvents();

// Raised when the main window closes; a new main window lowers it.
bool closing();
void setClosing(bool value);

} // namespace platform
