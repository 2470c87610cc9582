#include "container.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace tftest {

namespace {

// The container's environment: nothing of the test's (sanitizer options, Qt
// platform, the test server's port) reaches what runs inside.
const QStringList kPlainEnvironment{"env", "-i", "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8",
                                    "HOME=/root"};

// The Debian mirror apt uses here for bookworm; Debian's own when none is set.
QString debianMirror() {
    const Ran targets = run("apt-get", {"indextargets", "--format", "$(CODENAME) $(REPO_URI)"});
    for (const QString& line : targets.output.split('\n')) {
        const QStringList parts = line.split(' ');
        if (parts.size() == 2 && parts[0] == "bookworm") return parts[1];
    }
    return "http://deb.debian.org/debian/";
}

// A root of Debian 12 with systemd and `packages`, made by debootstrap once
// per list and kept under the cache folder; concurrent tests wait for the
// one that makes it. Empty when it could not be made (`log` says why).
QString cachedRoot(const QStringList& packages, QString& log) {
    const QString mirror = debianMirror();
    QStringList include = QStringList{"systemd", "systemd-sysv", "dbus"} + packages;
    include.sort();
    include.removeDuplicates();
    // The recipe's version, the mirror and the packages name the root.
    const QByteArray recipe = "1\n" + mirror.toUtf8() + "\n" + include.join(',').toUtf8();
    const QString key = QCryptographicHash::hash(recipe, QCryptographicHash::Sha1).toHex().left(12);
    const QString cache = Container::cacheFolder();
    if (!QDir().mkpath(cache)) {
        log = "cannot make the cache folder " + cache;
        return {};
    }
    const QString base = cache + "/bookworm-" + key;
    QLockFile lock(base + ".lock");
    lock.setStaleLockTime(0); // held for as long as its maker lives
    if (!lock.tryLock(45 * 60 * 1000)) {
        log = "another test has been making " + base + " for 45 minutes";
        return {};
    }
    if (QFileInfo::exists(base + "/etc/os-release")) return base;
    const QString made = base + ".novo";
    run("rm", {"-rf", "--one-file-system", made});
    const Ran strapped =
        run("debootstrap", {"--variant=minbase", "--include=" + include.join(','), "bookworm", made, mirror},
            {}, 40 * 60 * 1000);
    if (strapped.exitCode != 0) {
        log = "debootstrap failed:\n" + strapped.output.right(6000);
        return {};
    }
    // What an installed system has and debootstrap leaves out; the packages
    // downloaded are not kept.
    QFile hosts(made + "/etc/hosts");
    QFile hostname(made + "/etc/hostname");
    if (!hosts.open(QIODevice::WriteOnly) || !hostname.open(QIODevice::WriteOnly)) {
        log = "cannot write " + hosts.fileName();
        return {};
    }
    hosts.write("127.0.0.1\tlocalhost\n127.0.1.1\tfarmacia\n::1\tlocalhost ip6-localhost ip6-loopback\n");
    hostname.write("farmacia\n");
    hosts.close();
    hostname.close();
    for (const QFileInfo& deb : QDir(made + "/var/cache/apt/archives").entryInfoList({"*.deb"}, QDir::Files))
        QFile::remove(deb.filePath());
    if (!QDir().rename(made, base)) {
        log = "cannot rename " + made;
        return {};
    }
    return base;
}

} // namespace

Container::~Container() {
    stop();
    if (!folder_.isEmpty()) tftest::run("rm", {"-rf", "--one-file-system", folder_});
}

QString Container::cannotRun() {
    if (::geteuid() != 0) return "it needs root (the test command runs under sudo)";
    for (const char* tool : {"systemd-nspawn", "debootstrap", "nsenter", "unshare"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return QString("%1 is missing (scripts/install-deps.sh installs it)").arg(tool);
    const Ran probe = tftest::run(
        "unshare", {"--mount", "--pid", "--fork", "--uts", "--ipc", "--net", "--mount-proc", "true"});
    if (probe.exitCode != 0)
        return "the namespaces a container needs are refused here: " + probe.output.trimmed();
    return {};
}

QString Container::cacheFolder() {
    const QString named = qEnvironmentVariable("TF_CONTAINER_CACHE");
    return named.isEmpty() ? QDir::homePath() + "/.cache/tabelas-financeiras" : named;
}

bool Container::make(const QString& folder, const QStringList& packages, QString& log) {
    const QString base = cachedRoot(packages, log);
    if (base.isEmpty()) return false;
    folder_ = folder;
    if (!QDir().mkpath(folder)) {
        log = "cannot make " + folder;
        return false;
    }
    root_ = folder + "/raiz";
    const Ran copied = tftest::run("cp", {"-a", "--reflink=auto", base, root_});
    log = copied.output;
    return copied.exitCode == 0;
}

bool Container::boot(QString& log) {
    static int boots = 0;
    name_ = QString("tf-%1-%2").arg(::getpid()).arg(++boots);
    nspawn_ = std::make_unique<QProcess>();
    nspawn_->setProcessChannelMode(QProcess::MergedChannels);
    // A test killed by its time-out takes its container with it: systemd-nspawn
    // powers the container off on SIGTERM.
    nspawn_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    nspawn_->start("systemd-nspawn",
                   {"--boot", "--directory=" + root_, "--machine=" + name_, "--register=no", "--keep-unit",
                    "--private-network", "--console=pipe", "--link-journal=no", "--quiet"});
    if (!nspawn_->waitForStarted(60000)) {
        log = "systemd-nspawn: " + nspawn_->errorString();
        return false;
    }
    if (!waitForInit(log)) return false;
    // Until every unit of the boot has started or failed; asked again while
    // the container's systemd does not answer yet ("offline", or no bus).
    QDeadlineTimer deadline(600000);
    Ran state;
    const auto booted = [&] { return state.output.contains("running") || state.output.contains("degraded"); };
    do {
        state = run("systemctl is-system-running --wait", 600000);
    } while (!booted() && !deadline.hasExpired() && !nspawn_->waitForFinished(200));
    log = state.output;
    if (!booted()) {
        log += QString::fromUtf8(nspawn_->readAll());
        return false;
    }
    if (state.output.contains("degraded")) log += run("systemctl --failed --no-pager").output;
    return true;
}

bool Container::waitForInit(QString& log) {
    // The container's systemd is systemd-nspawn's child, PID 1 in its own namespace.
    const QString tasks = QString("/proc/%1/task").arg(nspawn_->processId());
    QDeadlineTimer deadline(180000);
    while (!deadline.hasExpired()) {
        for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks + "/" + task + "/children");
            if (!children.open(QIODevice::ReadOnly)) continue;
            for (const QByteArray& child : children.readAll().split(' ')) {
                QFile status("/proc/" + QString::fromLatin1(child.trimmed()) + "/status");
                if (child.trimmed().isEmpty() || !status.open(QIODevice::ReadOnly)) continue;
                static const QRegularExpression nspid("^NSpid:\\s+(\\d+)\\s+1$",
                                                      QRegularExpression::MultilineOption);
                const QString text = QString::fromLatin1(status.readAll());
                const QRegularExpressionMatch m = nspid.match(text);
                // PID 1 once it is systemd, not the container's first process still setting up.
                if (m.hasMatch() && text.startsWith("Name:\tsystemd\n")) {
                    init_ = pid_t(m.captured(1).toInt());
                    return true;
                }
            }
        }
        if (nspawn_->waitForFinished(100)) break; // the pause ends early if the container ends
    }
    log = "the container's systemd did not start:\n" + QString::fromUtf8(nspawn_->readAll());
    return false;
}

QStringList Container::command(const QString& script) const {
    return QStringList{"--target", QString::number(init_), "--all", "--root", "--wd", "--"} +
           kPlainEnvironment + QStringList{"sh", "-c", script};
}

Ran Container::run(const QString& script, int boundMs) const {
    return tftest::run("nsenter", command(script), {}, boundMs);
}

bool Container::reboot(QString& log) {
    run("systemctl reboot", 120000);
    if (!nspawn_->waitForFinished(300000)) {
        log = "the container did not end its reboot within 5 minutes";
        return false;
    }
    init_ = 0;
    return boot(log);
}

void Container::stop() {
    if (!nspawn_ || nspawn_->state() == QProcess::NotRunning) return;
    run("systemctl poweroff --no-block", 120000);
    if (!nspawn_->waitForFinished(180000)) {
        // Killing the container's PID 1 ends every process of its namespace.
        if (init_ > 0) ::kill(init_, SIGKILL);
        if (!nspawn_->waitForFinished(60000)) {
            nspawn_->kill();
            nspawn_->waitForFinished(30000);
        }
    }
    init_ = 0;
}

} // namespace tftest
