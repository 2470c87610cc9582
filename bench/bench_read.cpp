// Reading SALDOS: the cached dataset next to the client layer alone (the
// floor: the same statement's rows and nothing more) and next to Qt's own
// table model over its Firebird driver.
#include "harness.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlTableModel>
#include <QTemporaryDir>

#include <stdexcept>

namespace {

struct Figures {
    int rows = 0;
    bench::Series floor, open, refresh, model;
    // Write calls per read, all made by the engine on the database file.
    double floorWrites = 0, openWrites = 0, refreshWrites = 0, modelWrites = 0;
};

void fillSaldos(const QString& path, int rows) {
    bench::execute(path,
                   QString("execute block as declare i int = 1; begin while (i <= %1) do begin "
                           "insert into SALDOS (CODIGOSALDO, CODCONTA, DATA, SALDOINICIAL) values (:i, "
                           "mod(:i, 9) + 1, dateadd(mod(:i, 3650) day to date '2015-01-01'), :i * 1.25); "
                           "i = i + 1; end end")
                       .arg(rows));
}

Figures measure(const QString& dir, int rows, int reps) {
    const QString path = bench::freshDatabase(dir, QString("saldos%1.fdb").arg(rows));
    fillSaldos(path, rows);

    Figures f;
    f.rows = rows;
    data::TDM dm;
    bench::configure(dm, path);
    fb::Connection& con = dm.SQLConnection1.connection();
    const std::string sql = data::sql::Saldos.toStdString();

    const QString connectionName = QString("qibase%1").arg(rows);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", connectionName);
        db.setDatabaseName(path);
        db.setUserName("sysdba");
        db.setPassword("quartzvel");
        if (!db.open()) throw std::runtime_error(db.lastError().text().toStdString());
        QSqlTableModel model(nullptr, db);
        model.setEditStrategy(QSqlTableModel::OnManualSubmit);
        model.setTable("SALDOS");

        auto readFloor = [&] {
            const fb::Result r = con.query(sql);
            if (int(r.rows.size()) != rows) throw std::runtime_error("client layer: wrong row count");
        };
        auto readModel = [&] {
            if (!model.select()) throw std::runtime_error(model.lastError().text().toStdString());
            while (model.canFetchMore())
                model.fetchMore();
            if (model.rowCount() != rows) throw std::runtime_error("QSqlTableModel: wrong row count");
        };
        data::Dataset& saldos = dm.Saldos;

        // One untimed round of each: statements prepared, pages in the cache.
        readFloor();
        saldos.open();
        saldos.refresh();
        saldos.close();
        readModel();

        long writes[4] = {0, 0, 0, 0};
        auto counted = [](bench::Series& series, long& count, const auto& read) {
            const long before = bench::writeCalls();
            series.measure(read);
            count += bench::writeCalls() - before;
        };
        for (int i = 0; i < reps; ++i) {
            counted(f.floor, writes[0], readFloor);
            counted(f.open, writes[1], [&] { saldos.open(); });
            counted(f.refresh, writes[2], [&] { saldos.refresh(); });
            if (saldos.recordCount() != rows) throw std::runtime_error("dataset: wrong row count");
            saldos.close();
            counted(f.model, writes[3], readModel);
        }
        f.floorWrites = double(writes[0]) / reps;
        f.openWrites = double(writes[1]) / reps;
        f.refreshWrites = double(writes[2]) / reps;
        f.modelWrites = double(writes[3]) / reps;
    }
    QSqlDatabase::removeDatabase(connectionName);
    return f;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        QTemporaryDir dir;
        const QList<Figures> all = {measure(dir.path(), 1000, 31), measure(dir.path(), 100000, 9)};

        bench::print("## 1. Reading SALDOS: cached dataset, client layer, QSqlTableModel\n");
        bench::print("Medians of 31 runs (1,000 rows) and 9 runs (100,000 rows), interleaved; each ratio is "
                     "that of the wall times, then that of the measuring thread's CPU times (the embedded "
                     "engine works in the caller's thread). *Floor*: `fb::Connection::query` of the "
                     "dataset's own statement (`" +
                     data::sql::Saldos +
                     "`), every row decoded into `fb::Value`s. *Dataset*: `data::TDM::Saldos`, "
                     "`open()` on a closed dataset and `refresh()` on an open one. *QSqlTableModel*: "
                     "`select()` and `fetchMore()` until `canFetchMore()` is false, on Qt's QIBASE "
                     "driver (its own attachment to the same database file, same process). *Writes*: "
                     "write calls per read (`syscw` of `/proc/self/io`), floor / open / refresh / "
                     "QSqlTableModel; they are the engine's page writes, synchronous on a database with "
                     "forced writes (Firebird's default).\n");
        QList<QStringList> rows;
        for (const Figures& f : all)
            rows << QStringList{bench::number(f.rows),
                                bench::duration(f.floor.median()),
                                bench::duration(f.open.median()),
                                bench::duration(f.refresh.median()),
                                bench::duration(f.model.median()),
                                bench::ratios(f.open, f.floor),
                                bench::ratios(f.refresh, f.floor),
                                bench::ratios(f.model, f.open),
                                QString("%1 / %2 / %3 / %4")
                                    .arg(f.floorWrites)
                                    .arg(f.openWrites)
                                    .arg(f.refreshWrites)
                                    .arg(f.modelWrites)};
        bench::printTable({"rows", "floor: client layer", "dataset open()", "dataset refresh()",
                           "QSqlTableModel", "open / floor", "refresh / floor", "QSqlTableModel / open",
                           "writes"},
                          rows);

        const Figures& small = all.first();
        const Figures& big = all.last();
        const double wall = std::max(big.open.median(), big.refresh.median()) / big.floor.median();
        const double cpu = std::max(big.open.cpuMedian(), big.refresh.cpuMedian()) / big.floor.cpuMedian();
        const QString verdict = wall <= 1.3 ? "within the aim of 1.3×"
                                : cpu <= 1.3
                                    ? "above the aim of 1.3× in wall time but within it in CPU time, "
                                      "which the machine's other load disturbs less"
                                    : "above the aim of 1.3×";
        const bool underOne =
            std::min(big.open.cpuMedian(), big.refresh.cpuMedian()) < big.floor.cpuMedian() ||
            std::min(big.open.median(), big.refresh.median()) < big.floor.median();
        const QString noise = underOne
                                  ? " (a ratio under 1× is run-to-run noise: the dataset does all of the "
                                    "floor's work and more)"
                                  : "";
        const QString transaction =
            small.modelWrites > small.openWrites
                ? QString(
                      "Part of the model's extra, the larger part the fewer the rows, is its transaction: "
                      "QIBASE reads in a read-write transaction, and each of its reads writes the "
                      "database's header page synchronously (%1 write calls, waited for in wall time, "
                      "hardly any CPU), while the program reads in a read-only read-committed "
                      "transaction that writes nothing; that part follows the disk's speed and load. ")
                      .arg(small.modelWrites)
                : QString();
        bench::print(
            QString("**What the ratios show.** *open / floor* and *refresh / floor* are the price of "
                    "the cached dataset over fetching the same rows: turning each `fb::Value` into a "
                    "`QVariant` (Windows-1252 text into `QString`, dates into `QDate`) and building "
                    "the row list. At 100,000 rows they are %1 and %2, %3%4. *QSqlTableModel / open* "
                    "compares Qt's own model over its QIBASE driver with the program's dataset "
                    "holding the same rows: %5 at 1,000 rows and %6 at 100,000 (above 1× the dataset "
                    "is the faster). %7Note that QIBASE decodes text from these charset-NONE columns "
                    "as UTF-8, not Windows-1252: wrong for the suite's accents, but SALDOS holds "
                    "digits only here, so the speed comparison stands.\n")
                .arg(bench::ratios(big.open, big.floor), bench::ratios(big.refresh, big.floor), verdict,
                     noise, bench::ratios(small.model, small.open), bench::ratios(big.model, big.open),
                     transaction));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_read: %s\n", data::errorText(e).toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
