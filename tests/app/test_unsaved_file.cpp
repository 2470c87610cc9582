// The file that keeps refused changes at a logout: in a suite folder where
// another operator may have planted anything, and in one that takes no file.
#include "app/unsaved_changes.h"
#include "files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using tftest::contents;
using tftest::fill;

const QString kStem = "ALTERACOES NAO GRAVADAS 2009-03-05 14-02-07";

} // namespace

class TestUnsavedFile : public QObject {
    Q_OBJECT

  private slots:
    // What another operator can leave at the next minute's name: a link to the
    // database, a dangling link, a hard link, a file of their own.
    void whatIsAtTheNameIsLeftAlone_data() {
        QTest::addColumn<QString>("planted");
        QTest::newRow("link to the database") << "link";
        QTest::newRow("dangling link") << "dangling";
        QTest::newRow("hard link to the database") << "hard";
        QTest::newRow("another copy's file") << "file";
    }
    void whatIsAtTheNameIsLeftAlone() {
        QFETCH(QString, planted);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString suite = dir.path() + "/";
        QVERIFY(QDir().mkpath(suite + "dados"));
        const QString database = suite + "dados/trivanel.bd";
        const QByteArray databaseBytes("database pages that must survive");
        fill(database, databaseBytes);
        const QString name = suite + kStem + ".txt";
        if (planted == "link") QVERIFY(QFile::link(database, name));
        if (planted == "dangling") QVERIFY(QFile::link(suite + "dados/novo.bd", name));
        if (planted == "hard") QCOMPARE(::link(QFile::encodeName(database), QFile::encodeName(name)), 0);
        if (planted == "file") fill(name, "kept by another copy\r\n");
        const QByteArray before = planted == "file" ? contents(name) : QByteArray();

        const app::KeptFile kept = app::keepUnsavedFile(suite, kStem, "Tabela CONTAS\r\n", suite + "own/");

        QCOMPARE(kept.path, suite + kStem + " (2).txt");
        QCOMPARE(contents(kept.path), QByteArray("Tabela CONTAS\r\n"));
        QVERIFY2(kept.note.contains(kept.path), qPrintable(kept.note));
        QCOMPARE(contents(database), databaseBytes);
        QVERIFY(!QFile::exists(suite + "dados/novo.bd"));
        if (planted == "file") QCOMPARE(contents(name), before);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(kept.path), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0660));
    }

    // Two copies ended in the same second each keep their changes.
    void twoCopiesInOneSecondKeepTwoFiles() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString suite = dir.path() + "/";
        const app::KeptFile first = app::keepUnsavedFile(suite, kStem, "first\r\n", suite + "own/");
        const app::KeptFile second = app::keepUnsavedFile(suite, kStem, "second\r\n", suite + "own/");
        QCOMPARE(contents(first.path), QByteArray("first\r\n"));
        QCOMPARE(contents(second.path), QByteArray("second\r\n"));
    }

    // An operator added to the group who has not logged in again: the suite
    // folder takes nothing from them, and the changes go to their own folder.
    void aSuiteFolderThatTakesNoFileSendsItToTheOperatorsFolder() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString suite = dir.path() + "/suite/";
        if (::geteuid() == 0) {
            // Permissions do not hold root back: a "folder" that is a file takes nothing either.
            fill(dir.path() + "/suite", "x");
        } else {
            QVERIFY(QDir().mkpath(suite));
            QVERIFY(QFile::setPermissions(suite, QFile::ReadOwner | QFile::ExeOwner));
        }
        const QString own = dir.path() + "/proprio/";
        QVERIFY(QDir().mkpath(own));

        const app::KeptFile kept = app::keepUnsavedFile(suite, kStem, "Tabela SALDOS\r\n", own);

        QCOMPARE(kept.path, own + kStem + ".txt");
        QCOMPARE(contents(kept.path), QByteArray("Tabela SALDOS\r\n"));
        QVERIFY2(kept.note.contains(suite) && kept.note.contains(kept.path), qPrintable(kept.note));
        if (::geteuid() != 0)
            QFile::setPermissions(suite, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

QTEST_GUILESS_MAIN(TestUnsavedFile)
#include "test_unsaved_file.moc"
