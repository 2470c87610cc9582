/*
 * Helpers for the benchmarks: Series gets CPU times from a process clock and reduces samples to
 * medians, the process's memory and write calls are read from malloc and /proc, and figures are
 * formatted as text for Markdown output. goal both returns its verdict as text and, when
 * TF_BENCH_GOALS names a file, appends a table row to it. configure and execute point a data
 * module, or a single statement, at a database file through the test client library.
 */
#include "harness.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>

#include <malloc.h>
#include <unistd.h>

namespace bench {

// CPU time of the whole process, all threads together, in milliseconds.
double Series::threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000 + double(ts.tv_nsec) / 1e6;
}

// Takes the samples by value so sorting leaves the series untouched; an empty series gives 0.
double Series::medianOf(std::vector<double> s) {
    if (s.empty()) return 0;
    std::sort(s.begin(), s.end());
    const std::size_t n = s.size();
    // An odd count takes the middle sample, as 2 of {3, 1, 2}; an even one averages the two middle
    // ones, 2.5 of {4, 1, 3, 2}.
    return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

// Bytes in use in malloc's arenas plus those in blocks mapped on their own.
std::size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    // The second field of statm is resident pages, turned into bytes by the page size.
    return resident * std::size_t(sysconf(_SC_PAGESIZE));
}

long writeCalls() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "syscw:") return value;
    // -1 when no syscw line was read.
    return -1;
}

QString duration(double ms) {
    if (ms >= 1000) return QString::number(ms / 1000, 'f', 2) + " s";
    if (ms >= 100) return QString::number(ms, 'f', 0) + " ms";
    if (ms >= 10) return QString::number(ms, 'f', 1) + " ms";
    if (ms >= 1) return QString::number(ms, 'f', 2) + " ms";
    return QString::number(ms * 1000, 'f', 0) + " µs";
}

QString ratio(double a, double b) {
    // A dash instead of dividing by zero or a negative base.
    if (b <= 0) return "–";
    const double r = a / b;
    // From 100 upward the ratio is rounded and grouped: 1234.4 gives "1,234×".
    return (r >= 100 ? number(std::llround(r)) : QString::number(r, 'f', 2)) + "×";
}

QString ratios(const Series& a, const Series& b) {
    return ratio(a.median(), b.median()) + " (CPU " + ratio(a.cpuMedian(), b.cpuMedian()) + ")";
}

QString megabytes(double bytes) {
    const double mib = bytes / (1024.0 * 1024.0);
    if (std::abs(mib) >= 1024) return QString::number(mib / 1024, 'f', 2) + " GiB";
    return QString::number(mib, 'f', 1) + " MiB";
}

QString number(long long n) {
    QString digits = QString::number(n);
    // Commas are inserted from the right in steps of three: 1234567 becomes "1234,567", then
    // "1,234,567".
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, ',');
    return digits;
}

QString goal(const QString& what, double value, double limit, bool atMost, const QString& unit) {
    const bool met = atMost ? value <= limit : value >= limit;
    // Ratios get two decimals, other units none.
    const int digits = unit == "×" ? 2 : 0;
    const QString figure = QString::number(value, 'f', digits) + unit;
    const QString wanted =
        QString("%1 %2%3").arg(atMost ? "≤" : "≥", QString::number(limit, 'f', digits), unit);
    if (const QByteArray file = qgetenv("TF_BENCH_GOALS"); !file.isEmpty()) {
        std::FILE* out = std::fopen(file.constData(), "a");
        if (out) {
            const QString line =
                QString("| %1 | %2 | %3 | %4 |\n").arg(what, figure, wanted, met ? "met" : "**not met**");
            std::fputs(line.toUtf8().constData(), out);
            std::fclose(out);
        }
    }
    return QString("%1 (goal %2: %3)").arg(figure, wanted, met ? "met" : "not met");
}

void printTable(const QStringList& header, const QList<QStringList>& rows) {
    QStringList lines;
    lines << "| " + header.join(" | ") + " |";
    QStringList rule;
    // The first column is left-aligned, the rest right-aligned for figures.
    for (int i = 0; i < header.size(); ++i)
        rule << (i == 0 ? "---" : "---:");
    lines << "| " + rule.join(" | ") + " |";
    for (const QStringList& r : rows)
        lines << "| " + r.join(" | ") + " |";
    print(lines.join('\n') + "\n");
}

void print(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

QString freshDatabase(const QString& dir, const QString& name) {
    return tftest::freshDatabase(dir, name);
}

void configure(data::DataModule& dm, const QString& path) {
    dm.connection.setParam("DataBase", path);
    // The requested name is ignored: the data module always gets the test client library.
    dm.connection.libraryFile = [](const QString&) { return tftest::clientLibrary(); };
    dm.setSeparators({'/', ':', ','});
}

void execute(const QString& path, const QString& sql) {
    fb::Connection con(tftest::client(), tftest::params(path));
    con.execute(sql.toStdString());
}

} // namespace bench
