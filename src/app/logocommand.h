#pragma once
// The logo operations for scripts and emulator front-ends: no windows and no
// display, the same file services and the same safe road as the windows, and
// messages on standard error in the language of the locale.

#include <cstdio>

struct CommandLine;

// Runs --install, --remove or --list (what --list finds goes to `out`). The
// exit status: 0 done, 1 failed (each failure told on `messages` with its DOS
// number and reason).
int runLogoCommand(const CommandLine& line, FILE* messages, FILE* out = stdout);
