#pragma once
// Words that come from below the program's own (the C library's errno texts,
// the picture decoder's findings), told in the language in force, so that a
// Slovak line has no English left in it.

#include <QString>

struct SharedState;

// `text` with every errno text of the C library in it told in the language in
// force; the rest of it as it is.
QString systemWords(const SharedState& state, const QString& text);

// What the picture decoder found ("The bitmap is truncated"), in the language
// in force; one it has no words for becomes a plain "cannot be decoded".
QString decoderWords(const SharedState& state, const QString& text);

// What QEMU said when it could not open an image, in the language in force:
// in Slovak, the C library's words it ends with, or else its own words quoted.
QString qemuWords(const SharedState& state, const QString& said);
