#pragma once

class Form1;

// The pointer follows the mouse: the hand over the push buttons, the default
// pointer over the frames and the window's background. An hourglass stays.
// (The file list applies the same rule in its own movement handler.)
void InstallHoverPointer(Form1& form);
