// The suite's folder and the operator's logon name on Windows.
#include "codec.h"
#include "system.h"

#include <windows.h>

#include <cstring>

namespace platform {

QString suiteFolder() {
    QString dir = qEnvironmentVariable("TRIVANEL_DIR");
    if (dir.isEmpty()) return QStringLiteral("c:\\trivanel\\");
    if (!dir.endsWith('\\') && !dir.endsWith('/')) dir += '\\';
    return dir;
}

QString networkUserName() {
    // The suite's buffer: a name of 50 bytes or more does not fit with its
    // terminator, the call fails and the name stays empty.
    char buffer[50] = {};
    DWORD size = sizeof buffer;
    if (!GetUserNameA(buffer, &size)) return {};
    return fromCp1252(std::string_view(buffer, strnlen(buffer, sizeof buffer)));
}

} // namespace platform
