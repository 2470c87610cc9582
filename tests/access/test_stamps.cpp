// The last-activity and logon stamp files, byte for byte.
#include "access/stamps.h"
#include "files.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace operator_access;

namespace {

using tftest::contents;
using tftest::fill;

// A fixed clock whose day, month and time fields all start with a zero, so the stamps' two-digit
// padding shows.
const QDateTime kClock(QDate(2009, 3, 5), QTime(14, 2, 7));

} // namespace

class TestStamps : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString folder() const { return dir->path() + "/"; }

  private slots:
    // Each test function gets a new empty folder; replacing the unique_ptr deletes the previous
    // QTemporaryDir along with its files.
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    // The stamp is two CRLF-ended lines: day, month and two-digit year joined by the date
    // separator, then hours, minutes and seconds joined by the time separator; the year-2000 row
    // shows the year as 00.
    void activityStamp_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QChar>("dateSep");
        QTest::addColumn<QChar>("timeSep");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("slash and colon")
            << kClock << QChar('/') << QChar(':') << QByteArray("05/03/09\r\n14:02:07\r\n");
        QTest::newRow("dash and dot")
            << kClock << QChar('-') << QChar('.') << QByteArray("05-03-09\r\n14.02.07\r\n");
        QTest::newRow("dot and colon")
            << kClock << QChar('.') << QChar(':') << QByteArray("05.03.09\r\n14:02:07\r\n");
        QTest::newRow("year 2000, midnight") << QDateTime(QDate(2000, 12, 31), QTime(0, 0, 0)) << QChar('/')
                                             << QChar(':') << QByteArray("31/12/00\r\n00:00:00\r\n");
        QTest::newRow("last second of the day")
            << QDateTime(QDate(2031, 1, 9), QTime(23, 59, 59)) << QChar('/') << QChar(':')
            << QByteArray("09/01/31\r\n23:59:59\r\n");
    }
    void activityStamp() {
        QFETCH(QDateTime, now);
        QFETCH(QChar, dateSep);
        QFETCH(QChar, timeSep);
        QFETCH(QByteArray, expected);
        platform::Separators separators;
        separators.date = dateSep;
        separators.time = timeSep;
        writeActivityStamp(folder(), now, separators);
        QCOMPARE(contents(folder() + "ULTATIV.DWX"), expected);
    }

    void logonStamp() {
        // The logon stamp is four CRLF lines: the name as given, the login, then the date and the
        // time as in the activity stamp; Ã is written as its single Windows-1252 byte 0xC3.
        writeLogonStamp(folder(), "BKBCAK", "JOÃO", kClock, {});
        QCOMPARE(contents(folder() + "LOGON.DWX"),
                 QByteArray("BKBCAK\r\nJO\xC3O\r\n05/03/09\r\n14:02:07\r\n"));
    }

    void namesAreCutTo60() {
        // 70 characters of login and 140 of name, both longer than the 60 that are kept.
        const QString login = QString("ABCDEFGHIJ").repeated(7);
        const std::string name(140, 'K');
        writeLogonStamp(folder(), name, login, kClock, {});
        // Splitting on LF gives five parts, the four lines plus the empty tail after the last
        // CRLF, and each line keeps its CR.
        const QList<QByteArray> lines = contents(folder() + "LOGON.DWX").split('\n');
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QByteArray(60, 'K') + "\r");
        QCOMPARE(lines[1], login.left(60).toLatin1() + "\r");
    }

    void longerOldStampsAreReplacedWhole() {
        // Ten 202-byte lines, 2020 bytes in all, so any stale tail of the old file would show
        // after the short new stamp.
        const QByteArray old = QByteArray(200, 'x').append("\r\n").repeated(10);
        fill(folder() + "ULTATIV.DWX", old);
        fill(folder() + "LOGON.DWX", old);
        // Default-constructed separators give a slash and a colon, as the expected bytes show.
        writeActivityStamp(folder(), kClock, {});
        writeLogonStamp(folder(), "AK", "A", kClock, {});
        QCOMPARE(contents(folder() + "ULTATIV.DWX"), QByteArray("05/03/09\r\n14:02:07\r\n"));
        QCOMPARE(contents(folder() + "LOGON.DWX"), QByteArray("AK\r\nA\r\n05/03/09\r\n14:02:07\r\n"));
        // No temporary file is left beside the stamps.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
                 QStringList({"LOGON.DWX", "ULTATIV.DWX"}));
    }

    // Another operator left a link or a hard link to the database at a stamp's
    // name: the stamp takes the name's place, the database keeps its bytes.
    void linksAtTheNamesLeaveTheirTargetsAlone() {
        // The database sits in a subfolder, so the final file count sees only the names at the top
        // level.
        QVERIFY(QDir().mkpath(folder() + "dados"));
        const QString database = folder() + "dados/trivanel.bd";
        fill(database, "database pages");
        QVERIFY(QFile::link(database, folder() + "ULTATIV.DWX"));
        QCOMPARE(::link(QFile::encodeName(database), QFile::encodeName(folder() + "LOGON.DWX")), 0);
        writeActivityStamp(folder(), kClock, {});
        writeLogonStamp(folder(), "AK", "A", kClock, {});
        QCOMPARE(contents(database), QByteArray("database pages"));
        QCOMPARE(contents(folder() + "ULTATIV.DWX"), QByteArray("05/03/09\r\n14:02:07\r\n"));
        // The stamp replaced the link itself instead of writing through it.
        QVERIFY(!QFileInfo(folder() + "ULTATIV.DWX").isSymLink());
        QCOMPARE(contents(folder() + "LOGON.DWX"), QByteArray("AK\r\nA\r\n05/03/09\r\n14:02:07\r\n"));
        QCOMPARE(QDir(folder()).entryList(QDir::Files).size(), 2); // no new file left behind
    }

    void missingFolderThrowsNamingTheFile() {
        const QString missing = folder() + "nao-existe/";
        // Each writer is tried on its own, so both are checked to name the full path of the file
        // they could not write.
        try {
            writeActivityStamp(missing, kClock, {});
            QFAIL("no error for a missing folder");
        } catch (const std::runtime_error& e) {
            QVERIFY2(QString::fromStdString(e.what()).contains(missing + "ULTATIV.DWX"), e.what());
        }
        try {
            writeLogonStamp(missing, "AK", "A", kClock, {});
            QFAIL("no error for a missing folder");
        } catch (const std::runtime_error& e) {
            QVERIFY2(QString::fromStdString(e.what()).contains(missing + "LOGON.DWX"), e.what());
        }
    }
};

QTEST_GUILESS_MAIN(TestStamps)
#include "test_stamps.moc"
