// The suite's folder and the operator's logon name on Windows.
#include "system.h"

#include <windows.h>

namespace platform {

QString suiteFolder() {
    return windowsSuiteFolderOf(qEnvironmentVariable("TRIVANEL_DIR"));
}

QString networkUserName() {
    // The suite's buffer: a name of 50 bytes or more does not fit with its
    // terminator, the call fails and the name stays empty.
    char buffer[50] = {};
    DWORD size = sizeof buffer;
    const bool ok = GetUserNameA(buffer, &size) != 0;
    return windowsUserName(ok, buffer, sizeof buffer);
}

} // namespace platform
