// Round trips per action over the network: a section's read, "Incluir" (the
// new row's number) and "Salvar" (the row stored, the table read back) through
// the data module, against the bare statements they need sent
// through the client layer, counted by a proxy between the program and a
// server of its own; and what each costs at 200 ms per packet each way.
#include "harness.h"
#include "private_server.h"
#include "tcp_proxy.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace std::chrono_literals;

namespace {

struct Count {
    int trips = 0;
    qint64 ms = 0;
};

Count count(tftest::TcpProxy& proxy, const std::function<void()>& action) {
    proxy.resetCount();
    QElapsedTimer t;
    t.start();
    action();
    return {proxy.roundTrips(), t.elapsed()};
}

} // namespace

int main() {
    QTemporaryDir root;
    tftest::PrivateServer server(root.path());
    if (!server.start()) {
        std::fprintf(stderr, "bench_roundtrips: the private server did not start\n");
        return 1;
    }
    const QString file = tftest::freshDatabase(root.path(), "roundtrips.fdb");
    tftest::TcpProxy proxy(server.prefix().section('/', 1).section(':', 0, 0).toInt());
    const QString database = proxy.prefix() + file;
    {
        fb::Connection con(tftest::client(), tftest::params(server.prefix() + file));
        tftest::runScript(con, "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMCONTA, TITULARCTA) values (1, "
                               "'Banco', '900', 'Alfa');\n"
                               "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMCONTA, TITULARCTA) values (2, "
                               "'Caixa', '100', 'Loja')");
    }

    tftest::Module m(database);
    fb::Connection bare(tftest::client(), tftest::params(database));
    bare.open();
    m.dm.connection.connection(); // both attached before counting
    int serial = 100;

    const auto sectionRead = [&] {
        m.dm.accounts.close();
        m.dm.accounts.open();
    };
    const auto bareRead = [&] { bare.query(m.dm.accounts.sql().toStdString()); };
    // "Incluir" reads the largest number for the new row; "Salvar" stores it and reads the table again.
    const auto add = [&] {
        data::Dataset& fp = m.dm.paymentConditions;
        if (!fp.active()) fp.open();
        fp.insert(data::Dataset::Place::AtEnd);
    };
    const auto bareAdd = [&] { bare.query(data::sql::MaxFormasPG.toStdString()); };
    const auto save = [&] {
        data::Dataset& fp = m.dm.paymentConditions;
        fp.setText("DESCRICAO", "Condição " + QString::number(++serial));
        (void)fp.save();
    };
    const auto bareSave = [&] {
        fb::Transaction t = bare.begin();
        t.send("insert into FORMASPG (CODIGOFP, DESCRICAO) values (?, ?)",
               {fb::Value::integer(++serial), fb::Value::bytes("bare")});
        t.commit();
        bare.query("select * from FORMASPG");
    };

    struct Row {
        const char* action;
        std::function<void()> program, statements;
    };
    const Row rows[] = {{"a section's read (CONTAS)", sectionRead, bareRead},
                        {"\"Incluir\": a new row numbered (FORMASPG)", add, bareAdd},
                        {"\"Salvar\": the new row stored, read back (FORMASPG)", save, bareSave}};

    std::printf(
        "## 6. Round trips per action over the network\n\n"
        "Counted by a TCP proxy between the client library and a Firebird server on 127.0.0.1: a round "
        "trip is each time the client speaks again after the server answered. Each action runs once "
        "to prepare its statements, then is counted; *statements* are the bare statements the action "
        "needs, sent through the client layer on a connection of their own (`bench/bench_roundtrips.cpp`). "
        "The times are those of the same counted action with the proxy holding every packet 200 ms each "
        "way.\n\n"
        "| action | program: round trips | statements: round trips | program at 200 ms | statements at "
        "200 ms |\n| --- | ---: | ---: | ---: | ---: |\n");
    // "Incluir" and "Salvar" alternate: each counted "Salvar" stores the row the "Incluir" before it began.
    const auto once = [&](const Row& r, bool program) {
        if (&r == &rows[2] && program) add();
        const Count c = count(proxy, program ? r.program : r.statements);
        if (&r == &rows[1] && program) save();
        return c;
    };
    for (const Row& r : rows) {
        once(r, true);
        once(r, false);
        const Count p = once(r, true);
        const Count s = once(r, false);
        proxy.setDelay(200ms);
        const Count ps = once(r, true);
        const Count ss = once(r, false);
        proxy.setDelay(0ms);
        std::printf("| %s | %d | %d | %.2f s | %.2f s |\n", r.action, p.trips, s.trips, double(ps.ms) / 1000,
                    double(ss.ms) / 1000);
    }
    std::printf("\n");
    return 0;
}
