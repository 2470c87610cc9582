// Whether a payment condition is in use, with 1,000,000 rows in CONTASPR:
// the program's one-row query next to the old way, reading the whole table
// into the cached dataset ordered by CONDPAGTO and searching it there.
#include "harness.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <malloc.h>

#include <stdexcept>

namespace {

// Rows written to CONTASPR; with CONDPAGTO set to 'cond ' || mod(i, 50), each of the 50 conditions
// `cond 0` to `cond 49` gets 1,000,000 / 50 = 20,000 rows.
constexpr int kRows = 1000000;
// The second parameter, the condition's length in bytes, makes the match exact: SQL's comparison
// of strings pads the shorter one with spaces, so without it a stored text with trailing spaces
// would also count.
const QString kInUse = "select first 1 1 from CONTASPR where CONDPAGTO = ? and octet_length(CONDPAGTO) = ?";

// The 25 columns the data module reads from CONTASPR.
QString contasPRColumns() {
    // Takes the text between a leading "select " and the first " from " (any case).
    const QString& sql = data::sql::ContasPR;
    const int from = sql.indexOf(" from ", 0, Qt::CaseInsensitive);
    // For "select A, B from X" the " from " starts at 11, so mid(7, 11 - 7) gives "A, B".
    return sql.mid(int(qstrlen("select ")), from - int(qstrlen("select ")));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        // The database file lives in this directory, which QTemporaryDir removes when it goes out
        // of scope.
        QTemporaryDir dir;
        const QString path = bench::freshDatabase(dir.path(), "contaspr.fdb");
        bench::Series fill;
        // Measured once; this series' median is the fill time the report prints.
        fill.measure([&] {
            bench::execute(path, QString("execute block as declare i int = 0; begin while (i < %1) do begin "
                                         "insert into CONTASPR (CODIGOCPR, ESTACAO, CONDPAGTO, CODIGOPEDIDO) "
                                         "values (:i, '01', 'cond ' || mod(:i, 50), :i); i = i + 1; end end")
                                     .arg(kRows));
        });

        data::DataModule dm;
        bench::configure(dm, path);
        fb::Connection& con = dm.connection.connection();
        data::Dataset& contas = dm.payablesReceivables;
        // The dataset reads the whole table ordered by CONDPAGTO, so `findKey` searches on the
        // order's column.
        contas.setSql("Select " + contasPRColumns() + " from CONTASPR order by CONDPAGTO");

        // One condition to look up: its label in the table, the expected answer, and the timings
        // of both ways.
        struct Case {
            QString label, condition;
            bool present;
            bench::Series query, find;
        };
        // "cond 50" can never be stored, because mod(i, 50) only yields 0 to 49.
        QList<Case> cases = {{"in use (\"cond 25\", 20,000 rows)", "cond 25", true, {}, {}},
                             {"not in use (\"cond 50\")", "cond 50", false, {}, {}}};

        // True when the server returns any row; the key goes as raw bytes with its byte count.
        auto inUse = [&](const QString& condition) {
            const std::string bytes = condition.toStdString();
            return !con.query(kInUse.toStdString(),
                              {fb::Value::bytes(bytes), fb::Value::integer(int64_t(bytes.size()))})
                        .rows.empty();
        };
        for (Case& c : cases) {
            // The answer is checked once before timing, so wrong results are never reported as
            // times.
            if (inUse(c.condition) != c.present) throw std::runtime_error("query: wrong answer");
            for (int i = 0; i < 31; ++i)
                c.query.measure([&] { inUse(c.condition); });
        }

        // The old way: the whole table read, then searched by the order's column.
        bench::Series open;
        // The largest growth of the resident set over the three opens.
        double resident = 0;
        constexpr int kOldRuns = 3;
        for (int i = 0; i < kOldRuns; ++i) {
            // Free memory goes back to the system before the baseline; otherwise the open could
            // reuse pages left resident by the run before, and the growth would read close to
            // zero.
            malloc_trim(0);
            const std::size_t rss0 = bench::residentBytes();
            open.measure([&] { contas.open(); });
            resident = std::max(resident, double(bench::residentBytes()) - double(rss0));
            // Checked after every open, so a short read is never timed as a fast one.
            if (contas.recordCount() != kRows) throw std::runtime_error("dataset: wrong row count");
            for (Case& c : cases) {
                bool found = false;
                c.find.measure([&] { found = contas.findKey({c.condition}); });
                if (found != c.present) throw std::runtime_error("findKey: wrong answer");
            }
            // Closed again so that the next run's `open()` starts from a closed dataset.
            contas.close();
        }

        bench::print("## 4. Is a payment condition in use? 1,000,000 rows in CONTASPR\n");
        bench::print(QString("CONTASPR filled with %1 rows by one `execute block` on the server (%2), 50 "
                             "conditions `cond 0` to `cond 49`, index on CONDPAGTO as the schema has it. "
                             "*Query*: the program's `%3`, median of 31 runs. *Old way*: the cached dataset "
                             "CONTASPR with `Select` + the 25 columns + ` from CONTASPR order by CONDPAGTO`, "
                             "`open()` then `findKey` (a scan of the cached rows), median of %4 runs; the "
                             "resident set grew by %5 once open.\n")
                         .arg(bench::number(kRows), bench::duration(fill.median()), kInUse)
                         .arg(kOldRuns)
                         .arg(bench::megabytes(resident)));
        QList<QStringList> rows;
        for (const Case& c : cases) {
            // The old way's cost is one open plus one search.
            const double old = open.median() + c.find.median();
            rows << QStringList{c.label,
                                bench::duration(c.query.median()),
                                bench::duration(open.median()),
                                bench::duration(c.find.median()),
                                bench::duration(old),
                                bench::ratio(old, c.query.median())};
        }
        bench::printTable({"condition", "query", "old way: open()", "old way: findKey", "old way: total",
                           "old way / query"},
                          rows);
        // The first case is the condition in use and the last the one not in use, as the list is
        // built above.
        const Case& used = cases.first();
        const Case& unused = cases.last();
        const double oldUsed = open.median() + used.find.median();
        const double oldUnused = open.median() + unused.find.median();
        bench::print(QString("**What the ratio shows.** The program asks the server for at most one row "
                             "through the index on CONDPAGTO: %1 when the condition is in use, %2 when it is "
                             "not (in use it takes longer: Firebird's index lookup collects the record "
                             "numbers of all %3 matching rows into a bitmap before it reads the first). "
                             "Reading the whole table into "
                             "the cached dataset and searching it there takes %4 and %5: %6 and %7 the "
                             "query's time, and %8 of memory. The old way grows with CONTASPR, the query "
                             "with the rows of one condition at most.\n")
                         .arg(bench::duration(used.query.median()), bench::duration(unused.query.median()),
                              bench::number(kRows / 50), bench::duration(oldUsed), bench::duration(oldUnused),
                              bench::ratio(oldUsed, used.query.median()),
                              bench::ratio(oldUnused, unused.query.median()), bench::megabytes(resident)));
    } catch (const std::exception& e) {
        // The error's text is converted to the local 8-bit encoding before it goes to stderr.
        std::fprintf(stderr, "bench_inuse: %s\n", data::errorText(e).toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
