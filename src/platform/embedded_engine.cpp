#include "embedded_engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <cstdio>

namespace platform {

namespace {

#ifdef TF_FIREBIRD_ROOT
// Replaces `link` with a symbolic link to `target` in one step, so that a
// copy starting at the same moment never finds it missing.
bool linkTo(const QString& target, const QString& link) {
    if (QFileInfo(link).isSymLink() && QFile::symLinkTarget(link) == target) return true;
    const QString fresh = link + ".new";
    QFile::remove(fresh);
    if (!QFile::link(target, fresh)) return false;
    return std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(link).constData()) == 0;
}
#endif

} // namespace

QString embeddedEngineFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
           "/tabelas-financeiras-firebird";
}

QString shareEmbeddedEngine(const QString& folder) {
#ifdef TF_FIREBIRD_ROOT
    if (qEnvironmentVariableIsSet("FIREBIRD")) return {};
    const QString installed = QStringLiteral(TF_FIREBIRD_ROOT);
    QFile conf(installed + "/firebird.conf");
    if (!QFileInfo::exists(installed + "/plugins") || !conf.open(QIODevice::ReadOnly)) return {};
    if (!QDir().mkpath(folder)) return {};
    const QFileInfoList entries =
        QDir(installed).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName() == "firebird.conf") continue;
        if (!linkTo(entry.absoluteFilePath(), folder + "/" + entry.fileName())) return {};
    }
    // The installed settings, but for the server mode.
    QString text = QString::fromUtf8(conf.readAll());
    static const QRegularExpression serverMode("^[ \\t]*ServerMode[ \\t]*=.*$",
                                               QRegularExpression::MultilineOption);
    text.remove(serverMode);
    text += "\n# Copies of the program share the suite folder's database.\nServerMode = SuperClassic\n";
    QSaveFile own(folder + "/firebird.conf");
    if (!own.open(QIODevice::WriteOnly) || own.write(text.toUtf8()) < 0 || !own.commit()) return {};
    qputenv("FIREBIRD", QFile::encodeName(folder));
    return folder;
#else
    (void)folder;
    return {};
#endif
}

} // namespace platform
