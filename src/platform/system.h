// The operating-system services the program uses, mapped to this platform.
#pragma once

#include <QString>

#include <cstddef>

namespace platform {

// The suite's fixed folder, with a trailing separator: TRIVANEL_DIR when set,
// otherwise the machine-wide /var/lib/trivanel/ when that folder exists (the
// Debian package makes it), otherwise $HOME/trivanel/.
// On Windows: TRIVANEL_DIR when set, otherwise the suite's c:\trivanel\.
QString suiteFolder();

// The package's machine-wide suite folder, which every operator of the group
// can write: "/var/lib/trivanel/". Not on Windows.
inline const QString kMachineSuiteFolder = QStringLiteral("/var/lib/trivanel/");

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

// The system's text for an error number (errno), in its own language.
QString systemErrorText(int error);

// Applies the 50-byte rule to a name as the system gives it.
QString userNameFromSystem(const QByteArray& raw);

// The program's own folder with its trailing separator (a backslash on Windows).
QString programFolder();

// The Windows forms of the above, built on every system so that they can be
// checked anywhere.
// A folder as Windows writes it: backslashes, one of them at the end.
QString windowsFolder(const QString& path);
// The suite folder for a TRIVANEL_DIR value (empty when unset): c:\trivanel\ by default.
QString windowsSuiteFolderOf(const QString& variable);
// The name GetUserNameA left in its buffer of `size` bytes: Windows-1252 up to
// the first zero byte; empty when the call failed (`ok` false).
QString windowsUserName(bool ok, const char* buffer, std::size_t size);

// The workstation's date and time separators.
struct Separators {
    QChar date = '/';
    QChar time = ':';
    QChar decimal = ',';
    // Groups the thousands of a typed amount ("1.234,56"); amounts are shown without it.
    QChar group = '.';
};
Separators systemSeparators();

} // namespace platform
