// Memory held by 100,000 cached SALDOS rows, next to the client layer's raw
// result of the same statement. Run in a process of its own so that no
// earlier measurement leaves freed memory behind.
#include "harness.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <malloc.h>

#include <stdexcept>

namespace {

// SALDOS rows inserted; the figures per row divide by this.
constexpr int kRows = 100000;

// Heap and resident set differ: the resident set also keeps pages that were used and freed inside
// the measured call.
struct Held {
    double heap = 0;     // bytes in use on the heap
    double resident = 0; // growth of the resident set
};

// What `hold` leaves allocated after it returns, by both measures.
template <class F> Held measure(F&& hold) {
    // Free memory goes back to the system first, so memory freed by earlier steps cannot hide the
    // growth.
    malloc_trim(0);
    const std::size_t heap0 = bench::heapInUse(), rss0 = bench::residentBytes();
    hold();
    // Subtracting as doubles gives a negative number when memory shrank; a subtraction of
    // `std::size_t` would wrap around.
    return {double(bench::heapInUse()) - double(heap0), double(bench::residentBytes()) - double(rss0)};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        QTemporaryDir dir;
        const QString path = bench::freshDatabase(dir.path(), "saldos.fdb");
        // CODCONTA takes mod(i, 9) + 1, so only the 9 values 1 to 9 occur; the dates run over
        // 3,650 days from the start date.
        bench::execute(path, QString("execute block as declare i int = 1; begin while (i <= %1) do begin "
                                     "insert into SALDOS (CODIGOSALDO, CODCONTA, DATA, SALDOINICIAL) values "
                                     "(:i, mod(:i, 9) + 1, dateadd(mod(:i, 3650) day to date '2015-01-01'), "
                                     ":i * 1.25); i = i + 1; end end")
                                 .arg(kRows));
        data::DataModule dm;
        bench::configure(dm, path);
        fb::Connection& con = dm.connection.connection();
        const std::string sql = data::sql::Saldos.toStdString();
        // The statement prepared and the table's pages in the engine's cache before anything is counted.
        if (con.query(sql).rows.size() != std::size_t(kRows)) throw std::runtime_error("wrong row count");

        // What the cache holds after `open()` returns, measured while the dataset stays open.
        const Held dataset = measure([&] { dm.balances.open(); });
        // The count is checked after the measurement, so the check adds nothing to the figures.
        if (dm.balances.recordCount() != kRows) throw std::runtime_error("dataset: wrong row count");
        // Closed before the raw read so both measurements start without the other's rows; the next
        // `measure` trims what closing freed.
        dm.balances.close();

        // Declared outside the lambda so the result is still alive when `measure` takes its
        // figures; a local inside the lambda would be freed first and show no growth.
        fb::Result raw;
        const Held result = measure([&] { raw = con.query(sql); });
        if (raw.rows.size() != std::size_t(kRows)) throw std::runtime_error("client layer: wrong row count");

        bench::print("## 3. Memory of 100,000 cached SALDOS rows\n");
        bench::print(
            "One process of its own; `malloc_trim(0)` before each baseline. *Heap in use*: growth of "
            "`mallinfo2()` (`uordblks + hblkhd`), what stays allocated after the call returns. *RSS*: "
            "growth of the resident set (`/proc/self/statm`) over the same call, which also keeps "
            "pages that were used and freed inside the call.\n");
        // Bytes per row are the growth divided by 100,000: 12,000,000 bytes of heap would show as
        // 120.
        const QList<QStringList> rows = {
            {"`data::DataModule::balances.open()`", bench::megabytes(dataset.heap),
             QString::number(dataset.heap / kRows, 'f', 0), bench::megabytes(dataset.resident),
             QString::number(dataset.resident / kRows, 'f', 0)},
            {"`fb::Connection::query` (raw `fb::Result`)", bench::megabytes(result.heap),
             QString::number(result.heap / kRows, 'f', 0), bench::megabytes(result.resident),
             QString::number(result.resident / kRows, 'f', 0)},
            {"dataset / raw", bench::ratio(dataset.heap, result.heap), "",
             bench::ratio(dataset.resident, result.resident), ""}};
        bench::printTable(
            {"what holds the rows", "heap in use", "bytes / row", "RSS growth", "RSS bytes / row"}, rows);
        // Picks the wording of the closing paragraph: the cache is "less" when its heap growth is
        // at most the raw result's.
        const bool smaller = dataset.heap <= result.heap;
        // The last sentence prints the dataset's RSS growth, which the text compares with what the
        // cache holds on the heap.
        bench::print(
            QString("**What the ratio shows.** A cached row of SALDOS (4 columns) holds %1, the raw "
                    "result's row %2 bytes: the dataset keeps a row's values side by side, each in an "
                    "8-byte cell with a byte for its kind (an integer, a decimal's scaled integer, a "
                    "date's day number, or where a text's Windows-1252 bytes lie), and the row's "
                    "identity (8 bytes); the texts of a column are held once each (CODCONTA holds 9 "
                    "account numbers here; a text of its own would add its length in bytes). A `QVariant` "
                    "is made only when a value is asked for. The client layer keeps one `fb::Value` (%3 "
                    "bytes, text in a `std::string`) per column. Held, the cache takes %4 of the raw "
                    "result, %5. `open()` decodes each fetched row straight into the cache, with no "
                    "intermediate result, so the resident set grows by %6, about what the cache "
                    "holds.\n")
                .arg(bench::goal("bytes per cached SALDOS row, 100,000 rows (heap in use)",
                                 dataset.heap / kRows, 120, true, " bytes"),
                     QString::number(result.heap / kRows, 'f', 0))
                .arg(sizeof(fb::Value))
                .arg(bench::ratio(dataset.heap, result.heap),
                     smaller ? "less than the rows as the client layer hands them over"
                             : "more than the rows as the client layer hands them over",
                     bench::megabytes(dataset.resident)));
    } catch (const std::exception& e) {
        // The error's text goes to stderr and the process ends with status 1.
        std::fprintf(stderr, "bench_memory: %s\n", data::errorText(e).toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
