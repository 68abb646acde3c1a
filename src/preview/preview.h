#pragma once

class Form1;

// Wires the preview subsystem into the window: the effect sliders, the hover
// pointer and the preview button.
void ConnectPreviewControls(Form1& form);
