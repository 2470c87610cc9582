// A lock a running program holds on a file of its own, so that another copy
// of the program can tell a file whose writer still runs from one its writer
// left behind (the power went, the process was killed).
#pragma once

#include <QString>

#include <memory>

namespace platform {

class InstanceLock {
  public:
    // Create: makes `path` new (never through a link; nothing may be there).
    // TakeOver: opens the lock file a program left behind (never through a
    // link), when no running program holds it. Either way holds a lock on it
    // until this object goes, when the file is removed too. Check held() for
    // whether it worked.
    enum class Mode { Create, TakeOver };
    explicit InstanceLock(const QString& path, Mode mode = Mode::Create);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    bool held() const;

    // Whether the lock file at `path` is held by a program that still runs.
    // None there counts as free; one that cannot be opened (a link) as held:
    // it is left alone.
    static bool heldByAnother(const QString& path);

  private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    QString path_;
};

} // namespace platform
