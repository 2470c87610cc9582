// The lock of a running program on a file of its own, with flock (instance_lock.h).
#include "instance_lock.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

struct InstanceLock::Handle {
    int fd = -1;
};

InstanceLock::InstanceLock(const QString& path, Mode mode)
    : handle_(std::make_unique<Handle>()), path_(path) {
    const QByteArray name = QFile::encodeName(path);
    const int flags = mode == Mode::Create ? O_RDWR | O_CREAT | O_EXCL : O_RDONLY | O_NONBLOCK;
    const int fd = ::open(name.constData(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        if (mode == Mode::Create) ::unlink(name.constData());
        return;
    }
    handle_->fd = fd;
}

InstanceLock::~InstanceLock() {
    if (handle_->fd < 0) return;
    // Removed while still held: a copy that looks now finds nothing to take.
    ::unlink(QFile::encodeName(path_).constData());
    ::close(handle_->fd);
}

bool InstanceLock::held() const {
    return handle_->fd >= 0;
}

bool InstanceLock::heldByAnother(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno != ENOENT; // none there: nobody holds it; a link is left alone
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd); // lets go of the lock taken just now, if it was taken
    return !free;
}

} // namespace platform
