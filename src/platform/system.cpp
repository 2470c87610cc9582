/*
 * Answers the program's questions to the operating system: the suite folder, the operator's logon
 * name, error texts, the program folder and the locale's separators. The choices are kept in
 * helpers that take the raw system values: suiteFolderOf for the folder, userNameFromSystem for
 * the 50-byte rule, and windowsFolder, windowsSuiteFolderOf and windowsUserName for the Windows
 * forms. These build on every system, so system_win.cpp only hands them what the Windows calls
 * return.
 */
#include "system.h"

#include "codec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <array>
#include <cstring>
#include <vector>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace platform {

QString suiteFolderOf(const QString& variable, const QString& machineFolder, const QString& homeFolder) {
    QString dir = variable;
    // With the variable empty, no machine folder and home "/home/ana", this gives
    // "/home/ana/trivanel", and the next line makes it "/home/ana/trivanel/".
    if (dir.isEmpty()) dir = QFileInfo(machineFolder).isDir() ? machineFolder : homeFolder + "/trivanel";
    if (!dir.endsWith('/')) dir += '/';
    return dir;
}

// suiteFolder() and networkUserName() for Windows are in system_win.cpp.
#ifndef _WIN32
QString suiteFolder() {
    return suiteFolderOf(qEnvironmentVariable("TRIVANEL_DIR"), kMachineSuiteFolder, QDir::homePath());
}
#endif

QString systemErrorText(int error) {
    // Zeroed, so the Windows branch still reads an empty, terminated text if strerror_s writes
    // nothing.
    std::array<char, 256> buffer{};
#ifdef _WIN32
    strerror_s(buffer.data(), buffer.size(), error);
    return QString::fromLocal8Bit(buffer.data());
#else
    // The thread-safe form: GNU's strerror_r gives the text, in its buffer or its own.
    return QString::fromLocal8Bit(strerror_r(error, buffer.data(), buffer.size()));
#endif
}

QString suitePath(const QString& name) {
    return suiteFolder() + name;
}

QString userNameFromSystem(const QByteArray& raw) {
    // The suite asks for the name into 50 bytes, terminator included.
    if (raw.size() >= 50) return {};
    return QString::fromLocal8Bit(raw);
}

#ifndef _WIN32
QString networkUserName() {
    // The reentrant form: Qt and the embedded engine run threads of their own in this process.
    passwd entry{};
    passwd* pw = nullptr;
    // When an entry does not fit in these bytes, getpwuid_r reports ERANGE and the name comes back
    // empty.
    std::vector<char> buffer(16384);
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &pw) != 0 || !pw || !pw->pw_name)
        return {};
    return userNameFromSystem(QByteArray(pw->pw_name));
}
#endif

QString programFolder() {
    QString dir = QCoreApplication::applicationDirPath();
#ifdef _WIN32
    return windowsFolder(dir);
#else
    // The Windows branch gets its backslashes and closing separator from windowsFolder.
    if (!dir.endsWith('/')) dir += '/';
    return dir;
#endif
}

QString windowsFolder(const QString& path) {
    QString dir = path;
    // "C:/Prog/x" becomes "C:\Prog\x\".
    dir.replace('/', '\\');
    if (!dir.endsWith('\\')) dir += '\\';
    return dir;
}

QString windowsSuiteFolderOf(const QString& variable) {
    if (variable.isEmpty()) return QStringLiteral("c:\\trivanel\\");
    return windowsFolder(variable);
}

QString windowsUserName(bool ok, const char* buffer, std::size_t size) {
    if (!ok) return {};
    std::size_t length = 0;
    // Bounded by `size`, so a buffer with no zero byte stops at its end.
    while (length < size && buffer[length] != '\0')
        ++length;
    return fromCp1252(std::string_view(buffer, length));
}

Separators systemSeparators() {
    const QLocale locale = QLocale::system();
    Separators s;
    const QString date = locale.dateFormat(QLocale::ShortFormat);
    for (QChar c : date) {
        // The first mark that is not a letter, a space or a comma: "dd/MM/yyyy" gives '/',
        // "d.M.yy" gives '.'; with none, the default '/' stays.
        if (!c.isLetter() && !c.isSpace() && c != ',') {
            s.date = c;
            break;
        }
    }
    const QString time = locale.timeFormat(QLocale::ShortFormat);
    for (QChar c : time) {
        if (!c.isLetter() && !c.isSpace()) {
            s.time = c;
            break;
        }
    }
    const QString dec = locale.decimalPoint();
    if (!dec.isEmpty()) s.decimal = dec.front();
    const QString group = locale.groupSeparator();
    if (!group.isEmpty()) s.group = group.front();
    // Typed amounts need two different marks: when both are ',', the group becomes '.'; any other
    // clash makes it ','.
    if (s.group == s.decimal) s.group = s.decimal == ',' ? QChar('.') : QChar(',');
    return s;
}

} // namespace platform
