// The cached datasets and the data module on a real embedded database.
#include "data/data_module.h"
#include "data/field_text.h"
#include "fbtest.h"

#include <QTemporaryDir>
#include <QtTest>

#include <limits>

using data::DataModule;
using data::Dataset;

// Registers SavePolicy with Qt's meta-type system, so that QTest::addColumn<data::SavePolicy> and
// QFETCH can carry a policy in the rows of the save-policy test.
Q_DECLARE_METATYPE(data::SavePolicy)

namespace {

using tftest::Module;

// Gives the text of the error that f raises, as tftest::errorOf reports it; the tests read an
// empty result as "nothing failed", as the balances test does when it expects no error.
QString message(const std::function<void()>& f) {
    return tftest::errorOf(f);
}

// The data layer's refusals: a sentence for the operator over the words the suite's documents quote.
const QString kMustApply =
    "Os dados não foram relidos do servidor porque há alterações que ele não aceitou.\r"
    "Must apply updates before refreshing data";
// The reason given for one refused change, which the operator reads under kMustApply. Like
// kMustApply, it is a Portuguese sentence and then the English words, joined by a carriage return.
const QString kRecordChanged =
    "A alteração não foi gravada: outra estação alterou ou excluiu esta linha depois "
    "que ela foi lida.\rRecord not found or changed by another user";

} // namespace

// Each slot makes its own database file in dir through freshDb, so no test sees rows left by
// another. Modules opened on the same path stand for separate workstations.
class TestDataset : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Numbers the database files db1.fdb, db2.fdb and so on. It only grows, so every row of a
    // data-driven test also gets a file of its own.
    int n = 0;

    // Returns the path of a new database with a name no earlier call in this run has used.
    QString freshDb() { return tftest::freshDatabase(dir.path(), QString("db%1.fdb").arg(++n)); }

    // Runs a setup script, or another workstation's change, through a connection of its own that
    // is closed on return. The tests rely on its rows being visible to modules opened or refreshed
    // afterwards.
    static void exec(const QString& path, const QString& script) {
        fb::Connection con(tftest::client(), tftest::params(path));
        tftest::runScript(con, script);
    }
    // Collects the number of the first cell of every row the query returns. For example, "select
    // count(*) from FORMASPG" on an empty table gives {0}.
    static QList<qint64> column(const QString& path, const QString& sql) {
        fb::Connection con(tftest::client(), tftest::params(path));
        QList<qint64> out;
        for (const auto& r : con.query(sql.toStdString()).rows)
            out << r.at(0).number;
        return out;
    }

  private slots:
    // The century window of a two-digit year, at its edges, for a fixed today.
    void twoDigitYearsTakeTheNearestCentury_data() {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("typed");
        QTest::addColumn<int>("year");
        // A fixed today keeps the expected years from moving with the clock.
        const QDate today(2026, 12, 12);
        QTest::newRow("this year") << today << 26 << 2026;
        // "76" is fifty years either way: ahead wins. "77" would be fifty-one ahead, so it is behind.
        QTest::newRow("exactly fifty years ahead") << today << 76 << 2076;
        QTest::newRow("fifty-one ahead is forty-nine back") << today << 77 << 1977;
        // Typed 0 with today in 2026: 2000 is 26 years back and 2100 is 74 ahead, so the nearer
        // one, 2000, wins.
        QTest::newRow("this century's first year") << today << 0 << 2000;
        // Typed 80: 1980 is 46 years back and 2080 is 54 ahead, beyond fifty, so the year goes
        // behind.
        QTest::newRow("a year of the eighties") << today << 80 << 1980;
        // Today in 2049 and typed 99: 2099 and 1999 are both fifty years away, and the tie goes
        // ahead.
        QTest::newRow("turn of the century") << QDate(2049, 1, 1) << 99 << 2099;
    }
    void twoDigitYearsTakeTheNearestCentury() {
        QFETCH(QDate, today);
        QFETCH(int, typed);
        QFETCH(int, year);
        // The expansion depends only on the typed digits and the today passed in.
        QCOMPARE(data::expandYear(typed, today), year);
    }

    // The text an edit of a masked date starts from reads back as the stored
    // date: two year digits inside the window of the two-digit rule, four
    // outside it, so an edit never moves a date to another century.
    void editTextOfADateKeepsItsCentury_data() {
        QTest::addColumn<QDate>("stored");
        QTest::addColumn<QString>("edit");
        // These rows depend on the real date, because textFromValue and valueFromText take no
        // today. Going by the rows, the two-digit window runs from y-49 to y+50.
        const int y = QDate::currentDate().year();
        const auto text = [](int year, int digits) {
            // Pads the year to four digits and keeps the last `digits` of them. For example, year
            // 1 with 4 digits gives "01-01-0001".
            return "01-01-" + QString::number(year).rightJustified(4, '0').right(digits);
        };
        // Fifty back needs four digits: its last two digits are the same as those of y+50, and
        // with the tie going ahead they would read back as y+50.
        QTest::newRow("fifty years back, outside") << QDate(y - 50, 1, 1) << text(y - 50, 4);
        QTest::newRow("forty-nine years back, inside") << QDate(y - 49, 1, 1) << text(y - 49, 2);
        QTest::newRow("this year") << QDate(y, 1, 1) << text(y, 2);
        QTest::newRow("fifty years ahead, inside") << QDate(y + 50, 1, 1) << text(y + 50, 2);
        QTest::newRow("fifty-one years ahead, outside") << QDate(y + 51, 1, 1) << text(y + 51, 4);
        // 1970 needs four digits only once the current year is fifty or more years past it.
        QTest::newRow("1970") << QDate(1970, 1, 1) << (y - 1970 >= 50 ? text(1970, 4) : text(1970, 2));
        QTest::newRow("first year of the calendar") << QDate(1, 1, 1) << "01-01-0001";
    }
    void editTextOfADateKeepsItsCentury() {
        QFETCH(QDate, stored);
        QFETCH(QString, edit);
        // Going by the expected "01-01-…" texts, the first separator replaces the '/' of the
        // display format.
        const platform::Separators seps{'-', ':', ','};
        data::Field date;
        date.name = "DATA";
        date.type = data::FieldType::Date;
        date.displayFormat = "dd/mm/yy";
        date.editMask = "!99/99/00;1;_";
        // With true, textFromValue gives the text an edit starts from. valueFromText must then
        // turn that same text back into the stored date.
        QCOMPARE(data::textFromValue(date, stored, true, seps), edit);
        QCOMPARE(data::valueFromText(date, edit, seps).toDate(), stored);
        // Shown, the date keeps its two-digit format.
        QCOMPARE(data::textFromValue(date, stored, false, seps).size(), 8);
    }

    // Amounts of a wider column (another program's NUMERIC(18)) are shown whole,
    // the smallest 64-bit value included.
    void extremeAmountsAreShown_data() {
        QTest::addColumn<qint64>("units");
        QTest::addColumn<QString>("shown");
        // The smallest qint64 has no positive counterpart in the type, yet the text must still
        // show all its digits with the sign.
        QTest::newRow("smallest") << std::numeric_limits<qint64>::min() << "-92233720368547758,08";
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "92233720368547758,07";
        QTest::newRow("minus one cent") << qint64(-1) << "-0,01";
    }
    void extremeAmountsAreShown() {
        QFETCH(qint64, units);
        QFETCH(QString, shown);
        data::Field amount;
        amount.name = "SALDOINICIAL";
        amount.type = data::FieldType::Decimal;
        // With scale -2, the integer counts hundredths. For example, -1 is shown as "-0,01", and
        // the largest value ends in ",07".
        amount.scale = -2;
        amount.displayFormat = "0.00";
        QCOMPARE(data::textFromValue(amount, units, false, {'/', ':', ','}), shown);
    }

    // Each row names one operation and the handlers it must fire, in order. A post fires no
    // AfterScroll, and a close fires only BeforeClose.
    void eventsComeInOrder_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("open") << "open" << QStringList{"AfterScroll"};
        QTest::newRow("append") << "append" << QStringList{"BeforeInsert", "AfterInsert", "AfterScroll"};
        QTest::newRow("post") << "post" << QStringList{"BeforePost", "AfterPost"};
        QTest::newRow("delete") << "delete" << QStringList{"BeforeDelete", "AfterDelete", "AfterScroll"};
        QTest::newRow("next") << "next" << QStringList{"AfterScroll"};
        QTest::newRow("close") << "close" << QStringList{"BeforeClose"};
    }
    void eventsComeInOrder() {
        QFETCH(QString, operation);
        QFETCH(QStringList, events);
        const QString path = freshDb();
        // Two rows, so that next has a row to move to and delete leaves a row to scroll to.
        exec(path, "insert into FP values ('Dinheiro', 1); insert into FP values ('Cheque', 2)");
        Module m(path);
        Dataset& ds = m.dm.paymentMethods;
        QStringList seen;
        // Makes a handler that appends its own name to seen. It captures seen by reference, which
        // lives until the end of the test.
        auto rec = [&seen](const char* name) { return [&seen, name](Dataset&) { seen << name; }; };
        ds.events.beforeInsert = rec("BeforeInsert");
        ds.events.afterInsert = rec("AfterInsert");
        ds.events.beforePost = rec("BeforePost");
        ds.events.afterPost = rec("AfterPost");
        ds.events.beforeDelete = rec("BeforeDelete");
        ds.events.afterDelete = rec("AfterDelete");
        ds.events.afterScroll = rec("AfterScroll");
        ds.events.beforeClose = rec("BeforeClose");
        // Every operation but open needs an open dataset. The post case also needs an edit holding
        // a change. Both are done before seen is cleared, so only the operation's own events are
        // compared.
        if (operation != "open") ds.open();
        if (operation == "post") {
            ds.edit();
            ds.setValue("ORDEM", 9);
        }
        seen.clear();
        if (operation == "open")
            ds.open();
        else if (operation == "append")
            ds.insert(data::Dataset::Place::AtEnd);
        else if (operation == "post")
            ds.post();
        else if (operation == "delete")
            ds.remove();
        else if (operation == "next")
            ds.next();
        else if (operation == "close")
            ds.close();
        QCOMPARE(seen, events);
    }

    // A throwing before-handler cancels its operation. The state stays Browse and no row is added.
    // A throwing after-handler only reports: the value 5 stays in the row, the state is Browse and
    // one change is left pending.
    void beforeHandlersCancelAfterHandlersReport() {
        const QString path = freshDb();
        exec(path, "insert into FP values ('Dinheiro', 1)");
        Module m(path);
        Dataset& ds = m.dm.paymentMethods;
        ds.open();
        // The DataError's text is what message returns, compared as "no".
        ds.events.beforeInsert = [](Dataset&) { throw data::DataError("no"); };
        QCOMPARE(message([&] { ds.insert(data::Dataset::Place::AtEnd); }), QString("no"));
        QCOMPARE(ds.state(), data::State::Browse);
        QCOMPARE(ds.recordCount(), 1);
        // Clears the refusing handler, so that only afterPost can affect the edit and post below.
        ds.events.beforeInsert = nullptr;
        ds.events.afterPost = [](Dataset&) { throw data::DataError("after"); };
        ds.edit();
        ds.setValue("ORDEM", 5);
        QCOMPARE(message([&] { ds.post(); }), QString("after"));
        QCOMPARE(ds.state(), data::State::Browse);
        QCOMPARE(ds.value("ORDEM").toInt(), 5);
        QCOMPARE(int(ds.pending().size()), 1);
    }

    // A table that holds its changes sends nothing on a post; one that saves after each change does.
    void savePolicyDecidesWhenAPostIsSent_data() {
        QTest::addColumn<data::SavePolicy>("policy");
        QTest::addColumn<int>("pending");
        QTest::addColumn<qint64>("onServer");
        // Held: the post leaves one change pending and the server keeps ORDEM 1. Saved at once:
        // nothing stays pending and the server holds 9.
        QTest::newRow("held") << data::SavePolicy::HoldUntilSaved << 1 << qint64(1);
        QTest::newRow("saved at once") << data::SavePolicy::SaveAfterEachChange << 0 << qint64(9);
    }
    void savePolicyDecidesWhenAPostIsSent() {
        QFETCH(data::SavePolicy, policy);
        QFETCH(int, pending);
        QFETCH(qint64, onServer);
        const QString path = freshDb();
        exec(path, "insert into FP values ('Dinheiro', 1)");
        Module m(path);
        data::SaveRules rules;
        rules.policy = policy;
        // Builds the dataset by hand with the row's SaveRules instead of using the module's
        // paymentMethods, so that the policy under test is the one applied.
        Dataset ds("FP", m.dm.connection, {"FP"}, rules);
        // The SQL must be set before open reads the rows.
        ds.setSql(data::sql::FP);
        ds.open();
        ds.edit();
        ds.setValue("ORDEM", 9);
        ds.post();
        QCOMPARE(int(ds.pending().size()), pending);
        QCOMPARE(column(path, "select ORDEM from FP"), QList<qint64>{onServer});
    }

    // The next key is the largest stored key plus one, not the row count plus one. An empty table
    // gives 1, keys 1 2 5 give 6, and after deleting 5 the largest is 2, which gives 3.
    void keysFollowTheLargestStored_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty") << "" << 1;
        QTest::newRow("1 2 5")
            << "insert into FORMASPG (CODIGOFP) values (1); insert into FORMASPG (CODIGOFP) "
               "values (2); insert into FORMASPG (CODIGOFP) values (5)"
            << 6;
        QTest::newRow("1 2 5 less 5")
            << "insert into FORMASPG (CODIGOFP) values (1); insert into FORMASPG (CODIGOFP) values (2); "
               "insert "
               "into FORMASPG (CODIGOFP) values (5); delete from FORMASPG where CODIGOFP = 5"
            << 3;
    }
    void keysFollowTheLargestStored() {
        QFETCH(QString, setup);
        QFETCH(int, expected);
        const QString path = freshDb();
        if (!setup.isEmpty()) exec(path, setup);
        Module m(path);
        m.dm.paymentConditions.open();
        m.dm.paymentConditions.insert(data::Dataset::Place::AtEnd);
        QCOMPARE(m.dm.paymentConditions.value("CODIGOFP").toInt(), expected);
        // The second insert must get the same number. A cancelled insert uses up no key and leaves
        // no row.
        m.dm.paymentConditions.cancel();
        m.dm.paymentConditions.insert(
            data::Dataset::Place::AtEnd); // a cancelled insert leaves nothing behind
        QCOMPARE(m.dm.paymentConditions.value("CODIGOFP").toInt(), expected);
        m.dm.paymentConditions.post();
        // The posted row is on the server with the key the insert proposed.
        QCOMPARE(column(path, "select max(CODIGOFP) from FORMASPG"), QList<qint64>{expected});
    }

    // On an empty database, accounts and balances both start their keys at 1.
    void everyKeyedTableNumbersFromOne() {
        const QString path = freshDb();
        Module m(path);
        m.dm.accounts.open();
        m.dm.accounts.insert(data::Dataset::Place::AtEnd);
        QCOMPARE(m.dm.accounts.value("CODIGOCTA").toInt(), 1);
        m.dm.balances.open();
        m.dm.balances.insert(
            data::Dataset::Place::AtEnd); // the account is still being typed: its number is already there
        QCOMPARE(m.dm.balances.value("CODIGOSALDO").toInt(), 1);
        // CODCONTA already reads "1", the key of the account still in Insert in accounts.
        QCOMPARE(m.dm.balances.value("CODCONTA").toString(), QString("1"));
    }

    // A new balance takes CODCONTA from the account that accounts is on. With accounts closed it
    // gets "0". After finding NUMCONTA 'B' it gets 7, that row's CODIGOCTA.
    void balanceTakesCurrentAccount() {
        const QString path = freshDb();
        exec(path, "insert into CONTAS (CODIGOCTA, NUMCONTA) values (3, 'A'); insert into CONTAS (CODIGOCTA, "
                   "NUMCONTA) values (7, 'B')");
        Module m(path);
        m.dm.balances.open();
        m.dm.balances.insert(data::Dataset::Place::AtEnd);
        QCOMPARE(m.dm.balances.value("CODCONTA").toString(),
                 QString("0")); // Contas closed: no current account
        m.dm.balances.cancel();
        m.dm.accounts.open();
        // findKey matches the values of the dataset's ordering column, here NUMCONTA 'B'.
        QVERIFY(m.dm.accounts.findKey({"B"}));
        m.dm.balances.insert(data::Dataset::Place::AtEnd);
        QCOMPARE(m.dm.balances.value("CODCONTA").toString(), QString("7"));
    }

    // paymentConditions sends each post at once, and another module sees it. "2,5" typed in TAXA1
    // is stored as 250 and shown back as "2,5". The edit and the remove also reach the server.
    void postSendsAndRereads() {
        const QString path = freshDb();
        Module m(path);
        Dataset& fp = m.dm.paymentConditions;
        fp.open();
        fp.insert(data::Dataset::Place::AtEnd);
        fp.setText("DESCRICAO", "15 e 45 dias sem entrada");
        fp.setText("TAXA1", "2,5");
        fp.setText("QDEPARCELAS", "3");
        fp.post();
        QCOMPARE(int(fp.pending().size()), 0);
        Module other(path);
        other.dm.paymentConditions.open();
        QCOMPARE(other.dm.paymentConditions.recordCount(), 1);
        QCOMPARE(other.dm.paymentConditions.value("DESCRICAO").toString(),
                 QString("15 e 45 dias sem entrada"));
        QCOMPARE(other.dm.paymentConditions.value("TAXA1").toLongLong(), qint64(250));
        QCOMPARE(data::displayText(other.dm.paymentConditions, "TAXA1"), QString("2,5"));
        fp.edit();
        // Text with € and accented letters must come back unchanged through the server.
        fp.setText("DESCRICAO", "Cartão € à vista");
        fp.post();
        // A refresh rereads the other module's cache, so it sees fp's second post.
        other.dm.paymentConditions.refresh();
        QCOMPARE(other.dm.paymentConditions.value("DESCRICAO").toString(), QString("Cartão € à vista"));
        fp.remove();
        QCOMPARE(column(path, "select count(*) from FORMASPG"), QList<qint64>{0});
    }

    // A change the server refuses stays pending and is sent again with every later post, until the
    // dataset is closed, which drops it.
    void rejectedChangeStaysPendingUntilClose() {
        const QString path = freshDb();
        exec(path, "insert into FORMASPG (CODIGOFP, DESCRICAO) values (1, 'a'); insert into FORMASPG "
                   "(CODIGOFP, DESCRICAO) values (2, 'b')");
        Module m(path);
        Dataset& fp = m.dm.paymentConditions;
        fp.open();
        // Deletes row 1 behind fp's back, so fp's cached copy of that row no longer matches the
        // server.
        exec(path, "delete from FORMASPG where CODIGOFP = 1"); // another workstation deletes it
        fp.edit();
        fp.setValue("DESCRICAO", "changed");
        try {
            fp.post();
            QFAIL("a change to a row deleted elsewhere was taken");
        } catch (const data::SaveRefused& e) {
            // The refusal names the change and its reason; the operator reads both under the sentence.
            QCOMPARE(platform::plainMessage(e.text()), kMustApply);
            // The refusal lists each refused change with a description naming the table and key,
            // and its reason.
            const QVector<data::Refusal> pending = e.result().pending();
            QCOMPARE(pending.size(), 1);
            QCOMPARE(pending.at(0).change, QString("alteração em FORMASPG (CODIGOFP = 1)"));
            QCOMPARE(platform::plainMessage(pending.at(0).reason), kRecordChanged);
            // failureText puts the general sentence first and then each reason, joined by carriage
            // returns.
            QCOMPARE(platform::plainMessage(data::failureText(fp, e)), kMustApply + "\r" + kRecordChanged);
        }
        QCOMPARE(int(fp.pending().size()), 1);
        // errors gives the reasons for one table's pending changes.
        QCOMPARE(platform::plainMessage(fp.pending().errors("FORMASPG").join(QChar(13))), kRecordChanged);
        fp.next();
        fp.edit();
        fp.setValue("DESCRICAO", "b2");
        // The second post sends the new change to row 2 and resends the old one. The old one fails
        // again, so the post is refused once more.
        QCOMPARE(message([&] { fp.post(); }), kMustApply);
        QCOMPARE(int(fp.pending().size()), 1); // the new change went through, the old one failed again
        // Closing drops the refused change. The server ends with only row 2, holding "b2"; row 1
        // stays deleted.
        fp.close();
        QCOMPARE(int(fp.pending().size()), 0);
        fb::Connection con(tftest::client(), tftest::params(path));
        auto rows = con.query("select CODIGOFP, DESCRICAO from FORMASPG").rows;
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows[0][1].text, std::string("b2"));
    }

    // FORMAPAD has no key columns, so the row is found by all of its read values. A change
    // elsewhere to any column makes the match fail.
    void allColumnsRuleRejectsARowChangedElsewhere() {
        const QString path = freshDb();
        exec(path, "insert into FORMAPAD values ('Dia Fixo', null, '123')");
        Module m(path);
        m.dm.paymentDefaults.open();
        m.dm.paymentDefaults.edit();
        m.dm.paymentDefaults.setValue("MEIOPADRAO", "Dinheiro"); // the empty column is found with IS NULL
        m.dm.paymentDefaults.post();
        QCOMPARE(int(m.dm.paymentDefaults.pending().size()), 0);
        // Another workstation changes a column that this module did not touch. That is still
        // enough for the next post to miss the row.
        exec(path, "update FORMAPAD set CTAPADRAO = '999'");
        m.dm.paymentDefaults.edit();
        m.dm.paymentDefaults.setValue("TIPOFORMA", "Dias Corridos");
        QCOMPARE(message([&] { m.dm.paymentDefaults.post(); }), kMustApply);
        fb::Connection con(tftest::client(), tftest::params(path));
        auto rows = con.query("select TIPOFORMA, MEIOPADRAO, CTAPADRAO from FORMAPAD").rows;
        // The server keeps "Dia Fixo" and the "Dinheiro" of the first post. The refused "Dias
        // Corridos" never reached it.
        QCOMPARE(rows.at(0).at(0).text, std::string("Dia Fixo"));
        QCOMPARE(rows.at(0).at(1).text, std::string("Dinheiro"));
    }

    // Each row types a text the column cannot hold. The error must contain the listed words.
    void refusesWhatCannotBeHeld_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("overlong") << "QAUT"
                                  << "SN"
                                  << "no máximo 1 caracteres";
        QTest::newRow("letters in integer")
            << "QDEPARCELAS"
            << "três"
            << "\"três\" não é um número inteiro válido.\r'três' is not a valid integer value";
        // Eleven digits are beyond the integer range, so the text is refused rather than cut.
        QTest::newRow("integer overflow") << "QDEPARCELAS"
                                          << "99999999999"
                                          << "is not a valid integer value";
        QTest::newRow("letters in amount") << "TAXA1"
                                           << "1,2x"
                                           << "\"1,2x\" não é um número válido.";
        // TAXA1 keeps two decimals, so a third decimal is refused rather than rounded.
        QTest::newRow("three decimals") << "TAXA1"
                                        << "1,234"
                                        << "mais de 2 casas decimais";
        QTest::newRow("outside cp1252") << "DESCRICAO" << QString::fromUtf8("日本") << "Windows-1252";
    }
    void refusesWhatCannotBeHeld() {
        QFETCH(QString, column);
        QFETCH(QString, text);
        QFETCH(QString, error);
        const QString path = freshDb();
        Module m(path);
        m.dm.paymentConditions.open();
        m.dm.paymentConditions.insert(data::Dataset::Place::AtEnd);
        const QString got = message([&] { m.dm.paymentConditions.setText(column, text); });
        QVERIFY2(got.contains(error), qPrintable(got));
        // A refused text leaves the column empty, and the dataset stays in Insert for the operator
        // to correct it.
        QVERIFY(!m.dm.paymentConditions.value(column).isValid()); // nothing stored, nothing cut
        QCOMPARE(m.dm.paymentConditions.state(), data::State::Insert);
    }

    void datesAndAmountsOfTheBalances_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QDate>("storedDate");
        QTest::addColumn<qint64>("storedAmount");
        QTest::addColumn<QString>("error");
        // "1234,5" is stored in hundredths as 123450. The date reads dd/mm/yy, with 09 taken as
        // 2009.
        QTest::newRow("ok") << "05/03/09"
                            << "1234,5" << QDate(2009, 3, 5) << qint64(123450) << "";
        QTest::newRow("old century") << "31/12/80"
                                     << "-0,01" << QDate(1980, 12, 31) << qint64(-1) << "";
        // Any blank position in the date, or a year with fewer than two digits, is refused as
        // incomplete.
        QTest::newRow("empty day and month")
            << "__/__/09"
            << "1" << QDate() << qint64(0) << "do campo DATA está incompleta";
        QTest::newRow("half-typed year") << "15/08/7_"
                                         << "1" << QDate() << qint64(0) << "do campo DATA está incompleta";
        QTest::newRow("one-digit year") << "05/03/9"
                                        << "1" << QDate() << qint64(0) << "do campo DATA está incompleta";
        QTest::newRow("blank in the day") << "1_/03/09"
                                          << "1" << QDate() << qint64(0) << "do campo DATA está incompleta";

        QTest::newRow("no such day") << "31/02/09"
                                     << "1" << QDate() << qint64(0) << "\"31/02/09\" não é uma data válida.";
        // Amounts as Brazilians write them: the point groups thousands, the comma comes before the cents.
        const QString useComma = "não é um número válido: use a vírgula para separar os centavos (1.234,56). "
                                 "O ponto só separa os milhares.";
        QTest::newRow("thousands and cents") << "05/03/09"
                                             << "1.234,56" << QDate(2009, 3, 5) << qint64(123456) << "";
        // A point only groups thousands. "12.345" is twelve thousand three hundred forty-five,
        // stored as 1234500.
        QTest::newRow("thousands, no cents") << "05/03/09"
                                             << "12.345" << QDate(2009, 3, 5) << qint64(1234500) << "";
        QTest::newRow("millions, one decimal")
            << "05/03/09"
            << "1.234.567,8" << QDate(2009, 3, 5) << qint64(123456780) << "";
        QTest::newRow("negative with thousands") << "05/03/09"
                                                 << "-1.000,01" << QDate(2009, 3, 5) << qint64(-100001) << "";
        // A point is accepted only between groups of three digits before the comma. Each row here
        // breaks that rule, and the error shows how to write the amount.
        QTest::newRow("point as the decimal") << "05/03/09"
                                              << "1.5" << QDate() << qint64(0) << "\"1.5\" " + useComma;
        QTest::newRow("point before two digits")
            << "05/03/09"
            << "12.34,5" << QDate() << qint64(0) << "\"12.34,5\" " + useComma;
        QTest::newRow("point after four digits")
            << "05/03/09"
            << "1234.567" << QDate() << qint64(0) << "\"1234.567\" " + useComma;
        QTest::newRow("point after the comma")
            << "05/03/09"
            << "1,234.56" << QDate() << qint64(0) << "\"1,234.56\" " + useComma;
    }
    void datesAndAmountsOfTheBalances() {
        QFETCH(QString, date);
        QFETCH(QString, amount);
        QFETCH(QDate, storedDate);
        QFETCH(qint64, storedAmount);
        QFETCH(QString, error);
        const QString path = freshDb();
        Module m(path);
        Dataset& s = m.dm.balances;
        s.open();
        s.insert(data::Dataset::Place::AtEnd);
        // The date, the amount and the post run inside one call, so a refusal raised by any of
        // them is caught the same way.
        const QString got = message([&] {
            s.setText("DATA", date);
            s.setText("SALDOINICIAL", amount);
            s.post();
        });
        if (!error.isEmpty()) {
            QVERIFY2(got.contains(error), qPrintable(got));
            QCOMPARE(s.state(), data::State::Insert);
            return;
        }
        QCOMPARE(got, QString());
        Module other(path);
        // This module shows dates with '-', so the expected text is the typed date with its
        // slashes replaced.
        other.dm.setSeparators({'-', '.', ','});
        other.dm.balances.open();
        QCOMPARE(other.dm.balances.value("DATA").toDate(), storedDate);
        QCOMPARE(other.dm.balances.value("SALDOINICIAL").toLongLong(), storedAmount);
        QCOMPARE(data::displayText(other.dm.balances, "DATA"), date.replace('/', '-'));
        // Shown as before: two decimals, no thousands separator.
        if (storedAmount == 123456)
            QCOMPARE(data::displayText(other.dm.balances, "SALDOINICIAL"), QString("1234,56"));
    }

    // Clearing CODIGOFP after the insert has filled it must stop the post before anything is sent.
    // The state stays Insert and nothing is pending.
    void requiredColumnRefusedBeforeSending() {
        const QString path = freshDb();
        Module m(path);
        m.dm.paymentConditions.open();
        m.dm.paymentConditions.insert(data::Dataset::Place::AtEnd);
        m.dm.paymentConditions.setValue("CODIGOFP", QVariant());
        QCOMPARE(message([&] { m.dm.paymentConditions.post(); }),
                 QString("O campo CODIGOFP precisa ser preenchido.\rField 'CODIGOFP' must have a value"));
        QCOMPARE(m.dm.paymentConditions.state(), data::State::Insert);
        QCOMPARE(int(m.dm.paymentConditions.pending().size()), 0);
    }

    // findKey compares exactly, so "bb" does not find "BB". The rows are ordered by USUARIO, which
    // puts BB at row 1 whatever the insert order. A refresh keeps the current row.
    void findKeyUsesTheOrderByAndRefreshKeepsPosition() {
        const QString path = freshDb();
        exec(path,
             "insert into USUARIOS (USUARIO) values ('BB'); insert into USUARIOS (USUARIO) values ('AA'); "
             "insert into USUARIOS (USUARIO) values ('CC')");
        Module m(path);
        m.dm.users.open();
        QVERIFY(!m.dm.users.findKey({"bb"}));
        QVERIFY(m.dm.users.findKey({"BB"}));
        QCOMPARE(m.dm.users.currentRow(), 1);
        m.dm.users.refresh();
        QCOMPARE(m.dm.users.currentRow(), 1);
    }

    // Every kind of column the server can return reaches the cache as the
    // type its value belongs to, exactly, empty columns included.
    void everyColumnKindReadsExactly_data() {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("empty integer") << "cast(null as integer)" << QVariant();
        QTest::newRow("empty text") << "cast(null as varchar(5))" << QVariant();
        QTest::newRow("empty date") << "cast(null as date)" << QVariant();
        QTest::newRow("smallint") << "cast(-7 as smallint)" << QVariant(-7);
        QTest::newRow("largest integer") << "cast(2147483647 as integer)" << QVariant(2147483647);
        QTest::newRow("bigint beyond int") << "cast(4294967296 as bigint)" << QVariant(qint64(4294967296LL));
        // A boolean column reaches the cache as the int 1.
        QTest::newRow("boolean") << "true" << QVariant(1);
        // A numeric column reaches the cache as qint64 in units of its scale: -1234.56 becomes
        // -123456.
        QTest::newRow("negative amount") << "cast(-1234.56 as numeric(15,2))" << QVariant(qint64(-123456));
        QTest::newRow("smallint-sized decimal") << "cast(-12.3 as numeric(4,1))" << QVariant(qint64(-123));
        // A char column keeps its trailing blanks: 'ab' in char(4) becomes "ab  ".
        QTest::newRow("char keeps padding") << "cast('ab' as char(4))" << QVariant(QString("ab  "));
        QTest::newRow("Windows-1252 bytes")
            << "cast(x'80E3E7C9' as varchar(4))" << QVariant(QString::fromUtf8("€ãçÉ"));
        QTest::newRow("undefined byte kept") << "cast(x'81' as varchar(1))" << QVariant(QString(QChar(0x81)));
        QTest::newRow("first day") << "date '0001-01-01'" << QVariant(QDate(1, 1, 1));
        QTest::newRow("before the Gregorian reform") << "date '1582-10-04'" << QVariant(QDate(1582, 10, 4));
        QTest::newRow("the engine's day zero") << "date '1858-11-17'" << QVariant(QDate(1858, 11, 17));
        QTest::newRow("a leap day") << "date '2024-02-29'" << QVariant(QDate(2024, 2, 29));
        QTest::newRow("last day") << "date '9999-12-31'" << QVariant(QDate(9999, 12, 31));
        // Fractions of a millisecond are dropped, not rounded: .9999 becomes 999 ms, which stays
        // inside the same second.
        QTest::newRow("time") << "time '23:59:59.9999'" << QVariant(QTime(23, 59, 59, 999));
        QTest::newRow("timestamp") << "timestamp '2009-03-05 07:08:09.0120'"
                                   << QVariant(QDateTime(QDate(2009, 3, 5), QTime(7, 8, 9, 12)));
        QTest::newRow("double") << "cast(1.5 as double precision)" << QVariant(1.5);
    }
    void everyColumnKindReadsExactly() {
        QFETCH(QString, expression);
        QFETCH(QVariant, expected);
        Module m(freshDb());
        Dataset d("Kinds", m.dm.connection, {"RDB$DATABASE"});
        // The value twice, so that a column's place in the row is read from its own offset.
        d.setSql(QString("select %1 as A, 42 as B, %1 as C from RDB$DATABASE").arg(expression));
        d.open();
        QCOMPARE(d.recordCount(), 1);
        for (const char* column : {"A", "C"}) {
            const QVariant got = d.value(column);
            QCOMPARE(got.isValid(), expected.isValid());
            if (!expected.isValid()) continue;
            QCOMPARE(got.metaType(), expected.metaType());
            QCOMPARE(got, expected);
        }
        // The constant between A and C must still read 42, which shows that the columns around it
        // took no bytes from it.
        QCOMPARE(d.value("B"), QVariant(42));
        // Rereading must give the same values again, empty ones included.
        d.refresh();
        QCOMPARE(d.value("C").isValid(), expected.isValid());
        if (expected.isValid()) QCOMPARE(d.value("C"), expected);
    }

    // Two workstations that start a row at the same moment get the same number; neither row may be lost.
    void simultaneousInsertsKeepBothRows() {
        const QString path = freshDb();
        Module a(path), b(path);
        a.dm.paymentConditions.open();
        b.dm.paymentConditions.open();
        a.dm.paymentConditions.insert(data::Dataset::Place::AtEnd);
        b.dm.paymentConditions.insert(data::Dataset::Place::AtEnd);
        QCOMPARE(a.dm.paymentConditions.value("CODIGOFP").toInt(), 1);
        QCOMPARE(b.dm.paymentConditions.value("CODIGOFP").toInt(), 1);
        a.dm.paymentConditions.setValue("DESCRICAO", "de A");
        b.dm.paymentConditions.setValue("DESCRICAO", "de B");
        a.dm.paymentConditions.post();
        b.dm.paymentConditions.post();
        // Nothing is left pending, so the clash over the number was settled while b posted and not
        // held back.
        QCOMPARE(int(b.dm.paymentConditions.pending().size()), 0);
        fb::Connection con(tftest::client(), tftest::params(path));
        auto rows = con.query("select CODIGOFP, DESCRICAO from FORMASPG order by CODIGOFP").rows;
        QCOMPARE(rows.size(), std::size_t(2));
        // The second post ends up with number 2 and keeps its own description.
        QCOMPARE(rows[1][0].number, int64_t(2));
        QCOMPARE(rows[1][1].text, std::string("de B"));
    }

    // Closing payablesReceivables must also close paymentConditions.
    void closingContasPRClosesFormasPG() {
        const QString path = freshDb();
        Module m(path);
        m.dm.paymentConditions.open();
        m.dm.payablesReceivables.open();
        m.dm.payablesReceivables.close();
        QVERIFY(!m.dm.paymentConditions.active());
    }
};

// Builds a main that runs every private slot without a GUI application. The class is declared in
// this .cpp, so its moc output is included right after.
QTEST_GUILESS_MAIN(TestDataset)
#include "test_dataset.moc"
