// Reading SALDOS: the cached dataset, the client layer and Qt's own table
// model over its Firebird driver, each next to the floor (Firebird's OO API
// fetching the rows and nothing more), in the same run.
//
// bench_read                    1,000 and 100,000 rows, in this process; then the
//                               first reads of fresh processes, each a process of its own
// bench_read --million          1,000,000 rows, each read in a process of its own
// bench_read --child R PATH N   one read by reader R of N rows (used by --million)
// bench_read --first R PATH N   the first reads of a process by reader R (used by the first)
#include "readers.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstring>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process's environment, handed to `posix_spawn` so each child runs with the same variables.
extern char** environ;

namespace {

using bench::Reader;

// Label of each reader in the printed tables; a value outside the five cases gets an empty label.
QString readerName(Reader r) {
    switch (r) {
    case Reader::Floor:
        return "floor: bare fetch loop";
    case Reader::Client:
        return "client layer `query`";
    case Reader::Open:
        return "dataset `open()`";
    case Reader::Refresh:
        return "dataset `refresh()`";
    case Reader::Model:
        return "QSqlTableModel";
    }
    return {};
}

// Text describing the five readers, printed in section 1 and ending with the statement they all
// run.
const QString kReadersText =
    "*Floor*: a bare loop over Firebird's OO API (`bench/readers.cpp`) on an attachment of its own: the "
    "statement prepared once, then for every read a read-only read-committed transaction, `openCursor`, "
    "`fetchNext` into one message buffer and a copy of each buffer appended to a vector; nothing can "
    "read the rows faster through the client library. *Client layer*: `fb::Connection::query` of the "
    "same statement, every value made an `fb::Value`. *Dataset*: `data::DataModule::balances`, `open()` on a "
    "closed dataset and `refresh()` on an open one (the rows it replaces are freed by the event loop "
    "after the repaint; the benchmark lets that happen outside the timed call). *QSqlTableModel*: "
    "`select()` and `fetchMore()` until `canFetchMore()` is false, on Qt's QIBASE driver (its own "
    "attachment to the same database file, same process). Statement: `" +
    data::sql::Saldos + "`.";

// A row count's database path, one series per reader indexed by `int(Reader)` (so Reader's five
// values must be 0 to 4), and the write calls per read of each.
struct Figures {
    QString path;
    int rows = 0;
    bench::Series series[5];
    double writes[5] = {0, 0, 0, 0, 0}; // write calls per read
    // The series of one reader, by the same index.
    const bench::Series& of(Reader r) const { return series[int(r)]; }
};

// Fills a fresh database with `rows` SALDOS rows, warms every reader once, then times each reader
// `reps` times.
Figures measure(const QString& dir, int rows, int reps) {
    const QString path = bench::freshDatabase(dir, QString("saldos%1.fdb").arg(rows));
    bench::fillSaldos(path, rows);
    Figures f;
    f.path = path;
    f.rows = rows;
    bench::SaldosReaders readers(path, rows);
    // One untimed round of each: statements prepared, pages in the cache.
    readers.floor();
    readers.client();
    readers.open();
    // `refresh()` needs an open dataset, so it follows `open()`; `afterRefresh` and `closeDataset`
    // leave the dataset closed for the next open.
    readers.refresh();
    readers.afterRefresh();
    readers.closeDataset();
    readers.model();
    // Write calls summed over all rounds, per reader.
    long writes[5] = {0, 0, 0, 0, 0};
    // Each round starts with the next of four turns (refresh needs the open
    // before it), so that no reader always follows the same one.
    const QList<QList<Reader>> turns = {
        {Reader::Floor}, {Reader::Client}, {Reader::Open, Reader::Refresh}, {Reader::Model}};
    // Round i starts at turn i % 4: round 1 runs Client, then Open and Refresh, then Model, then
    // Floor.
    for (int i = 0; i < reps; ++i) {
        for (int k = 0; k < turns.size(); ++k) {
            for (Reader r : turns[(i + k) % turns.size()]) {
                // Counted around the timed call only, so the write calls are those of that one
                // read.
                const long before = bench::writeCalls();
                f.series[int(r)].measure([&] { readers.run(r); });
                writes[int(r)] += bench::writeCalls() - before;
            }
            // After the turn holding Refresh, the replaced rows are let go and the dataset closed,
            // outside any timing, so the next Open turn finds it closed.
            if (turns[(i + k) % turns.size()].contains(Reader::Refresh)) {
                readers.afterRefresh();
                readers.closeDataset();
            }
        }
    }
    // Each reader runs once per round, so dividing by the rounds gives the write calls per read.
    for (int r = 0; r < 5; ++r)
        f.writes[r] = double(writes[r]) / reps;
    return f;
}

// Runs at 100,000 rows; each takes longer than at 1,000 rows.
constexpr int kBigRuns = 15;
// Defined further down; called once the in-process tables are printed.
void firstReads(const Figures& big);

// Section 1: both row counts measured in this process, the tables and text printed, then the first
// reads in child processes.
int inProcess() {
    QTemporaryDir dir;
    // The first entry is the 1,000-row measurement and the last the 100,000-row one.
    const QList<Figures> all = {measure(dir.path(), 1000, 31), measure(dir.path(), 100000, kBigRuns)};

    bench::print("## 1. Reading SALDOS: every reader against the floor\n");
    bench::print(
        QString("Medians of 31 runs (1,000 rows) and %1 runs (100,000 rows), the readers interleaved in "
                "one process (each round starting with the next one); each ratio is that of the wall "
                "times, then that of the process's CPU times (the embedded engine works in the "
                "connection's own thread). ")
            .arg(kBigRuns) +
        kReadersText +
        " *Writes*: write calls per read (`syscw` of `/proc/self/io`), floor / client layer / "
        "open / refresh / QSqlTableModel; they are the engine's page writes, synchronous on a "
        "database with forced writes (Firebird's default).\n");
    QList<QStringList> times, ratios;
    for (const Figures& f : all) {
        QStringList t{bench::number(f.rows)};
        for (Reader r : bench::kReaders)
            t << bench::duration(f.of(r).median());
        times << t;
        // Every ratio in the second table divides by the floor of the same row count, except
        // QSqlTableModel / open.
        const bench::Series& floor = f.of(Reader::Floor);
        ratios << QStringList{bench::number(f.rows),
                              bench::ratios(f.of(Reader::Client), floor),
                              bench::ratios(f.of(Reader::Open), floor),
                              bench::ratios(f.of(Reader::Refresh), floor),
                              bench::ratios(f.of(Reader::Model), floor),
                              bench::ratios(f.of(Reader::Model), f.of(Reader::Open)),
                              QString("%1 / %2 / %3 / %4 / %5")
                                  .arg(f.writes[0])
                                  .arg(f.writes[1])
                                  .arg(f.writes[2])
                                  .arg(f.writes[3])
                                  .arg(f.writes[4])};
    }
    QStringList header{"rows"};
    for (Reader r : bench::kReaders)
        header << readerName(r);
    bench::printTable(header, times);
    bench::printTable({"rows", "client layer / floor", "open / floor", "refresh / floor",
                       "QSqlTableModel / floor", "QSqlTableModel / open", "writes"},
                      ratios);

    const Figures& small = all.first();
    const Figures& big = all.last();
    // Both ratios use the 100,000-row figures only.
    const auto wall = [&](Reader a, Reader b) { return big.of(a).median() / big.of(b).median(); };
    const auto cpu = [&](Reader a, Reader b) { return big.of(a).cpuMedian() / big.of(b).cpuMedian(); };
    // The paragraph on the model's transaction is printed only when, at 1,000 rows, the model's
    // reads made more write calls than the dataset's open.
    const QString transaction =
        small.writes[int(Reader::Model)] > small.writes[int(Reader::Open)]
            ? QString("Part of the model's extra, the larger part the fewer the rows, is its transaction: "
                      "QIBASE reads in a read-write transaction, and each of its reads writes the "
                      "database's header page synchronously (%1 write calls, waited for in wall time, "
                      "hardly any CPU), while the program reads in a read-only read-committed "
                      "transaction that writes nothing; that part follows the disk's speed and load. ")
                  .arg(small.writes[int(Reader::Model)])
            : QString();
    bench::print(
        QString("**What the ratios show.** At 100,000 rows, wall time (CPU time): open / floor %1, "
                "refresh / floor %2, client layer / floor %3, QSqlTableModel / open %4. The dataset's "
                "read is one call on the connection's thread, which fetches each batch of 512 rows "
                "into one buffer and decodes it there into the cache's cells: a row's values side by "
                "side, 8 bytes each with a byte for their kind, texts as their Windows-1252 bytes "
                "shared per column; no `QVariant` and no `QString` is made until a value is asked "
                "for. The caller's thread sleeps until the read ended. What the dataset adds to the "
                "floor is that decoding, about what the floor's copy of each message costs. The "
                "client layer's `query` makes an `fb::Value` (%5 bytes) of every column, on the same "
                "thread. %6Note that QIBASE decodes text from these charset-NONE columns as UTF-8, "
                "not Windows-1252: wrong for the suite's accents, but SALDOS holds digits only here, "
                "so the speed comparison stands.\n")
            .arg(bench::goal("open / floor, 100,000 rows (wall)", wall(Reader::Open, Reader::Floor), 1.05,
                             true) +
                     QString(" (CPU %1×)").arg(cpu(Reader::Open, Reader::Floor), 0, 'f', 2),
                 bench::goal("refresh / floor, 100,000 rows (wall)", wall(Reader::Refresh, Reader::Floor),
                             1.05, true) +
                     QString(" (CPU %1×)").arg(cpu(Reader::Refresh, Reader::Floor), 0, 'f', 2),
                 bench::goal("client layer `query` / floor, 100,000 rows (wall)",
                             wall(Reader::Client, Reader::Floor), 1.15, true) +
                     QString(" (CPU %1×)").arg(cpu(Reader::Client, Reader::Floor), 0, 'f', 2),
                 bench::goal("QSqlTableModel / open, 100,000 rows (wall)", wall(Reader::Model, Reader::Open),
                             1.35, false) +
                     QString(" (CPU %1×)").arg(cpu(Reader::Model, Reader::Open), 0, 'f', 2))
            .arg(sizeof(fb::Value))
            .arg(transaction));
    // The first reads run against the 100,000-row database that section 1 built.
    firstReads(big);
    return 0;
}

// ---- 1,000,000 rows, one process per read ----

Reader readerOf(const QString& key) {
    // A key that matches no reader falls back to the floor.
    for (Reader r : bench::kReaders)
        if (key == bench::readerKey(r)) return r;
    return Reader::Floor;
}

// What the client layer keeps free at a heap's top (worker.cpp).
constexpr int kKeptFree = 64 << 20;

// Reads /proc/self/status word by word and answers the number after `key`, in kB, or -1 when the
// key never appears.
long statusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == key) {
            long kb = 0;
            status >> kb;
            return kb;
        }
    }
    return -1;
}

// The read a child measures; a function of its own so that a profiler can be
// told to count it alone (valgrind --tool=callgrind --toggle-collect=measuredRead).
[[gnu::noinline]] void measuredRead(bench::SaldosReaders& readers, Reader r) {
    readers.run(r);
}

// Prints "<wall ms> <cpu ms> <peak growth bytes>": the read alone, and how far
// the resident set rose above what the process held just before it.
int child(const QString& readerKey, const QString& path, int rows) {
    // The reader is read from its key, as the parent passed it.
    const Reader reader = readerOf(readerKey);
    bench::SaldosReaders readers(path, rows);
    // The table's pages in the engine's cache, as far as they fit, without holding any rows.
    {
        // A separate attachment, closed at the end of this block, so the pages are cached but no
        // rows stay held.
        fb::Connection warm(tftest::client(), tftest::params(path));
        warm.query("select count(*) from SALDOS");
    }
    // The same read once before, untimed and let go again: the statement is
    // prepared and the attachment warm, as for every reader in section 1.
    readers.run(reader == Reader::Refresh ? Reader::Open : reader);
    // The client layer keeps freed memory for the next read (worker.cpp); the
    // rows of the untimed read go back to the system here all the same, so
    // that the timed read shows the memory it needs, not memory it finds.
    mallopt(M_TRIM_THRESHOLD, 0);
    mallopt(M_TOP_PAD, 0);
    // Only Open's dataset is closed; Refresh's stays open for the timed refresh.
    if (reader == Reader::Open) readers.closeDataset();
    readers.releaseHeld();
    malloc_trim(0);
    mallopt(M_TRIM_THRESHOLD, kKeptFree);
    mallopt(M_TOP_PAD, kKeptFree);
    {
        // The stream closes at the end of the block, so the reset has been written before VmRSS is
        // read.
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5"; // the peak resident set starts again from the current one
    }
    const long rss0 = statusKb("VmRSS:");
    bench::Series s;
    s.measure([&] { measuredRead(readers, reader); });
    const long peak = statusKb("VmHWM:");
    // The peak's growth is in kB, so it is multiplied by 1,024: 300,000 kB gives 307,200,000
    // bytes.
    std::printf("%.3f %.3f %ld\n", s.median(), s.cpuMedian(), (peak - rss0) * 1024);
    // Flushed by hand because `std::_Exit` does not flush stdout.
    std::fflush(stdout);
    std::_Exit(0); // the engine's own shutdown is not part of the figure
}

// Runs this program again as `mode reader path rows` and answers the numbers it printed.
std::vector<double> spawnFigures(const char* mode, Reader r, const QString& path, int rows,
                                 const QString& outFile) {
    // Runs this same program again, as the kernel names it.
    const std::string self = "/proc/self/exe";
    const std::string key = bench::readerKey(r), p = path.toStdString(), n = std::to_string(rows);
    const std::string out = outFile.toStdString();
    // The child's arguments: program, mode, reader key, path and rows, ended by a null pointer;
    // the strings stay alive until the spawn returns.
    std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>(mode),
                            const_cast<char*>(key.c_str()),  const_cast<char*>(p.c_str()),
                            const_cast<char*>(n.c_str()),    nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout goes to `outFile`, truncated, so figures left by an earlier child are
    // never read back.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    // `posix_spawn` returns its error number rather than setting errno, so `err` itself goes to
    // `strerror`.
    const int err = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) throw std::runtime_error(std::string("cannot start a child: ") + std::strerror(err));
    int status = 0;
    // Waiting is retried when a signal interrupts it; any other failure throws.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    // A child killed by a signal or ending with a nonzero status counts as a failed read.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the " + key + " reader failed");
    std::ifstream in(out);
    std::vector<double> figures;
    // Reads every number the child printed, in order.
    for (double v; in >> v;)
        figures.push_back(v);
    if (figures.empty()) throw std::runtime_error("no figures from " + key);
    return figures;
}

struct ChildRun {
    double wallMs = 0, cpuMs = 0, peakBytes = 0;
};

// Runs one `--child` read and expects exactly its three figures: wall ms, CPU ms and peak bytes.
ChildRun spawnChild(Reader r, const QString& path, int rows, const QString& outFile) {
    const std::vector<double> f = spawnFigures("--child", r, path, rows, outFile);
    if (f.size() != 3) throw std::runtime_error("wrong figures from a child");
    return {f[0], f[1], f[2]};
}

// ---- the first reads of a process ----

constexpr int kFirstReads = 3, kLaterReads = 6, kFirstProcesses = 5;
// Three readers; firstReads uses index 0 as the floor and index 2 as the dataset's open.
constexpr Reader kFirstReaders[] = {Reader::Floor, Reader::Client, Reader::Open};

// Prints "<first wall> <first cpu> <later wall> <later cpu>" in ms: the medians
// of the first reads of this fresh process (its attachment made, nothing read
// yet) and of the reads after them.
int firstChild(const QString& readerKey, const QString& path, int rows) {
    const Reader reader = readerOf(readerKey);
    bench::SaldosReaders readers(path, rows);
    // The attachment is made before any timing, so the first reads measure the reads alone.
    readers.connect();
    bench::Series first, later;
    // Nine reads: the first three go to `first`, the next six to `later`.
    for (int i = 0; i < kFirstReads + kLaterReads; ++i) {
        (i < kFirstReads ? first : later).measure([&] { measuredRead(readers, reader); });
        if (reader == Reader::Open) readers.closeDataset();
        // The rows are let go after every read, so each read starts without held rows.
        readers.releaseHeld();
    }
    std::printf("%.3f %.3f %.3f %.3f\n", first.median(), first.cpuMedian(), later.median(),
                later.cpuMedian());
    std::fflush(stdout);
    std::_Exit(0);
}

void firstReads(const Figures& big) {
    QTemporaryDir dir;
    bench::Series first[3], later[3];
    // Five processes for each of the three readers, 15 children, the readers alternating within
    // each pass.
    for (int i = 0; i < kFirstProcesses; ++i)
        for (int k = 0; k < 3; ++k) {
            const std::vector<double> f =
                spawnFigures("--first", kFirstReaders[k], big.path, big.rows, dir.path() + "/first.txt");
            if (f.size() != 4) throw std::runtime_error("wrong figures from a first-reads child");
            // Each process adds one wall and one CPU median to the series of first reads and to
            // that of later reads.
            first[k].add(f[0], f[1]);
            later[k].add(f[2], f[3]);
        }
    QList<QStringList> rows;
    for (int k = 0; k < 3; ++k)
        rows << QStringList{readerName(kFirstReaders[k]), bench::duration(first[k].median()),
                            bench::duration(later[k].median()), bench::ratios(first[k], later[k]),
                            k == 0 ? "1×" : bench::ratios(first[k], first[0])};
    bench::print(QString("**The first reads of a process** (what an operator meets: the first open of a "
                         "section after the login). Each reader in a fresh process of its own, %1 times, "
                         "interleaved: its attachment made, then %2 reads of the 100,000 rows timed one by "
                         "one (the statement is prepared by the first, the rows let go after each), then %3 "
                         "more; the medians of the first %2 and of the later ones, then their median over "
                         "the processes.\n")
                     .arg(kFirstProcesses)
                     .arg(kFirstReads)
                     .arg(kLaterReads));
    bench::printTable({"reader", "first reads", "later reads", "first / later", "first / floor's first"},
                      rows);
    // The dataset's first opens divided by the floor's first reads, in wall and CPU time.
    bench::print(
        QString("First opens / the floor's first reads: %1; first opens / later opens of the same "
                "process: %2.\n")
            .arg(bench::goal("first opens of a process / the floor's first reads (wall)",
                             first[2].median() / first[0].median(), 1.10, true) +
                     QString(" (CPU %1×)").arg(first[2].cpuMedian() / first[0].cpuMedian(), 0, 'f', 2),
                 bench::ratios(first[2], later[2])));
}

// Section 1b: a 1,000,000-row table, each read in a child process, three runs of each reader.
int million() {
    constexpr int kRows = 1000000, kRuns = 3;
    QTemporaryDir dir;
    const QString path = bench::freshDatabase(dir.path(), "saldos1m.fdb");
    // The fill is timed once with a plain clock, not through a series.
    const auto t0 = std::chrono::steady_clock::now();
    bench::fillSaldos(path, kRows);
    const double fillMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();

    bench::Series series[5];
    double peak[5] = {0, 0, 0, 0, 0};
    // Three passes over the five readers: 15 child processes in all.
    for (int i = 0; i < kRuns; ++i)
        for (Reader r : bench::kReaders) {
            const ChildRun run = spawnChild(r, path, kRows, dir.path() + "/child.txt");
            series[int(r)].add(run.wallMs, run.cpuMs);
            // The largest peak of the three runs is reported, not a median.
            peak[int(r)] = std::max(peak[int(r)], run.peakBytes);
        }

    bench::print("## 1b. Reading 1,000,000 SALDOS rows: time and peak memory against the floor\n");
    bench::print(
        QString(
            "SALDOS filled with 1,000,000 rows by one `execute block` on the server (%1). Each read runs "
            "in a process of its own, %2 times, the readers interleaved, after the same read once untimed "
            "(statement prepared, attachment warm) and its rows let go; the figures are the medians "
            "of the read's wall and CPU time and the largest peak: how far the resident set rose "
            "during the read above what the process held just before it (`VmHWM` reset through "
            "`/proc/self/clear_refs`, `malloc_trim(0)` first). For `refresh()` the process opened "
            "the dataset first, so its peak is what the re-read adds over the rows already held. "
            "The readers are those of section 1.\n")
            .arg(bench::duration(fillMs))
            .arg(kRuns));
    QList<QStringList> rows;
    const bench::Series& floor = series[int(Reader::Floor)];
    for (Reader r : bench::kReaders) {
        const bench::Series& s = series[int(r)];
        rows << QStringList{readerName(r),
                            bench::duration(s.median()),
                            bench::duration(s.cpuMedian()),
                            r == Reader::Floor ? "1×" : bench::ratios(s, floor),
                            bench::megabytes(peak[int(r)]),
                            QString::number(peak[int(r)] / kRows, 'f', 0),
                            r == Reader::Floor ? "1×" : bench::ratio(peak[int(r)], peak[int(Reader::Floor)])};
    }
    bench::printTable(
        {"reader", "wall time", "CPU time", "time / floor", "peak RSS growth", "bytes / row", "peak / floor"},
        rows);
    bench::print(
        QString("**What the figures show.** Ten times the rows of section 1: open / floor %1, peak / "
                "floor %2; refresh / floor %3, QSqlTableModel / open %4. The floor keeps one copy of "
                "every fetched message, so its peak is what any reader must hold at least; the "
                "dataset's peak is its cache (a row's values side by side in 8-byte cells with a byte "
                "for their kind, texts shared per column), decoded on the connection's thread as the "
                "rows are fetched, with no intermediate result; its buffers grow in place.\n")
            .arg(bench::goal("open / floor, 1,000,000 rows (wall)",
                             series[int(Reader::Open)].median() / floor.median(), 1.15, true) +
                     QString(" (CPU %1×)")
                         .arg(series[int(Reader::Open)].cpuMedian() / floor.cpuMedian(), 0, 'f', 2),
                 bench::goal("open's peak memory / floor's, 1,000,000 rows",
                             peak[int(Reader::Open)] / peak[int(Reader::Floor)], 1.6, true),
                 bench::ratios(series[int(Reader::Refresh)], floor),
                 bench::ratios(series[int(Reader::Model)], series[int(Reader::Open)])));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        // The two child modes need exactly four arguments after the program; a rows argument that
        // is not a number reads as 0.
        if (argc == 5 && std::strcmp(argv[1], "--child") == 0)
            return child(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                         std::atoi(argv[4]));
        if (argc == 5 && std::strcmp(argv[1], "--first") == 0)
            return firstChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                              std::atoi(argv[4]));
        // Any other command line runs section 1 in this process.
        if (argc == 2 && std::strcmp(argv[1], "--million") == 0) return million();
        return inProcess();
    } catch (const std::exception& e) {
        // Errors of any mode, a child's included, print to stderr and end with status 1.
        std::fprintf(stderr, "bench_read: %s\n", data::errorText(e).toLocal8Bit().constData());
        return 1;
    }
}
