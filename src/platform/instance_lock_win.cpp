// The lock of a running program on a file of its own, on Windows: the file
// is kept open with no sharing, so another copy cannot open it (instance_lock.h).
#include "instance_lock.h"

#include <windows.h>

namespace platform {

struct InstanceLock::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
};

InstanceLock::InstanceLock(const QString& path, Mode mode)
    : handle_(std::make_unique<Handle>()), path_(path) {
    // Opened with no sharing: another copy cannot open it while this one holds it.
    handle_->file = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ | GENERIC_WRITE, 0,
                                nullptr, mode == Mode::Create ? CREATE_NEW : OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

InstanceLock::~InstanceLock() {
    if (handle_->file != INVALID_HANDLE_VALUE) CloseHandle(handle_->file); // deleted on close
}

bool InstanceLock::held() const {
    return handle_->file != INVALID_HANDLE_VALUE;
}

bool InstanceLock::heldByAnother(const QString& path) {
    const HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    }
    CloseHandle(h);
    return false;
}

} // namespace platform
