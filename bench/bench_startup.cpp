// Start-up to the first shown window: the program on the demo data, run by
// its start-up probe (startup_probe.cpp: the program's own code, ending once
// the window is active and painted), next to the bare window
// (bare_window.cpp), each started as a child process on Qt's offscreen
// platform; wall time, CPU time and peak resident memory from wait4.
//
// Usage: bench_startup <startup probe> <bare window> <demo database>
#include "harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The parent's environment, copied into the child's with the two measuring variables replaced.
extern char** environ;

namespace {

// Counted runs per subject; an odd count makes each median a single measured run (the 8th of 15
// when sorted).
constexpr int kRuns = 15;
// Seconds a child may run before SIGALRM makes killChild end it.
constexpr unsigned kTimeoutSeconds = 60;

// Shared between spawn and the signal handler: the pid being waited for, or 0 when no child runs,
// in which case the handler does nothing.
pid_t runningChild = 0;

// Only kills the child; wait4 in spawn then reaps it, and since it ended by a signal spawn throws
// and the benchmark stops.
void killChild(int) {
    if (runningChild > 0) kill(runningChild, SIGKILL);
}

// One child's figures: wall and CPU time in milliseconds, and peak resident size in kilobytes as
// wait4 reports it on Linux.
struct Run {
    double wallMs = 0, cpuMs = 0;
    long peakKb = 0;
};

// Starts `program` with the measuring environment and waits for its end;
// its output goes to `log`. A child that does not end in time is killed.
Run spawn(const QString& program, const QString& suiteFolder, const QString& log) {
    // Any inherited QT_QPA_PLATFORM or TRIVANEL_DIR is dropped so that the values pushed below are
    // the only ones the child sees.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("QT_QPA_PLATFORM=", 0) == 0 || v.rfind("TRIVANEL_DIR=", 0) == 0) continue;
        env.push_back(v);
    }
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("TRIVANEL_DIR=" + suiteFolder.toStdString());
    // These pointers point into the strings of env, which must stay alive and unchanged until
    // posix_spawn has copied them.
    std::vector<char*> envp;
    for (std::string& v : env)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    const std::string path = program.toStdString();
    const std::string logPath = log.toStdString();
    std::vector<char*> argv{const_cast<char*>(path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output is appended to the log, so every run of every subject lands in
    // the same file, one after another.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // Standard error goes to the same log as standard output.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

    Run r;
    // Taken before posix_spawn, so the wall time includes creating the process and loading the
    // program.
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int err = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn reports its failure as a return value, not through errno, hence strerror(err).
    if (err != 0) throw std::runtime_error("cannot start " + path + ": " + std::strerror(err));
    runningChild = pid;
    // Armed only after runningChild holds the pid, so a firing alarm always has a child to kill.
    alarm(kTimeoutSeconds);
    int status = 0;
    rusage usage{};
    // SIGALRM interrupts wait4 with EINTR; the loop waits again until the killed child is reaped.
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) throw std::runtime_error("wait4 failed");
    }
    const auto t1 = std::chrono::steady_clock::now();
    alarm(0);
    runningChild = 0;
    // A nonzero exit or a death by signal aborts the whole benchmark; the message names the log
    // holding the child's output.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(path + " did not end cleanly (see " + logPath + ")");
    r.wallMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
    // Converts a timeval to milliseconds: 1 s and 500000 µs give 1500 ms.
    auto ms = [](const timeval& tv) { return double(tv.tv_sec) * 1000 + double(tv.tv_usec) / 1000; };
    // CPU time is user plus system time of the child alone, as wait4 reports for that pid.
    r.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    r.peakKb = usage.ru_maxrss;
    return r;
}

struct Subject {
    QString label, program;
    bench::Series time;
    long peakKb = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Three paths are required: the start-up probe, the bare window and the demo database.
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_startup <startup probe> <bare window> <demo database>\n");
        return 2;
    }
    // The handler is installed for SIGALRM only, so the alarm armed in spawn kills the child
    // instead of ending this process.
    struct sigaction sa {};
    sa.sa_handler = killChild;
    sigaction(SIGALRM, &sa, nullptr);
    try {
        const QString demoDatabase = QString::fromLocal8Bit(argv[3]);
        QTemporaryDir dir;
        // The program reads TRIVANEL.INI from its own folder: a copy of it with
        // the central server left empty opens the suite folder's database.
        const QString programFolder = dir.path() + "/program/";
        const QString suiteFolder = dir.path() + "/suite/";
        QDir().mkpath(programFolder);
        QDir().mkpath(suiteFolder + "dados");
        const QString program = programFolder + "TabelasFinanceiras";
        // QFile::copy does not overwrite an existing file; the temporary folder is new, so it
        // starts empty.
        if (!QFile::copy(QString::fromLocal8Bit(argv[1]), program))
            throw std::runtime_error("cannot copy the program");
        // The copy gets owner execute permission so that posix_spawn can run it.
        QFile::setPermissions(program,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        auto write = [](const QString& path, const QByteArray& bytes) {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                throw std::runtime_error("cannot write " + path.toStdString());
        };
        write(programFolder + "TRIVANEL.INI", "IP DO SERVIDOR CENTRAL.........................: \r\n");
        write(suiteFolder + "SaltaTab.db", {}); // no login panel
        write(suiteFolder + "CaminhoGDS.txt", "/usr/lib/x86_64-linux-gnu/\r\n");
        const QString database = suiteFolder + "dados/trivanel.bd";
        const QString log = dir.path() + "/children.log";

        // The order matters: the bare window is taken as first() and the program as last() when
        // the table is printed.
        QList<Subject> subjects = {
            {"bare window (`bench/bare_window`)", QString::fromLocal8Bit(argv[2]), {}, 0},
            {"the program (`bench/startup_probe`)", program, {}, 0}};
        auto once = [&](Subject& s, bool counted) {
            // Every run starts from the demo database as it was made.
            QFile::remove(database);
            // QFile::copy does not overwrite, which is why the previous run's database is removed
            // first.
            if (!QFile::copy(demoDatabase, database))
                throw std::runtime_error("cannot copy the demo database");
            QFile::setPermissions(database, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            const Run r = spawn(s.program, suiteFolder, log);
            // Warm-up runs are timed by spawn but nothing is kept.
            if (!counted) return;
            s.time.add(r.wallMs, r.cpuMs);
            // Peak memory keeps the largest value over all counted runs, while the times keep
            // every sample for their medians.
            s.peakKb = std::max(s.peakKb, r.peakKb);
        };
        for (Subject& s : subjects)
            once(s, false); // fonts, libraries and files in the system's caches
        // Both subjects alternate within each round, so a change in the machine's load during the
        // benchmark falls on both alike.
        for (int i = 0; i < kRuns; ++i)
            for (Subject& s : subjects)
                once(s, true);

        const Subject& bare = subjects.first();
        const Subject& real = subjects.last();
        bench::print("## 5. Start-up to the first shown window, demo data\n");
        bench::print(
            QString("Each program started %1 times as a child process (after one untimed run each), "
                    "interleaved, with `QT_QPA_PLATFORM=offscreen`: each "
                    "ends right after its first window is active and painted, the program once its "
                    "session has started (the rows of every section read). Wall time runs from "
                    "`posix_spawn` to the child's end, so it includes closing the database and the "
                    "embedded engine; CPU time and peak memory (`ru_maxrss`) come from `wait4`. "
                    "The program is run by its start-up probe (`bench/startup_probe`), which runs the "
                    "program's own code and ends it there; it runs from a copy in a temporary folder with a "
                    "`TRIVANEL.INI` whose "
                    "central server is empty, a suite folder with `SaltaTab.db` (no login) and a copy "
                    "of the demo database (db/schema.sql and db/demo.sql loaded by `isql-fb` as "
                    "scripts/demo.sh does, plus this user's workstation), fresh for every run. The "
                    "bare window opens one connection through `fb::Connection` and runs the same "
                    "selects: the workstation in ESTACOES, FORMASPG, CONTAS, SALDOS, FORMAPAD, "
                    "CONTAPAD and FP.\n")
                .arg(kRuns));
        QList<QStringList> rows;
        for (const Subject& s : subjects)
            rows << QStringList{s.label, bench::duration(s.time.median()),
                                bench::duration(s.time.cpuMedian()),
                                bench::megabytes(double(s.peakKb) * 1024)};
        // Each ratio divides the program's median by the bare window's median; for example 220 ms
        // against 200 ms gives 1.10×.
        rows << QStringList{"program / bare", bench::ratio(real.time.median(), bare.time.median()),
                            bench::ratio(real.time.cpuMedian(), bare.time.cpuMedian()),
                            bench::ratio(double(real.peakKb), double(bare.peakKb))};
        bench::printTable({"", "wall time (median)", "CPU time (median)", "peak RSS (largest)"}, rows);
        // The wall-time goal is met when the program's median is at most 1.10 times the bare
        // window's.
        bench::print(
            QString("**What the ratio shows.** The program reaches its first window in %1 of the "
                    "bare window's wall time, %2 of its CPU time and %3 of its peak memory. CPU time "
                    "depends least on whatever else the machine runs (see the load average above); "
                    "wall time also holds waiting for the disk and for the processors. The "
                    "difference is what the program itself adds to the same connection and reads: "
                    "reading TRIVANEL.INI, marking the workstation in use, building the first section "
                    "(\"Condições de Pagto\") with its data-bound controls and grid, and holding the "
                    "rows of every table in cached datasets; the four other sections are built when "
                    "first shown. Starting Qt, the Firebird engine and the fonts is common to both. "
                    "A profile of both under callgrind (`valgrind --tool=callgrind`, which counts "
                    "instructions of every thread, hardly disturbed by other load on the machine) "
                    "shows where the program's extra goes: laying out and drawing the text of its "
                    "labels, buttons and grid (text shaping, glyphs of four font sizes and weights, "
                    "the fonts' lookup), building the widgets of the first section and painting "
                    "them; the "
                    "connection, the selects and the rows read are the same work in both. The "
                    "bare window, one label, draws a few glyphs of one font.\n")
                .arg(bench::goal("start-up: the program / the bare window (wall)",
                                 real.time.median() / bare.time.median(), 1.10, true),
                     bench::ratio(real.time.cpuMedian(), bare.time.cpuMedian()),
                     bench::ratio(double(real.peakKb), double(bare.peakKb))));
    } catch (const std::exception& e) {
        // Any failure in setup, spawning or a child's exit ends here with exit code 1; a wrong
        // argument count gives 2.
        std::fprintf(stderr, "bench_startup: %s\n", e.what());
        return 1;
    }
    return 0;
}
