// The operating-system services the program uses, mapped to this platform.
#pragma once

#include <QString>

namespace platform {

// The suite's fixed folder, with a trailing separator: TRIVANEL_DIR when set,
// otherwise the machine-wide /var/lib/trivanel/ when that folder exists (the
// Debian package makes it), otherwise $HOME/trivanel/.
// On Windows: TRIVANEL_DIR when set, otherwise the suite's c:\trivanel\.
QString suiteFolder();

// The choice suiteFolder() makes, for a TRIVANEL_DIR value (empty when unset),
// a machine-wide folder and a home folder.
QString suiteFolderOf(const QString& variable, const QString& machineFolder, const QString& homeFolder);

// A fixed file of the suite ("CaminhoGDS.txt", "LOGON.DWX", ...) inside the suite folder.
QString suitePath(const QString& name);

// The logon name of the effective user; empty when it has 50 bytes or more,
// as the suite's 50-byte buffer gives it, or when it cannot be read.
// On Windows the name comes from GetUserNameA into that buffer, as
// Windows-1252 bytes.
QString networkUserName();

// Applies the 50-byte rule to a name as the system gives it.
QString userNameFromSystem(const QByteArray& raw);

// The program's own folder with its trailing separator.
QString programFolder();

// The workstation's date and time separators.
struct Separators {
    QChar date = '/';
    QChar time = ':';
    QChar decimal = ',';
};
Separators systemSeparators();

} // namespace platform
