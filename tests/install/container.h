// A Debian 12 system booted by its own systemd, for the tests of the package's
// services: a systemd-nspawn container over a debootstrap root, reached with
// nsenter (systemd is not PID 1 on the build machines, and needs not be).
//
// The root is made once per list of packages and kept in a cache folder; each
// container boots a copy of it in a folder of its own, which goes with the
// container. The container has a network of its own (a loopback only), so its
// servers' ports meet nothing of this machine's, and nothing of this machine
// changes: its users, groups, /etc, /run and /var are the container's own.
#pragma once

#include "commands.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

#include <sys/types.h>

namespace tftest {

class Container {
  public:
    Container() = default;
    ~Container();
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    // Why this machine cannot run a container; empty when it can.
    static QString cannotRun();

    // The cache folder: TF_CONTAINER_CACHE, else ~/.cache/tabelas-financeiras.
    static QString cacheFolder();

    // Makes the root this container boots: a copy, at `folder` (made here,
    // removed with the container), of a Debian 12 root with systemd and
    // `packages`, taken from the cache or made there first by debootstrap
    // from the Debian mirror apt uses. Says what failed in `log`.
    bool make(const QString& folder, const QStringList& packages, QString& log);

    // The root as this machine sees it: files put there before boot() are the container's.
    QString root() const { return root_; }

    // Boots the root and returns once the container's systemd has finished
    // starting its units (or failed to); `log` gets the container's console.
    bool boot(QString& log);

    // Runs a shell script as root inside, with a plain environment, to its end.
    Ran run(const QString& script, int boundMs = 300000) const;

    // The command line that runs a shell script inside, for a process the caller watches.
    QStringList command(const QString& script) const;

    // Reboots the container (systemctl reboot ends systemd-nspawn) and boots it again.
    bool reboot(QString& log);

    // Powers the container off, or kills it when it does not end within a bound.
    void stop();

  private:
    bool waitForInit(QString& log);

    QString root_;
    QString folder_;
    QString name_;
    std::unique_ptr<QProcess> nspawn_;
    pid_t init_ = 0; // the container's PID 1, as this machine numbers it
};

} // namespace tftest
