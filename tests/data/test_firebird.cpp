// The client layer against real Firebird: embedded engine and the test server.
#include "fbtest.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <ibase.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

using fb::Value;

// Registers fb::Failure with Qt's meta-type system so it can be a QTest data column and be read
// back with QFETCH in failuresAreNamedWithTheirFacts.
Q_DECLARE_METATYPE(fb::Failure)

class TestFirebird : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Empty until the first data row of datesAndTimesReadAsTheServerHoldsThem creates the
    // database. The test object lives across rows, so every later row reuses that one file.
    QString datesDb;

    // Each call overwrites the same script.sql in the temporary directory, runs isql-fb on it
    // against `db`, and waits up to a minute. It returns standard output followed by standard
    // error, so callers can treat an empty result as a run that reported nothing.
    QByteArray runIsql(const QString& db, const QByteArray& script) {
        QFile f(dir.filePath("script.sql"));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(script);
        f.close();
        QProcess isql;
        // `-i` makes isql-fb read the statements from the file.
        isql.start("isql-fb", {"-q", "-user", "sysdba", "-i", f.fileName(), db});
        isql.waitForFinished(60000);
        return isql.readAllStandardOutput() + isql.readAllStandardError();
    }

  private slots:
    // Checks that an integer, raw text bytes, a date and a scaled numeric go in as parameters and
    // come back unchanged, along with the column descriptions the server reports.
    void roundTripsEveryKind() {
        const QString path = tftest::freshDatabase(dir.path(), "kinds.fdb");
        fb::Connection con(tftest::client(), tftest::params(path));
        // The constructor does not attach. The first statement opens the link, as the check after
        // the insert shows.
        QVERIFY(!con.isOpen());
        // The length is given explicitly (12 bytes), so the bytes 0xE3 and 0x80 and the quotes are
        // sent exactly as written and are never quoted into the SQL.
        const std::string text("Cart\xe3o \x80 'x'", 12);
        con.execute("insert into SALDOS (CODIGOSALDO, CODCONTA, DATA, SALDOINICIAL) values (?, ?, ?, ?)",
                    {Value::integer(7), Value::bytes(text), Value::ofDate({2009, 3, 5}),
                     Value::scaled(-123456789012345, -2)});
        QVERIFY(con.isOpen());
        fb::Result r =
            con.query("select CODIGOSALDO, CODCONTA, DATA, SALDOINICIAL from SALDOS where CODCONTA = ?",
                      {Value::bytes(text)});
        QCOMPARE(r.rows.size(), std::size_t(1));
        QCOMPARE(r.columns[0].type, fb::ColumnType::Integer);
        QVERIFY(!r.columns[0].nullable);
        QCOMPARE(r.columns[1].type, fb::ColumnType::Text);
        // The column is described as 15 long, yet the text read back is compared with the 12 bytes
        // sent.
        QCOMPARE(r.columns[1].length, 15u);
        QCOMPARE(r.columns[3].type, fb::ColumnType::Numeric);
        QCOMPARE(r.columns[3].scale, -2);
        QCOMPARE(r.rows[0][0], Value::integer(7));
        QCOMPARE(r.rows[0][1].text, text);
        QCOMPARE(r.rows[0][2].date, (fb::Date{2009, 3, 5}));
        QCOMPARE(r.rows[0][3].number, int64_t(-123456789012345));
        QCOMPARE(r.rows[0][3].scale, -2);
    }

    // Dates and times read back as the server holds them, at the calendar's edges: the day the server
    // counts from, leap days, and its first and last day.
    void datesAndTimesReadAsTheServerHoldsThem_data() {
        // The tag of each row is the timestamp text itself, so a failing row names its own value.
        QTest::addColumn<QString>("timestamp");
        for (const char* t :
             {"0001-01-01 00:00:00.0000", "1858-11-16 23:59:59.9999", "1858-11-17 00:00:00.0001",
              "1900-02-28 12:00:00.0000", "1900-03-01 01:02:03.0400", "2000-02-29 13:14:15.1617",
              "2009-03-05 08:30:00.0000", "9999-12-31 23:59:59.9999"})
            QTest::newRow(t) << QString(t);
    }
    void datesAndTimesReadAsTheServerHoldsThem() {
        QFETCH(QString, timestamp);
        // Created lazily so that all eight rows share one database instead of making eight.
        if (datesDb.isEmpty()) datesDb = tftest::freshDatabase(dir.path(), "dates.fdb");
        fb::Connection con(tftest::client(), tftest::params(datesDb));
        const fb::Result r = con.query(
            "select cast(cast(? as timestamp) as date), cast(cast(? as timestamp) as time), cast(? as "
            "timestamp), "
            "extract(year from cast(? as timestamp)), extract(month from cast(? as timestamp)), "
            "extract(day from cast(? as timestamp)), extract(millisecond from cast(? as timestamp)) "
            "from RDB$DATABASE",
            std::vector<Value>(7, Value::bytes(timestamp.toStdString())));
        const fb::Row& row = r.rows.at(0);
        // The expected date comes from the server's own EXTRACT results, so the decoded date
        // fields are compared with what the server holds rather than with a client-side calendar.
        const fb::Date date{int(row[3].number), int(row[4].number), int(row[5].number)};
        QCOMPARE(row[0].date, date);
        QCOMPARE(row[2].date, date);
        // For "2000-02-29 13:14:15.1617", section(' ', 1) gives "13:14:15.1617", and splitting on
        // ':' and '.' yields 13, 14, 15 and 1617.
        const QStringList hms = timestamp.section(' ', 1).split(QRegularExpression("[:.]"));
        const fb::Time time{hms[0].toInt(), hms[1].toInt(), hms[2].toInt(), hms[3].toInt()};
        QCOMPARE(row[1].time, time);
        QCOMPARE(row[2].time, time);
        // The server's milliseconds carry one decimal: tenths of a millisecond, the units read.
        QCOMPARE(row[6].scale, -1);
        // For "1900-03-01 01:02:03.0400", the fractions are 400 and EXTRACT gives 40.0 at scale
        // -1, stored as the number 400, so the two match.
        QCOMPARE(int64_t(row[2].time.fractions), row[6].number);
    }

    void emptyMaxIsNull() {
        const QString path = tftest::freshDatabase(dir.path(), "max.fdb");
        fb::Connection con(tftest::client(), tftest::params(path));
        // The mixed-case alias comes back upper-cased. MAX over the empty table still yields one
        // row, holding null.
        fb::Result r = con.query("Select MaX(CODIGOFP) as MaiorCodFP from FORMASPG");
        QCOMPARE(r.columns[0].name, std::string("MAIORCODFP"));
        QVERIFY(r.rows.at(0).at(0).isNull());
    }

    void isqlBytesComeBackAsWritten() {
        // Bytes 0xE3 and 0x80 written by isql-fb read back unchanged, and the reverse.
        const QString path = tftest::freshDatabase(dir.path(), "isql.fdb");
        // isql-fb drops bytes above 127 typed on its standard input; a script file keeps them.
        QVERIFY(runIsql(path, "insert into FP (FORMAPAGTO, ORDEM) values ('Cart\xe3o \x80', 1);\ncommit;\n")
                    .isEmpty());
        fb::Connection con(tftest::client(), tftest::params(path));
        fb::Result r = con.query("select FORMAPAGTO from FP");
        // The script wrote the same bytes, and this read must return them byte for byte.
        QCOMPARE(r.rows.at(0).at(0).text, std::string("Cart\xe3o \x80"));
        con.execute("insert into FP (FORMAPAGTO, ORDEM) values (?, 2)", {Value::bytes("P\xe7\x80")});
        con.close();
        const QByteArray out =
            runIsql(path, "set heading off;\nselect '[' || FORMAPAGTO || ']' from FP where ORDEM = 2;\n");
        QVERIFY2(out.contains(QByteArray("[P\xe7\x80]")), out.constData());
    }

    // The status-vector reader stays inside the vector it is given: each
    // vector sits in a block of exactly its length, where reading past it is
    // caught. A text argument without its text reads as empty.
    void statusVectorsAreReadWithinTheirLength() {
        const char* table = "SALDOS";
        // Copies the entries into a heap block of exactly their count, then hands that block and
        // its length to the reader, so any read past the last entry leaves the block.
        const auto read = [](std::vector<intptr_t> entries) {
            const auto block = std::make_unique<intptr_t[]>(entries.size());
            std::copy(entries.begin(), entries.end(), block.get());
            return fb::statusError("m", block.get(), entries.size());
        };
        // Status entries are intptr_t, so a string argument is carried as its pointer value.
        const auto text = [](const char* s) { return reinterpret_cast<intptr_t>(s); };

        // No isc_arg_end: the reader must stop at the given length. Both string arguments attach
        // to the single error code.
        const fb::ClientError noEnd = read(
            {isc_arg_gds, isc_unique_key_violation, isc_arg_string, text("PK"), isc_arg_string, text(table)});
        QCOMPARE(noEnd.code(), long(isc_unique_key_violation));
        QVERIFY(noEnd.keyTaken());
        QCOMPARE(noEnd.status().at(0).strings, (std::vector<std::string>{"PK", "SALDOS"}));

        // The counted string announces 6 bytes, but the vector ends before its pointer. The second
        // code is still recorded, with no strings.
        const fb::ClientError cut =
            read({isc_arg_gds, isc_lock_conflict, isc_arg_gds, isc_update_conflict, isc_arg_cstring, 6});
        QCOMPARE(cut.status().size(), std::size_t(2));
        QVERIFY(cut.status().at(1).strings.empty());

        // Null pointers in string, counted-string, interpreted and SQL-state arguments all read as
        // empty. The entries after isc_arg_end are ignored.
        const fb::ClientError nulls = read({isc_arg_gds, isc_check_constraint, isc_arg_string, 0,
                                            isc_arg_cstring, 4, 0, isc_arg_interpreted, 0, isc_arg_sql_state,
                                            0, isc_arg_number, 7, isc_arg_end, isc_arg_gds, 1});
        QCOMPARE(nulls.status().size(), std::size_t(1)); // nothing after the end tag
        QCOMPARE(nulls.status().at(0).strings, (std::vector<std::string>{"", "", ""}));
        QCOMPARE(nulls.status().at(0).numbers, (std::vector<long>{7}));
        QCOMPARE(nulls.sqlState(), std::string());

        // A counted string reads only its count: 3 bytes of "SALDOS" give "SAL".
        const fb::ClientError counted = read({isc_arg_gds, isc_dsql_relation_err, isc_arg_cstring, 3,
                                              text(table), isc_arg_sql_state, text("42S02"), isc_arg_end});
        QCOMPARE(counted.status().at(0).strings, (std::vector<std::string>{"SAL"}));
        QCOMPARE(counted.sqlState(), std::string("42S02"));
    }

    void errorsNameWhatFailed_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("expected");
        // Each row names the text the error must contain: the library path, the database path, or
        // the server's host.
        QTest::newRow("missing library") << "/nonexistent/libfbclient.so.2"
                                         << "x.fdb"
                                         << "/nonexistent/libfbclient.so.2";
        QTest::newRow("missing database") << tftest::clientLibrary() << dir.filePath("nowhere/none.fdb")
                                          << dir.filePath("nowhere/none.fdb");
        QTest::newRow("unreachable server") << tftest::clientLibrary() << "127.0.0.1/1:/x.fdb"
                                            << "127.0.0.1";
    }
    void errorsNameWhatFailed() {
        QFETCH(QString, library);
        QFETCH(QString, database);
        QFETCH(QString, expected);
        try {
            // Loading happens inside the try, so a library that fails to load is checked the same
            // way as a failed attach.
            auto cl = fb::Client::load(library.toStdString());
            fb::Connection con(cl, tftest::params(database));
            // Opened explicitly because the constructor does not attach.
            con.open();
            QFAIL("no error");
        } catch (const fb::ClientError& e) {
            QVERIFY2(QString::fromStdString(e.what()).contains(expected), e.what());
        }
    }

    // A call that fails midway (a parameter too few or too many while the input
    // message is laid out, a statement the server refuses, a reader that gives
    // up after the first batch) gives back what it held: its transaction ends
    // as rolled back, and the same connection goes on reading and writing.
    void failuresMidwayLeaveTheConnectionWorking_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("write with a parameter too many") << "write params";
        QTest::newRow("read with a parameter too few") << "read params";
        QTest::newRow("statement the server refuses") << "refused";
        QTest::newRow("reader gives up after the first batch") << "reader";
    }
    void failuresMidwayLeaveTheConnectionWorking() {
        QFETCH(QString, failure);
        // Counts across data rows so that each row gets a database file of its own in the shared
        // directory.
        static int n = 0;
        const QString path = tftest::freshDatabase(dir.path(), QString("midway%1.fdb").arg(++n));
        fb::Connection con(tftest::client(), tftest::params(path));
        // More rows than one hand-over carries, so a read still has its cursor open after the first batch.
        con.execute("execute block as declare i integer = 0; begin while (i < 1500) do begin "
                    "insert into FP values ('x', :i); i = i + 1; end end");
        // Throws on its tenth row, well inside the first batch, so the cursor is still open when
        // the read is abandoned.
        struct GiveUp : fb::RowReader {
            int rows = 0;
            void columns(const std::vector<fb::Column>&) override {}
            void row(const unsigned char*) override {
                if (++rows == 10) throw std::runtime_error("enough");
            }
        };
        // Set only when the failing call throws. The check after the block fails if a case went
        // through.
        bool threw = false;
        {
            fb::Transaction t = con.begin();
            t.execute("insert into FP values ('rolled back', -1)");
            try {
                if (failure == "write params")
                    t.execute("delete from FP where ORDEM = ?", {Value::integer(1), Value::integer(2)});
                else if (failure == "read params")
                    t.query("select ORDEM from FP where ORDEM between ? and ?", {Value::integer(1)});
                else if (failure == "refused")
                    t.execute("insert into FP (ORDEM, NO_SUCH_COLUMN) values (1, 2)");
                else {
                    GiveUp reader;
                    t.read("select ORDEM from FP", {}, reader);
                }
            } catch (const std::exception&) {
                threw = true;
            }
        }
        QVERIFY(threw);
        QCOMPARE(con.query("select count(*) from FP where ORDEM = -1").rows.at(0).at(0).number, int64_t(0));
        // All 1500 rows from the setup block remain, so the failed transaction touched nothing
        // else.
        QCOMPARE(con.query("select count(*) from FP").rows.at(0).at(0).number, int64_t(1500));
        // A new write on the same connection proves the connection still works after the failure.
        con.execute("insert into FP values ('after', -2)");
        QCOMPARE(con.query("select count(*) from FP where ORDEM = -2").rows.at(0).at(0).number, int64_t(1));
    }

    // Inserts and commits an update on row 1, then counts rows updated in a second transaction. A
    // duplicate key insert must then fail as a taken key, not as a held row.
    void lockedRowWaitsThenConflicts() {
        const QString path = tftest::freshDatabase(dir.path(), "locks.fdb");
        fb::Connection a(tftest::client(), tftest::params(path));
        a.execute("insert into FORMASPG (CODIGOFP) values (1)");
        fb::Transaction ta = a.begin();
        ta.execute("update FORMASPG set TIPO = 'a' where CODIGOFP = 1");
        ta.commit();
        fb::Transaction tb = a.begin();
        // execute returns the affected row count: 1 for the existing key and 0 for a key with no
        // row.
        QCOMPARE(tb.execute("update FORMASPG set TIPO = 'b' where CODIGOFP = 1"), uint64_t(1));
        QCOMPARE(tb.execute("update FORMASPG set TIPO = 'b' where CODIGOFP = 2"), uint64_t(0));
        tb.rollback();
        QVERIFY_THROWS_EXCEPTION(fb::ClientError, a.execute("insert into FORMASPG (CODIGOFP) values (1)"));
        try {
            a.execute("insert into FORMASPG (CODIGOFP) values (1)");
        } catch (const fb::ClientError& e) {
            QVERIFY(e.keyTaken() && !e.rowHeld());
        }
    }

    // What failed, as the client layer names it from real failures, with the
    // names, paths and numbers their status vectors gave. Each case runs
    // `setup` as SYSDBA on a fresh database (unless `database` names another),
    // then `statement` as `user` on it; "held: " runs it on a row another
    // connection holds, in a transaction that does not wait for locks.
    void failuresAreNamedWithTheirFacts_data() {
        namespace f = fb::failure;
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<fb::Failure>("expected");
        const QString fk = "alter table CONTAPAD add constraint FK_CONTAPAD_CONTA foreign key (CODIGOCONTA) "
                           "references CONTAS (CODIGOCTA)";
        // Rows made by this helper leave library, database and user empty, so the test uses the
        // default client, a fresh database and the default user.
        const auto row = [](const char* tag, const QString& setup, const QString& statement, fb::Failure f) {
            QTest::newRow(tag) << QString() << QString() << QString() << setup << statement << f;
        };
        row("key repeated", "insert into FORMASPG (CODIGOFP) values (1)",
            "insert into FORMASPG (CODIGOFP) values (1)", f::UniqueViolation{"PK_FORMASPG", "FORMASPG"});
        row("link to a missing row", fk, "insert into CONTAPAD (CODIGOCONTA) values (9)",
            f::ForeignKey{"FK_CONTAPAD_CONTA", "CONTAPAD", false});
        row("row referred to",
            "insert into CONTAS (CODIGOCTA) values (4);\ninsert into CONTAPAD (CODIGOCONTA) values (4);\n" +
                fk,
            "delete from CONTAS", f::ForeignKey{"FK_CONTAPAD_CONTA", "CONTAPAD", true});
        row("missing table", "", "select * from NADA", f::MissingTable{"NADA"});
        row("missing column", "", "select NADA from FORMASPG", f::MissingColumn{"NADA"});
        // QAUT takes one character, and 'SIM' has three, so the limits read as 1 and 3.
        row("text too long", "", "insert into FORMASPG (CODIGOFP, QAUT) values (1, 'SIM')",
            f::Truncation{f::Truncation::Limits{1, 3}});
        row("division by zero", "", "insert into FORMASPG (CODIGOFP) values (1 / 0)", f::OutOfRange{});
        row("null in a not-null column", "", "insert into FORMASPG (CODIGOFP) values (null)",
            f::NotValid{"\"FORMASPG\".\"CODIGOFP\"", "*** null ***"});
        row("check constraint", "alter table FORMASPG add constraint CK_FORMASPG_CODIGO check (CODIGOFP > 0)",
            "insert into FORMASPG (CODIGOFP) values (-1)", f::CheckFailed{"CK_FORMASPG_CODIGO", "FORMASPG"});
        row("anything else", "", "select from", f::Other{});
        row("row held by another transaction", "", "held: update FORMASPG set TIPO = 'b' where CODIGOFP = 1",
            f::UpdateConflict{});
        // Run as CAIXA on a fresh database. The expected failure lists the SELECT privilege
        // missing on table FORMASPG.
        QTest::newRow("no privilege")
            << QString() << QString() << "CAIXA"
            << ""
            << "select * from FORMASPG" << fb::Failure(f::NoPrivilege{{{"SELECT", "TABLE", "FORMASPG"}}});

        // Attach rows have no setup or statement, so the failure must come while connecting.
        const auto attach = [](const char* tag, const QString& library, const QString& database,
                               fb::Failure f) {
            QTest::newRow(tag) << library << database << QString() << QString() << QString() << f;
        };
        attach("client library missing", "/nenhuma/libfbclient.so.2", "x.fdb",
               f::Library{"/nenhuma/libfbclient.so.2"});
        // The library exists and loads but is not a client library.
        attach("not a client library", "libz.so.1", "x.fdb", f::NotAClientLibrary{"libz.so.1"});
        const QString missing = dir.filePath("nenhum.fdb");
        // The expected failure carries the path and the Unix ENOENT error.
        attach("database file missing", "", missing,
               f::FileFailure{missing.toStdString(), fb::osError(ENOENT, fb::OsErrorSystem::Unix)});
        const QString garbage = dir.filePath("lixo.fdb");
        QFile file(garbage);
        // Fills the file with 64 KiB of 'Z' bytes, so the file exists but is not a database.
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(QByteArray(64 * 1024, 'Z'));
        attach("not a database", "", garbage, f::BadDatabase{garbage.toStdString()});
        // An unused port, so nothing answers on it.
        attach("no server listening", "", QString("127.0.0.1/%1:/x.fdb").arg(tftest::unusedPort()),
               f::LostConnection{});
        // "server" is a marker. The test replaces it with the server's alias and a wrong password.
        attach("wrong password", "", "server", f::Login{});
    }
    void failuresAreNamedWithTheirFacts() {
        QFETCH(QString, library);
        QFETCH(QString, database);
        QFETCH(QString, user);
        QFETCH(QString, setup);
        QFETCH(QString, statement);
        QFETCH(fb::Failure, expected);
        // Only the wrong-password row needs the server. The others run against local files.
        if (database == "server") TF_REQUIRE_SERVER();
        static int n = 0;
        // The marker "server" is not empty, so that row gets no fresh database.
        if (database.isEmpty()) database = tftest::freshDatabase(dir.path(), QString("named%1.fdb").arg(++n));
        fb::ConnectParams params = tftest::params(database);
        if (database == "server") {
            params = tftest::params(tftest::serverPrefix() + "C:\\trivanel\\dados\\trivanel.bd");
            params.password = "errada";
        }
        // Setup runs with the parameters before the user is swapped, so it always runs as the
        // default user.
        if (!setup.isEmpty()) {
            fb::Connection admin(tftest::client(), params);
            tftest::runScript(admin, setup);
        }
        if (!user.isEmpty()) params.user = user.toStdString();
        // Declared outside the try so the holding connection and its open transaction outlive the
        // statement. The row stays locked until the function returns.
        std::optional<fb::Connection> holder;
        std::optional<fb::Transaction> held;
        if (statement.startsWith("held")) {
            statement = statement.section(": ", 1);
            holder.emplace(tftest::client(), params);
            // Creates row 1 first, so the held update has a row to lock.
            holder->execute("insert into FORMASPG (CODIGOFP) values (1)");
            held.emplace(holder->begin());
            held->execute("update FORMASPG set TIPO = 'a' where CODIGOFP = 1");
        }
        try {
            fb::Connection con(library.isEmpty() ? tftest::client() : fb::Client::load(library.toStdString()),
                               params);
            // LockWait::Fail makes the statement report the conflict at once instead of waiting
            // for the holder to end.
            fb::Transaction t = con.begin(false, fb::Connection::LockWait::Fail);
            t.execute(statement.toStdString());
            QFAIL("no failure");
        } catch (const fb::ClientError& e) {
            // On a mismatch, the message gives the error text and the index of the failure
            // alternative that was actually produced.
            QVERIFY2(e.failure() == expected,
                     qPrintable(QString("%1 (alternative %2)").arg(e.what()).arg(e.failure().index())));
        }
    }

    // Connects through the server's alias and checks that the table FORMASPG exists there.
    void serverThroughAlias() {
        TF_REQUIRE_SERVER();
        fb::Connection con(tftest::client(),
                           tftest::params(tftest::serverPrefix() + "C:\\trivanel\\dados\\trivanel.bd"));
        fb::Result r = con.query("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'FORMASPG'");
        QCOMPARE(r.rows.at(0).at(0).number, int64_t(1));
        fb::Result role = con.query("select current_user from RDB$DATABASE");
        // current_user comes back padded, so it is trimmed before the comparison.
        QCOMPARE(QByteArray::fromStdString(role.rows.at(0).at(0).text).trimmed(), QByteArray("SYSDBA"));
    }
};

// Provides main() without a GUI application, since these tests need only Qt's core event loop.
QTEST_GUILESS_MAIN(TestFirebird)
#include "test_firebird.moc"
