#pragma once
// Keys of the text MSDOS.SYS of Windows 9x: "[Section]" lines, each followed by
// "Key=Value" lines, names compared without case. The binary MSDOS.SYS of DOS
// is no such text; telling the two apart is the caller's.

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

// How loosely the lines are read. Strict, as the Windows folder search has
// always read [Paths]: a section line is "[Name]" alone, and a value is all of
// the rest of its line. Lenient, as Logo= has always been read: a section line
// may have spaces inside its brackets and anything after them, and a value
// ends at a "; comment".
enum class MsdosSysReading { Strict, Lenient };

// The value of the first `key` line of the `section` sections, trimmed;
// nothing when there is none.
std::optional<QByteArray> msdosSysValue(QByteArrayView msdosSys, QByteArrayView section, QByteArrayView key,
                                        MsdosSysReading reading);
