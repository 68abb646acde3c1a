#pragma once

struct CommandLine;

// keltrune --convert: converts the named files and folders without a window, as
// the window's "Start Saving" does, telling its progress on standard error.
// Returns the exit status: 0 every file converted, 1 one or more failed, 2 a
// refusal. Stopped by SIGINT, SIGTERM or SIGHUP, it stops the run and then ends
// by that signal instead of returning.
int RunConvertCommand(char* programName, const CommandLine& line);
