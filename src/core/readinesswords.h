#pragma once
// Why Windows 95 will not show a picture, in the language in force: the words
// of the preview's band and of the command line's --check.

#include <QString>

#include "picture/readiness.h"

struct SharedState;

// Empty when Windows will show the picture. logoOff is C:\MSDOS.SYS's Logo=0,
// which hides every start-up logo.
QString readinessWords(const SharedState& state, const logo::Readiness& readiness, bool logoOff);

// While a ready copy is being made: how far it has got.
QString makingReadyWords(const SharedState& state, int percent);
