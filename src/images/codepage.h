#pragma once
// The DOS code page of a Windows 9x disk's 8.3 names. Long names are Unicode,
// but a short name is bytes, which Windows reads in the OEM code page of the
// language it was installed in: 852 for Slovak (and Czech, Polish, Hungarian),
// 850 for Western Europe, 437 for US English. Listing, reading and writing
// use the same one, or a folder with an accented 8.3 name could be listed
// but not written into.

#include <QByteArray>
#include <QString>

namespace oem {

// A disk that names none is US English, as Windows 95 setup leaves it.
constexpr int DefaultCodePage = 437;

// Whether decode() has a table for it.
bool known(int codePage);

// Bytes of an 8.3 name as Unicode; an unknown code page is read as the default.
QString decode(const QByteArray& bytes, int codePage);

// The code page C:\CONFIG.SYS's COUNTRY= line selects (Windows 9x setup writes
// "country=421,852,C:\WINDOWS\COMMAND\country.sys" for Slovak); the default
// without one, or for a code page without a table here.
int codePageOfConfigSys(const QByteArray& configSys);

}  // namespace oem
