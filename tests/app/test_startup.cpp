// Start-up and activation of the whole program on an embedded database.
#include "app_fixture.h"

#include <QtTest>

using tftest::AppFixture;
using tftest::AppOptions;

// Each slot builds its own AppFixture from a fresh AppOptions, so a database, settings or
// collected messages from one test never reach the next. The checks read the fixture's
// messages.shown and messages.asked to learn which reports start-up raised.
class TestStartup : public QObject {
    Q_OBJECT

  private slots:
    // Starts on a database with three payment means, two accounts and one payment form. It then
    // checks the window that activation leaves: no message, the payment-conditions section open
    // with its own button disabled, and only some data sets open.
    void activationPreparesThePaymentConditions() {
        AppOptions o;
        // The FP rows go in as Cheque 3, Dinheiro 1, Cartão 2, and the box is expected to read
        // Dinheiro, Cartão, Cheque. So the means follow the numeric column, not insertion order or
        // the alphabet.
        o.fixtureSql = "insert into FP values ('Cheque', 3); insert into FP values ('Dinheiro', 1);"
                       "insert into FP values ('Cartão', 2);"
                       "insert into CONTAS (CODIGOCTA, NUMCONTA, TIPOCONTA) values (1, '45210', 'Banco');"
                       "insert into CONTAS (CODIGOCTA, NUMCONTA, TIPOCONTA) values (2, 'CAIXA', 'Caixa');"
                       "insert into FORMASPG (CODIGOFP, DESCRICAO) values (1, 'À vista')";
        AppFixture f(o);
        app::MainWindow& w = *f.form;
        QCOMPARE(f.messages.shown, QStringList());
        QCOMPARE(w.size(), QSize(640, 480));
        QCOMPARE(w.windowTitle(), QString("  TRIVANEL  -  Usuário: \"tester\"   Estação: 01"));
        QCOMPARE(tftest::ui(w).sectionTitle->text(), QString("Condições de Pagto"));
        QVERIFY(tftest::ui(w).paymentConditionsPanel->isVisible());
        QVERIFY(!tftest::ui(w).paymentConditionsButton->isEnabled());
        for (QPushButton* b :
             {tftest::ui(w).accountsButton, tftest::ui(w).balancesButton, tftest::ui(w).defaultsButton,
              tftest::ui(w).boletoButton, tftest::ui(w).exitButton})
            QVERIFY(b->isEnabled());
        // Activation opens the sets behind payment conditions, balances, defaults and boleto data.
        // Accounts and payment methods must stay closed, so opening either at start fails the next
        // check.
        QVERIFY(f.dm->paymentConditions.active() && f.dm->balances.active() &&
                f.dm->paymentDefaults.active() && f.dm->boletoData.active());
        QVERIFY(!f.dm->accounts.active() && !f.dm->paymentMethods.active());
        QStringList items;
        for (int i = 0; i < tftest::ui(w).paymentConditionsPanel->paymentMethodBox->count(); ++i)
            items << tftest::ui(w).paymentConditionsPanel->paymentMethodBox->itemText(i);
        QCOMPARE(items, (QStringList{"Dinheiro", "Cartão", "Cheque"}));
        // Column 7 of the conditions grid picks from the very list the method box shows. Column 6
        // picks account numbers in CODIGOCTA order, which puts '45210' (code 1) before 'CAIXA'
        // (code 2).
        QCOMPARE(tftest::ui(w).paymentConditionsPanel->conditionsGrid->columns()[7].pickList, items);
        QCOMPARE(tftest::ui(w).paymentConditionsPanel->conditionsGrid->columns()[6].pickList,
                 (QStringList{"45210", "CAIXA"}));
        QStringList accounts;
        for (int i = 0; i < tftest::ui(w).paymentConditionsPanel->accountBox->count(); ++i)
            accounts << tftest::ui(w).paymentConditionsPanel->accountBox->itemText(i);
        QCOMPARE(accounts, (QStringList{"45210", "CAIXA"}));
        // Row 0 column 1 shows the description of the only FORMASPG row inserted.
        QCOMPARE(tftest::ui(w).paymentConditionsPanel->conditionsGrid->model()->index(0, 1).data().toString(),
                 QString("À vista"));

        // The other sections are built when first shown, in the same place; the defaults list the
        // payment means read at the start.
        QCOMPARE(tftest::ui(w).sectionPanels().count(nullptr), 4);
        // Buttons 2 to 5 open the remaining sections one by one. After these clicks no message may
        // have appeared, and every section panel must sit at (9, 63).
        for (int n = 2; n <= 5; ++n)
            AppFixture::click(tftest::Ui::button(w, n));
        QCOMPARE(f.messages.shown, QStringList());
        for (QWidget* p : tftest::ui(w).sectionPanels())
            QCOMPARE(p->pos(), QPoint(9, 63));
        QStringList means;
        for (int i = 0; i < tftest::ui(w).defaultsPanel->meansBox->count(); ++i)
            means << tftest::ui(w).defaultsPanel->meansBox->itemText(i);
        // The defaults panel's box must equal the start-up list exactly, order included.
        QCOMPARE(means, items);
    }

    // Without a database file the fixture still builds the window. The title falls back to the
    // generic one instead of showing the user and workstation, and the grid and method box stay
    // empty.
    void unreachableDatabaseIsReportedAndTheWindowStillOpens() {
        AppOptions o;
        o.database = false;
        AppFixture f(o);
        // The data module's creation and the activation each report the client library's error.
        QCOMPARE(f.messages.shown.size(), 2);
        for (const QString& m : f.messages.shown) {
            // Each report names the database file and starts with the not-found sentence, followed
            // after a carriage return by the client library's own text.
            QVERIFY2(m.contains("trivanel.bd"), qPrintable(m));
            QVERIFY2(m.startsWith("O arquivo do banco de dados \"" + f.dbPath +
                                  "\" não foi encontrado.\rI/O error"),
                     qPrintable(m));
        }
        QCOMPARE(f.form->windowTitle(), QString("QOR SISTEMAS - Tabelas Financeiras"));
        QVERIFY(tftest::ui(*f.form).paymentConditionsPanel->isVisible());
        QCOMPARE(tftest::ui(*f.form).sectionTitle->text(), QString("Condições de Pagto"));
        QVERIFY(!tftest::ui(*f.form).paymentConditionsButton->isEnabled());
        QCOMPARE(tftest::ui(*f.form).paymentConditionsPanel->conditionsGrid->model()->rowCount(), 0);
        QCOMPARE(tftest::ui(*f.form).paymentConditionsPanel->paymentMethodBox->count(), 0);
    }

    void serverDownAtStartIsReportedAndTheWindowStillOpens() {
        AppOptions o;
        o.centralServer = "127.0.0.1/1"; // nothing listens there
        AppFixture f(o);
        QCOMPARE(f.messages.shown.size(), 2); // the data module's creation, then the activation
        for (const QString& m : f.messages.shown)
            QVERIFY2(m.startsWith("Não foi possível comunicar com o servidor do banco de dados.\rUnable to "
                                  "complete network request to host \"127.0.0.1\"."),
                     qPrintable(m));
        QCOMPARE(f.dm->connection.param("Database"), QString("127.0.0.1/1:C:\\trivanel\\dados\\trivanel.bd"));
        QCOMPARE(f.form->windowTitle(), QString("QOR SISTEMAS - Tabelas Financeiras"));
        QVERIFY(tftest::ui(*f.form).paymentConditionsPanel->isVisible());
        QCOMPARE(tftest::ui(*f.form).paymentConditionsPanel->conditionsGrid->model()->rowCount(), 0);
        // Without its session, no section can be used: the operator is asked to try again or to leave.
        QCOMPARE(f.messages.asked, QStringList{app::MainWindow::kSessionRetryQuestion});
        QVERIFY(!tftest::ui(*f.form).accountsButton->isEnabled());
    }

    // A user with no ESTACOES row gets two reports: the first names the user, and the second is
    // the fixed explanation numbered (1).
    void missingWorkstationShowsBothMessages() {
        AppOptions o;
        o.userName = "semestacao";
        o.fixtureSql = "delete from ESTACOES";
        AppFixture f(o);
        QCOMPARE(f.messages.shown.size(), 2);
        QVERIFY(f.messages.shown[0].startsWith(
            "Não foi possível selecionar uma área de trabalho para o usuário \"semestacao\". \r\r"));
        QCOMPARE(
            f.messages.shown[1],
            QString("(1) Todas as áreas de trabalho para montagem de pedidos já estão em uso no momento"));
        QCOMPARE(f.form->windowTitle(), QString("QOR SISTEMAS - Tabelas Financeiras"));
    }

    // The message is expected only in the first row, with no central server and no file. With a
    // server named, nothing is said even though no local file exists.
    void missingDatabaseIsToldOnlyWithoutAServer_data() {
        QTest::addColumn<QString>("centralServer");
        QTest::addColumn<bool>("database");
        QTest::addColumn<bool>("told");
        QTest::newRow("no server, no database") << "" << false << true;
        QTest::newRow("no server, a database") << "" << true << false;
        QTest::newRow("a server, no database") << "10.0.0.7/3051" << false << false;
    }
    // Builds a real program folder and suite folder inside a temporary directory. It writes
    // TRIVANEL.INI with a single CRLF-ended server line and, when asked, an empty trivanel.bd,
    // then loads the settings from that folder.
    void missingDatabaseIsToldOnlyWithoutAServer() {
        QFETCH(QString, centralServer);
        QFETCH(bool, database);
        QFETCH(bool, told);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString programFolder = dir.path() + "/";
        const QString suite = dir.path() + "/suite/";
        QVERIFY(QDir().mkpath(suite + "dados"));
        {
            QFile ini(programFolder + "TRIVANEL.INI");
            QVERIFY(ini.open(QIODevice::WriteOnly));
            // The key, dots and ": " follow the layout the settings file reads, so an empty server
            // name still yields a line that is found.
            ini.write("IP DO SERVIDOR CENTRAL.........................: " + centralServer.toLatin1() +
                      "\r\n");
        }
        if (database) QVERIFY(QFile(suite + "dados/trivanel.bd").open(QIODevice::WriteOnly));
        settings::SharedSettings s;
        QVERIFY(s.load(programFolder).fileFound);

        // An empty result means nothing is to be told, which is why told=false is checked as
        // equality with QString().
        const QString m = app::missingDatabaseMessage(s, suite);
        if (!told) {
            QCOMPARE(m, QString());
            return;
        }
        // The message separates its lines with '\r'. The first line names the file and the suite
        // folder exactly as passed, followed by "dados/".
        const QStringList lines = m.split('\r');
        QCOMPARE(lines[0],
                 "Banco de dados não encontrado: falta o arquivo trivanel.bd na pasta " + suite + "dados/");
        QVERIFY2(m.contains(" " + programFolder + "TRIVANEL.INI "), qPrintable(m));
        // The example line is one the settings file reads: the value from column 50.
        const QStringList example = lines.filter("IP DO SERVIDOR CENTRAL....");
        QCOMPARE(example.size(), 1);
        QCOMPARE(example[0].indexOf("192.168.0.10"), 49);
    }

    // On Windows the folders have backslashes, and so have the paths the messages show.
    void messagesShowWindowsPaths() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString windowsProgram = "C:\\Programas\\Tabelas Finanças\\";
        settings::SharedSettings s;
        // The Windows-style folder does not exist on this machine, so load finds no file and no
        // central server is set, which is the case where both messages are built.
        QVERIFY(!s.load(windowsProgram).fileFound); // no such folder here: no server named
        // The suite folder keeps its backslashes, so the folder shown ends in "dados\\", mirroring
        // the forward-slash case above.
        const QString missing = app::missingDatabaseMessage(s, "c:\\trivanel\\");
        QCOMPARE(missing.split('\r')[0],
                 "Banco de dados não encontrado: falta o arquivo trivanel.bd na pasta c:\\trivanel\\dados\\");
        QVERIFY2(missing.contains(" " + windowsProgram + "TRIVANEL.INI "), qPrintable(missing));
        const QString noEngine = app::noLocalEngineMessage(s);
        QVERIFY2(
            noEngine.startsWith("Este computador não tem um servidor de banco de dados local: o arquivo " +
                                windowsProgram + "TRIVANEL.INI não indica um servidor central"),
            qPrintable(noEngine));
        QVERIFY2(noEngine.contains("\"IP DO SERVIDOR CENTRAL\""), qPrintable(noEngine));
        // m is a copy, so remove leaves missing and noEngine intact. Once the literal
        // "servidor/porta" hint is removed, any remaining '/' would mean a path was shown with
        // Unix separators.
        for (QString m : {missing, noEngine})
            QVERIFY2(!m.remove("servidor/porta").contains('/'), qPrintable(m));
    }

    // A database of this computer opens through a client only when Firebird's engine lies beside it.
    void localEngineBesideTheClient() {
        // The steps are: no client file, so false; the client alone, still false; then
        // plugins/engine12.dll beside it, so true. A bare file name has no folder to look in, so
        // the answer is false.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString client = dir.path() + "/Firebird_3_0/gds32.dll";
        QVERIFY(!app::localEngineBeside(client));
        QVERIFY(QDir().mkpath(dir.path() + "/Firebird_3_0/plugins"));
        QVERIFY(QFile(client).open(QIODevice::WriteOnly));
        QVERIFY(!app::localEngineBeside(client));
        QVERIFY(QFile(dir.path() + "/Firebird_3_0/plugins/engine12.dll").open(QIODevice::WriteOnly));
        QVERIFY(app::localEngineBeside(client));
        QVERIFY(!app::localEngineBeside("gds32.dll")); // left to Windows' search: unknown
    }
};

// QTEST_MAIN creates the application object that the widgets need, then runs the private slots,
// calling each _data slot before its test.
QTEST_MAIN(TestStartup)
#include "test_startup.moc"
