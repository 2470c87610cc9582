// One change of a payment condition as the program makes it: edit, set a
// value, post; the data module's AfterPost sends the change and reads the
// table again. Next to it the floor: the same update and the same select
// through the client layer alone.
#include "harness.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <stdexcept>

namespace {

// The row count a measurement ran with, and the timings of the bare update-and-select and of the
// dataset's post.
struct Figures {
    int rows = 0;
    bench::Series floor, dataset;
};

// Builds a fresh database of `rows` payment conditions, times both ways `reps` times each, and
// returns the figures.
Figures measure(const QString& dir, int rows, int reps) {
    // The row count in the file name keeps the two sizes' databases apart in the same directory.
    const QString path = bench::freshDatabase(dir, QString("formaspg%1.fdb").arg(rows));
    // Every row is alike except CODIGOFP (1 to rows) and DESCRICAO ('cond ' and the same number).
    bench::execute(path,
                   QString("execute block as declare i int = 1; begin while (i <= %1) do begin "
                           "insert into FORMASPG (CODIGOFP, TIPO, DESCRICAO, DIAS, QDEPARCELAS, TAXA1, "
                           "TAXA2, CTABANCO, FORMAPAG, QAUT) values (:i, 'Dias Corridos', 'cond ' || :i, "
                           "'30/60/90', 3, 2.5, 0, 'CAIXA', 'Boleto', 'S'); i = i + 1; end end")
                       .arg(rows));

    data::DataModule dm;
    bench::configure(dm, path);
    data::Dataset& fp = dm.paymentConditions;
    fb::Connection& con = dm.connection.connection();
    const std::string select = data::sql::FormasPG.toStdString();
    const std::string update = "update FORMASPG set DESCRICAO = ? where CODIGOFP = ?";

    fp.open();
    // A row from the middle: position 50 of 100 rows, 5,000 of 10,000.
    fp.moveTo(rows / 2);
    const int code = fp.value("CODIGOFP").toInt();
    // The bare update changes the next row: a change of the dataset's own row
    // behind its back would be another workstation's change of the same column,
    // which the dataset rightly refuses to overwrite.
    const int floorCode = code + 1;
    // Shared by both lambdas and raised on each call, so every run writes a text not written
    // before and every post or update carries a real change.
    int n = 0;

    auto viaDataset = [&] {
        fp.edit();
        fp.setValue("DESCRICAO", QString("cond %1 (%2)").arg(code).arg(++n));
        fp.post();
        // An empty pending list shows the change was sent, and the full row count shows the table
        // was read again.
        if (!fp.pending().isEmpty() || fp.recordCount() != rows)
            throw std::runtime_error("dataset: not sent");
    };
    auto viaClient = [&] {
        fb::Transaction tra = con.begin();
        const std::string text = QString("cond %1 (%2)").arg(floorCode).arg(++n).toStdString();
        // `execute` answers the number of rows changed; anything but 1 means the update missed its
        // row.
        if (tra.execute(update, {fb::Value::bytes(text), fb::Value::integer(floorCode)}) != 1)
            throw std::runtime_error("client layer: row not updated");
        tra.commit();
        // Reads the whole table after the commit, as the dataset's AfterPost does.
        if (int(con.query(select).rows.size()) != rows)
            throw std::runtime_error("client layer: wrong row count");
    };

    viaDataset(); // statements prepared, pages in the cache
    // The floor is warmed the same way before any timing.
    viaClient();
    Figures f;
    f.rows = rows;
    // The two ways alternate within each round, so neither always runs on a colder or warmer
    // cache.
    for (int i = 0; i < reps; ++i) {
        f.floor.measure(viaClient);
        f.dataset.measure(viaDataset);
    }
    return f;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        QTemporaryDir dir;
        // 31 runs at 100 rows, 11 at 10,000 rows, where each run takes longer.
        const QList<Figures> all = {measure(dir.path(), 100, 31), measure(dir.path(), 10000, 11)};

        bench::print("## 2. Changing one payment condition: post, send and re-read\n");
        bench::print(
            "Medians of 31 runs (100 rows) and 11 runs (10,000 rows), interleaved; the ratio is that "
            "of the wall times, then that of the process's CPU times. *Dataset*: "
            "`data::DataModule::paymentConditions` on a middle row, `edit()`, "
            "`setValue(\"DESCRICAO\", ...)`, `post()`; its AfterPost sends the change in one transaction "
            "(commit included) and re-reads every row. *Floor*: the same `update FORMASPG set DESCRICAO = ? "
            "where CODIGOFP = ?` on the next row (the dataset's own row changed behind its back would be "
            "another workstation's change, which it refuses to overwrite) in a transaction, committed, then "
            "`" +
            data::sql::FormasPG + "`, both through `fb::Connection`.\n");
        QList<QStringList> rows;
        for (const Figures& f : all)
            rows << QStringList{bench::number(f.rows), bench::duration(f.floor.median()),
                                bench::duration(f.dataset.median()), bench::ratios(f.dataset, f.floor)};
        bench::printTable(
            {"rows", "floor: update + select", "dataset: post (send + re-read)", "dataset / floor"}, rows);
        // The first entry is the 100-row measurement and the last the 10,000-row one.
        const Figures& small = all.first();
        const Figures& big = all.last();
        bench::print(QString("**What the ratio shows.** The program's round trip costs %1 of the bare update "
                             "and select at 100 rows and %2 at 10,000 rows. Both send one update and commit "
                             "it, then read every row again; what the dataset adds is finding the changed "
                             "column, building the update with its key, and decoding the re-read rows into "
                             "the cache's cells, while the floor makes an `fb::Value` of every column. The "
                             "re-read grows with the table: from "
                             "100 to 10,000 rows the round trip grows %3, the floor %4. For a table of "
                             "payment conditions (tens of rows) the send and the commit, whose page writes "
                             "are synchronous, dominate; their wall time varies with the disk's load more "
                             "than the work the dataset adds, which is why the CPU ratio is the steadier "
                             "one there.\n")
                         .arg(bench::ratios(small.dataset, small.floor),
                              bench::ratios(big.dataset, big.floor),
                              bench::ratio(big.dataset.median(), small.dataset.median()),
                              bench::ratio(big.floor.median(), small.floor.median())));
    } catch (const std::exception& e) {
        // The error's text goes to stderr and the process ends with status 1.
        std::fprintf(stderr, "bench_post: %s\n", data::errorText(e).toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
