#pragma once
#include <QString>

// What does the stretching when a file is saved: SoX (fast), Rubber Band's
// finer engine, or that engine keeping a voice's formants (for singing and
// speech; it makes instruments worse, so it is never the default).
enum class SoundEngine { Fast, Finer, Voice };

// The engine's text as the settings store and the command line spell it:
// "fast", "finer", "voice".
QString SoundEngineText(SoundEngine engine);
// The engine a text names; any other text reads as fast.
SoundEngine SoundEngineFromText(const QString& text);
