#pragma once
#include <QString>

class Form1;

// Captions that show the effect sliders' values.
QString SpeedCaption(int value);   // "Speed: -3"
QString PitchCaption(int value);   // "Pitch: 40"
QString VolumeCaption(int value);  // "Volume Level = 100"

// Connects the speed, pitch and volume sliders: every change and every mouse
// click on a slider stores its value and updates its caption; the volume
// slider's changes also reach the preview player at once.
void ConnectEffectControls(Form1& form);
