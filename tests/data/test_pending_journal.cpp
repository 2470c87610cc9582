// The journal of the changes that wait for the server: written the moment a
// change waits, in the operator's own folder, taken back by the next run and
// stored once; every value as typed, byte for byte.
#include "data/data_module.h"
#include "data/pending_journal.h"
#include "fbtest.h"
#include "platform/codec.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using data::Dataset;
using data::PendingJournal;
using tftest::Module;

namespace {

const QString kFixture =
    "insert into CONTAS (CODIGOCTA, TIPOCONTA, NOMEBCO, NUMCONTA, TITULARCTA) values (4, 'Banco', 'Banco "
    "Alfa', '4521-0', 'Farmácia Alfa')";
const QString kAccounts = "select CODIGOCTA, NOMEBCO, TITULARCTA from CONTAS order by CODIGOCTA";

// The journals in `folder`, by name.
QStringList journals(const QString& folder) {
    return QDir(folder).entryList({"ALTERACOES EM ESPERA *.txt"}, QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

class TestPendingJournal : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    int n = 0;

    QString database() {
        const QString path = tftest::freshDatabase(dir.path(), QString("j%1.fdb").arg(++n));
        fb::Connection con(tftest::client(), tftest::params(path));
        tftest::runScript(con, kFixture);
        return path;
    }
    QString folder() {
        const QString f = dir.path() + QString("/own%1/").arg(n);
        QDir().mkpath(f);
        return f;
    }

  private slots:
    // Every kind of value a column holds comes back exactly from the journal's text.
    void valuesComeBackExactly() {
        data::Change c{data::Change::Update, 7, {}, {}, {}};
        c.oldValues = {4,
                       QString("a|b%c=d\r\n\tfim"),
                       QVariant(),
                       QString(),
                       qint64(-123456),
                       QDate(2009, 3, 5),
                       QTime(14, 2, 7, 5)};
        c.newValues = {4,         QString("Farmácia € ß «x»"), QString(""), QVariant(),
                       qint64(1), QDate(1999, 12, 31),         QVariant()};
        c.typed = {{1, "Farmácia € ß «x»"}, {4, "0,01"}};
        c.position = 3;
        const QByteArray text = PendingJournal::text({}, {{"CONTAS", c}});
        const QVector<data::JournalEntry> back = PendingJournal::entriesOf(text);
        QCOMPARE(back.size(), 1);
        QCOMPARE(back[0].dataset, QString("CONTAS"));
        QCOMPARE(back[0].change.kind, c.kind);
        QCOMPARE(back[0].change.position, 3);
        QCOMPARE(back[0].change.typed, c.typed);
        for (const auto& [got, want] : {std::pair{back[0].change.oldValues, c.oldValues},
                                        std::pair{back[0].change.newValues, c.newValues}}) {
            QCOMPARE(got.size(), want.size());
            for (int i = 0; i < want.size(); ++i) {
                QCOMPARE(got[i].isValid(), want[i].isValid());
                QCOMPARE(got[i].typeId(), want[i].typeId());
                QCOMPARE(got[i], want[i]);
            }
        }
        // A line cut short (the disk filled up) is skipped, the others are read.
        QCOMPARE(PendingJournal::entriesOf(text.left(text.lastIndexOf("#digitado"))).size(), 0);
    }

    // A change whose row another workstation holds is journalled at once; the
    // process goes without a word (its journal stays), and the next run takes
    // it back and stores it once, with the bytes the operator typed.
    void aWaitingChangeOutlivesItsRunAndIsStoredOnce() {
        const QString path = database();
        const QString own = folder();
        const QString typed = "Farmácia | 100% = Beta";
        {
            fb::Connection other(tftest::client(), tftest::params(path));
            fb::Transaction held = other.begin();
            held.execute("update CONTAS set NOMEBCO = NOMEBCO where CODIGOCTA = 4");
            Module first(path);
            first.dm.connection.setLockTimeout(1);
            PendingJournal journal(own, {&first.dm.accounts});
            first.dm.accounts.open();
            QVERIFY(first.dm.accounts.findKey({"4521-0"}));
            first.dm.accounts.edit();
            first.dm.accounts.setValue("TITULARCTA", typed);
            QVERIFY(!tftest::errorOf([&] { first.dm.accounts.post(); }).isEmpty());
            QCOMPARE(first.dm.accounts.pending().size(), 1);
            QCOMPARE(journal.waiting(), 1);
            QCOMPARE(journals(own).size(), 1);
            const QString file = own + journals(own)[0];
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            QVERIFY(bytes.contains(platform::toCp1252("Tabela CONTAS, alteração não gravada")->c_str()));
            QCOMPARE(QFile::permissions(file) & (QFile::ReadOther | QFile::WriteOther), QFile::Permissions());
            // While its program runs, nobody else takes it.
            QVERIFY(PendingJournal::leftBehind(own).isEmpty());
            held.rollback();
        } // the run ends without storing it
        QCOMPARE(journals(own).size(), 1);
        QCOMPARE(tftest::serverRows(path, kAccounts), QStringList{"4|Banco Alfa|Farmácia Alfa"});

        Module next(path);
        PendingJournal journal(own, {&next.dm.accounts});
        next.dm.accounts.open();
        const QVector<data::LeftJournal> left = PendingJournal::leftBehind(own);
        QCOMPARE(left.size(), 1);
        QVERIFY(left[0].report.contains(typed));
        QVERIFY(journal.adopt(left[0]));
        QCOMPARE(next.dm.accounts.pending().size(), 1);
        QVERIFY(next.dm.accounts.findKey({"4521-0"}));
        QCOMPARE(data::displayText(next.dm.accounts, "TITULARCTA"), typed);
        QVERIFY(next.dm.accounts.save().complete());
        QCOMPARE(tftest::serverRows(path, kAccounts), QStringList{"4|Banco Alfa|" + typed});
        QCOMPARE(journals(own), QStringList()); // nothing waits: no journal
        // Taken once: the same journal offered again has nothing left.
        QVERIFY(!journal.adopt(left[0]));
    }

    // The new row of a run that ended between the server's yes and the
    // journal's next write is already there: taken back, it is not stored
    // again under another number.
    void aNewRowAlreadyStoredIsNotStoredTwice() {
        const QString path = database();
        const QString own = folder();
        data::Change insert{data::Change::Insert, 1, {}, {}, {}};
        {
            Module first(path);
            first.dm.accounts.open();
            first.dm.accounts.insert();
            first.dm.accounts.setValue("TIPOCONTA", "Caixa");
            first.dm.accounts.setValue("NUMCONTA", "77");
            first.dm.accounts.setValue("TITULARCTA", "Caixa nova");
            first.dm.accounts.post();
            QVERIFY(first.dm.accounts.findKey({"77"}));
            insert.newValues.clear();
            for (int i = 0; i < first.dm.accounts.shape().columns.size(); ++i)
                insert.newValues << first.dm.accounts.valueAt(first.dm.accounts.currentRow(), i);
            // What the journal still held when the process went.
            QFile f(own + "ALTERACOES EM ESPERA 2009-03-05 14-02-07 1.txt");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(PendingJournal::text({&first.dm.accounts}, {{"Contas", insert}}));
        }
        const QStringList before = tftest::serverRows(path, kAccounts);
        QCOMPARE(before.size(), 2);
        Module next(path);
        PendingJournal journal(own, {&next.dm.accounts});
        next.dm.accounts.open();
        const QVector<data::LeftJournal> left = PendingJournal::leftBehind(own);
        QCOMPARE(left.size(), 1);
        QVERIFY(journal.adopt(left[0]));
        const data::SaveResult saved = next.dm.accounts.save();
        QVERIFY(saved.complete());
        QCOMPARE(tftest::serverRows(path, kAccounts), before);
        QCOMPARE(journals(own), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestPendingJournal)
#include "test_pending_journal.moc"
