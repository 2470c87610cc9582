// Eight workstations adding, changing and deleting payment conditions, accounts
// and balances on one database of the test server at the same time. Each
// workstation is a process of its own running the data module as the program
// does; afterwards every row a workstation was told was saved is on the server
// exactly once, under the number it was told, and no other row is there.
//
// The same program is the worker: started with TF_LOAD_WORKER set, main() runs
// one workstation instead of the tests.
#include "data/data_module.h"
#include "fbtest.h"
#include "platform/codec.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QtTest>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kWorkers = 8;
constexpr qint64 kRunMs = 10000;
// Time for every worker to start and connect before they all begin at once.
constexpr qint64 kStartDelayMs = 3000;

// The worker's settings, from its environment.
const char* const kWorkerVar = "TF_LOAD_WORKER";     // its number, 1 to kWorkers
const char* const kDatabaseVar = "TF_LOAD_DATABASE"; // what the connection opens
const char* const kReportVar = "TF_LOAD_REPORT";     // the file it writes its report to
const char* const kStartVar = "TF_LOAD_START";       // when to begin, ms since the epoch

// One table as a workstation edits it. Every row it adds carries a text of its
// own (the tag) in a column that no workstation changes afterwards, so the row
// can be told apart on the server whatever number it ends up with.
struct Table {
    QString name;
    data::Dataset& ds;
    QString keyColumn;
    QString tagColumn;
    std::function<QString(int worker, int n)> tag;
    // Fills the other columns of a new row, and changes them on an existing row.
    std::function<void(data::Dataset&, QRandomGenerator&, int n)> fill;

    QMap<QString, qint64> saved; // tag -> number of the rows this workstation added and did not delete
    int added = 0, changed = 0, deleted = 0, renumbered = 0, rejected = 0;
};

std::vector<Table> tablesOf(data::DataModule& dm) {
    std::vector<Table> t;
    t.push_back({"FormasPG",
                 dm.paymentConditions,
                 "CODIGOFP",
                 "DESCRICAO",
                 [](int w, int n) { return QString("Condição à vista €%1-%2").arg(w).arg(n); },
                 [](data::Dataset& ds, QRandomGenerator& rng, int n) {
                     ds.setText("TIPO", QString("Cartão %1").arg(n));
                     ds.setText("QDEPARCELAS", QString::number(rng.bounded(1, 13)));
                     ds.setText("TAXA1", QString("%1,%2").arg(rng.bounded(100)).arg(rng.bounded(100)));
                 },
                 {}});
    t.push_back({"Contas",
                 dm.accounts,
                 "CODIGOCTA",
                 "TITULARCTA",
                 [](int w, int n) { return QString("Titular João Conceição w%1-%2").arg(w).arg(n); },
                 [](data::Dataset& ds, QRandomGenerator& rng, int n) {
                     ds.setText("NOMEBCO", QString("Banco %1").arg(n));
                     ds.setText("NUMCONTA", QString::number(rng.bounded(100000)));
                     ds.setText("LIMITECREDITO", QString("%1,50").arg(rng.bounded(100000)));
                 },
                 {}});
    t.push_back({"Saldos",
                 dm.balances,
                 "CODIGOSALDO",
                 "CODCONTA",
                 [](int w, int n) { return QString("Sç%1-%2").arg(w).arg(n); },
                 [](data::Dataset& ds, QRandomGenerator& rng, int) {
                     ds.setText("DATA", QString("%1/%2/09").arg(rng.bounded(1, 29)).arg(rng.bounded(1, 13)));
                     ds.setText("SALDOINICIAL",
                                QString("-%1,%2").arg(rng.bounded(10000)).arg(rng.bounded(10, 100)));
                 },
                 {}});
    return t;
}

int rowWithTag(const data::Dataset& ds, int tagCol, const QString& tag) {
    for (int r = 0; r < ds.recordCount(); ++r)
        if (ds.valueAt(r, tagCol).toString() == tag) return r;
    return -1;
}

// Runs one operation of the operator. A send the server rejected leaves the
// change pending and raises on the re-read: the workstation takes it as not
// saved and discards it by closing and opening the dataset, as closing the
// section does. Any other error ends the worker.
bool attempt(Table& t, const std::function<void()>& op) {
    try {
        op();
        return true;
    } catch (const std::exception& e) {
        const auto* refused = dynamic_cast<const data::SaveRefused*>(&e);
        if (t.ds.pending().isEmpty() || !refused || !refused->result().refusedDeletions().isEmpty()) throw;
        ++t.rejected;
        t.ds.close();
        t.ds.open();
        return false;
    }
}

void work(Table& t, QRandomGenerator& rng, int worker, int& n) {
    data::Dataset& ds = t.ds;
    const int tagCol = ds.fieldIndex(t.tagColumn);
    const int keyCol = ds.fieldIndex(t.keyColumn);
    const int action = rng.bounded(10);
    if (action < 5) {
        const QString tag = t.tag(worker, ++n);
        qint64 numbered = 0;
        const bool ok = attempt(t, [&] {
            ds.insert(data::Dataset::Place::AtEnd);
            numbered = ds.value(t.keyColumn).toLongLong();
            ds.setText(t.tagColumn, tag);
            t.fill(ds, rng, n);
            QThread::msleep(rng.bounded(15)); // the operator types: others may take the number meanwhile
            ds.post();
        });
        if (!ok) return;
        const int row = rowWithTag(ds, tagCol, tag);
        if (row < 0)
            throw std::runtime_error("a saved row is missing after the re-read: " + tag.toStdString());
        const qint64 key = ds.valueAt(row, keyCol).toLongLong();
        t.saved.insert(tag, key);
        ++t.added;
        if (key != numbered) ++t.renumbered;
    } else if (action < 8) {
        if (ds.recordCount() == 0) return;
        ds.moveTo(rng.bounded(ds.recordCount())); // any workstation's row
        ++n;
        if (attempt(t, [&] {
                ds.edit();
                t.fill(ds, rng, n);
                ds.post();
            }))
            ++t.changed;
    } else {
        if (t.saved.isEmpty()) return;
        const QString tag = t.saved.keys().at(rng.bounded(int(t.saved.size())));
        const int row = rowWithTag(ds, tagCol, tag);
        if (row < 0)
            throw std::runtime_error("an own row is missing after the re-read: " + tag.toStdString());
        ds.moveTo(row);
        if (attempt(t, [&] { ds.remove(); })) {
            t.saved.remove(tag);
            ++t.deleted;
        }
    }
}

// One workstation. Its report: a line of counts per table, then one line per
// row it was told was saved and did not delete.
int runWorker() {
    const int worker = qEnvironmentVariableIntValue(kWorkerVar);
    try {
        data::DataModule dm;
        dm.connection.setParam("DataBase", qEnvironmentVariable(kDatabaseVar));
        dm.connection.libraryFile = [](const QString&) { return tftest::clientLibrary(); };
        dm.setSeparators({'/', ':', ','});
        std::vector<Table> tables = tablesOf(dm);
        for (Table& t : tables)
            t.ds.open();

        const qint64 start = qEnvironmentVariable(kStartVar).toLongLong();
        while (QDateTime::currentMSecsSinceEpoch() < start)
            QThread::msleep(5);
        QRandomGenerator rng(quint32(worker) * 7919u);
        int n = 0;
        while (QDateTime::currentMSecsSinceEpoch() < start + kRunMs)
            work(tables[rng.bounded(int(tables.size()))], rng, worker, n);

        QFile file(qEnvironmentVariable(kReportVar));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot write the report");
        QTextStream out(&file);
        out.setEncoding(QStringConverter::Utf8);
        for (const Table& t : tables)
            out << "counts\t" << t.name << '\t' << t.added << '\t' << t.changed << '\t' << t.deleted << '\t'
                << t.renumbered << '\t' << t.rejected << '\n';
        for (const Table& t : tables)
            for (auto it = t.saved.begin(); it != t.saved.end(); ++it)
                out << "row\t" << t.name << '\t' << it.value() << '\t' << it.key() << '\n';
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "workstation %d: %s\n", worker, data::errorText(e).toUtf8().constData());
        return 1;
    }
}

struct TableOnServer {
    const char* name;
    const char* select; // number and tag of every row
};
const std::array<TableOnServer, 3> kTables = {{{"FormasPG", "select CODIGOFP, DESCRICAO from FORMASPG"},
                                               {"Contas", "select CODIGOCTA, TITULARCTA from CONTAS"},
                                               {"Saldos", "select CODIGOSALDO, CODCONTA from SALDOS"}}};

} // namespace

class TestLoad : public QObject {
    Q_OBJECT

  private slots:
    void workstationsEditingAtOnceLoseNothing() {
        TF_REQUIRE_SERVER();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString database = tftest::serverPrefix() + tftest::freshDatabase(dir.path(), "load.fdb");
        const qint64 start = QDateTime::currentMSecsSinceEpoch() + kStartDelayMs;

        std::vector<std::unique_ptr<QProcess>> workers;
        for (int w = 1; w <= kWorkers; ++w) {
            auto p = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(kWorkerVar, QString::number(w));
            env.insert(kDatabaseVar, database);
            env.insert(kReportVar, dir.filePath(QString("report%1.txt").arg(w)));
            env.insert(kStartVar, QString::number(start));
            p->setProcessEnvironment(env);
            p->setProcessChannelMode(QProcess::MergedChannels);
            p->start(QCoreApplication::applicationFilePath(), {});
            QVERIFY2(p->waitForStarted(), qPrintable(p->errorString()));
            workers.push_back(std::move(p));
        }
        for (std::size_t i = 0; i < workers.size(); ++i) {
            QProcess& p = *workers[i];
            QVERIFY2(p.waitForFinished(int(kStartDelayMs + kRunMs) + 60000), "a workstation did not finish");
            const QByteArray output = p.readAll();
            QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, output.constData());
        }

        // What the workstations were told, per table: tag -> number.
        QMap<QString, QMap<QString, qint64>> reported;
        for (int w = 1; w <= kWorkers; ++w) {
            QFile file(dir.filePath(QString("report%1.txt").arg(w)));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QString summary = QString("workstation %1:").arg(w);
            for (const QByteArray& line : file.readAll().split('\n')) {
                const QStringList f = QString::fromUtf8(line).split('\t');
                if (f[0] == "counts") {
                    summary += QString("  %1 +%2 ~%3 -%4 renumbered %5 rejected %6")
                                   .arg(f[1], f[2], f[3], f[4], f[5], f[6]);
                } else if (f[0] == "row") {
                    QVERIFY2(!reported[f[1]].contains(f[3]), qPrintable("a tag reported twice: " + f[3]));
                    reported[f[1]].insert(f[3], f[2].toLongLong());
                }
            }
            qInfo().noquote() << summary;
        }

        fb::Connection con(tftest::client(), tftest::params(database));
        for (const TableOnServer& t : kTables) {
            QStringList onServer, expected;
            for (const fb::Row& r : con.query(t.select).rows)
                onServer << QString("%1 %2")
                                .arg(r.at(0).number)
                                .arg(
                                    QString::fromLatin1(r.at(1).text.data(), qsizetype(r.at(1).text.size())));
            const QMap<QString, qint64>& rows = reported.value(t.name);
            QSet<qint64> keys;
            for (auto it = rows.begin(); it != rows.end(); ++it) {
                const std::string bytes = platform::toCp1252(it.key()).value();
                expected << QString("%1 %2")
                                .arg(it.value())
                                .arg(QString::fromLatin1(bytes.data(), qsizetype(bytes.size())));
                keys.insert(it.value());
            }
            QCOMPARE(keys.size(), rows.size()); // no two workstations were told the same number
            onServer.sort();
            expected.sort();
            qInfo("%s: %lld rows on the server", t.name, qlonglong(onServer.size()));
            QCOMPARE(onServer, expected);
        }
    }
};

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kWorkerVar)) return runWorker();
    TestLoad test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_load.moc"
