// A small measuring harness for the benchmarks: repeated runs reduced to
// their median, the process's memory, fresh databases and Markdown output.
// Each benchmark program prints one section of docs/performance.md.
#pragma once

#include "data/data_module.h"
#include "fbtest.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <vector>

namespace bench {

// Samples of one measured operation, in milliseconds: wall-clock time, and
// the CPU time of the process (the embedded engine works in the connection's
// own thread, the bare loops in the measuring one), which other load on the
// machine disturbs far less.
class Series {
  public:
    template <class F> void measure(F&& f) {
        const double cpu0 = threadCpuMs();
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        cpu_.push_back(threadCpuMs() - cpu0);
        wall_.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    void add(double wallMs, double cpuMs) {
        wall_.push_back(wallMs);
        cpu_.push_back(cpuMs);
    }
    double median() const { return medianOf(wall_); }
    double cpuMedian() const { return medianOf(cpu_); }
    int count() const { return int(wall_.size()); }

  private:
    static double threadCpuMs();
    static double medianOf(std::vector<double> v);
    std::vector<double> wall_, cpu_;
};

// Bytes the heap has handed out and not taken back (every malloc arena, the
// connection's thread's too, and the mapped blocks); exact where the resident
// size hides reused memory.
std::size_t heapInUse();
// Resident set size of this process, from /proc/self/statm.
std::size_t residentBytes();
// Write calls this process has made so far (syscw of /proc/self/io): the
// database file's page writes, which the engine makes synchronous.
long writeCalls();

// "12.3 ms", "1.25 s" and the like.
QString duration(double ms);
// "1.27×".
QString ratio(double a, double b);
// The ratio of the wall-time medians, with that of the CPU-time medians: "1.27× (CPU 1.05×)".
QString ratios(const Series& a, const Series& b);
QString megabytes(double bytes); // "12.3 MiB", "3.20 GiB"
QString number(long long n);     // 100,000

// "1.03× (goal ≤ 1.05×: met)": `value` against its goal. Where the
// environment names a file in TF_BENCH_GOALS, a line for the goals' summary
// goes there too: what, the figure, the goal and whether it was met.
QString goal(const QString& what, double value, double limit, bool atMost, const QString& unit = "×");

// A Markdown table.
void printTable(const QStringList& header, const QList<QStringList>& rows);
void print(const QString& text);

// A fresh database file from db/schema.sql inside `dir`.
QString freshDatabase(const QString& dir, const QString& name);
// A data module pointed at `path` through the embedded engine, as the tests configure it.
void configure(data::DataModule& dm, const QString& path);
// Runs one statement on its own connection and commits it.
void execute(const QString& path, const QString& sql);

} // namespace bench
