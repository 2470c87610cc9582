// Reading and planting real files in a test's temporary folder.
#pragma once

#include "platform/trusted_path.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTest>

namespace tftest {

// The file's bytes; "<unreadable>" when it cannot be opened.
inline QByteArray contents(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
    return f.readAll();
}

// Makes `bytes` the whole file; a failure fails the running test.
inline void fill(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// A folder for files the program must trust (a client library, the
// administrator's database pair): every folder on the way to it may be
// changed by nobody but root and the user, wherever the build folder lies
// (under /tmp, say). The user's home folder where it qualifies, else beside
// the test program.
inline QString trustedParent() {
#ifndef _WIN32
    if (platform::whoElseCanChange(QDir::homePath()).isEmpty()) return QDir::homePath();
#endif
    return QCoreApplication::applicationDirPath();
}

} // namespace tftest
