// The field link's rules over a real dataset on the embedded engine, with no
// main window: two boxes bound to the accounts, driven by keys, the clipboard
// and the navigator as the operator drives them, and the server read after.
#include "data/data_module.h"
#include "fbtest.h"
#include "recorder.h"
#include "widgets/db_controls.h"
#include "widgets/guard.h"

#include <QApplication>
#include <QClipboard>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using widgets::DBEdit;
using widgets::DBNavigator;

namespace {

// Two accounts; in NUMCONTA order 3 comes first.
const char* kFixture = "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMBCO, NOMEBCO, NUMCONTA) "
                       "values (3, 'Banco', 1, 'Banco Alfa', '100-1');\n"
                       "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMBCO, NOMEBCO, NUMCONTA) "
                       "values (7, 'Banco', 2, 'Banco Beta', '200')";

// The accounts open in a window holding a box for the bank's name (text of
// 40), one for its number (an integer) and a navigator.
struct Form {
    tftest::Recorder messages;
    data::DataModule dm;
    QWidget window;
    DBEdit* name;
    DBEdit* bank;
    DBNavigator* navigator;

    explicit Form(const QString& path) {
        {
            fb::Connection con(tftest::client(), tftest::params(path));
            tftest::runScript(con, kFixture);
        }
        dm.connection.setParam("DataBase", path);
        dm.connection.libraryFile = [](const QString&) { return tftest::clientLibrary(); };
        dm.setSeparators({'/', ':', ','});
        auto* layout = new QVBoxLayout(&window);
        name = new DBEdit(messages, &window);
        bank = new DBEdit(messages, &window);
        navigator = new DBNavigator(messages, &window);
        layout->addWidget(name);
        layout->addWidget(bank);
        layout->addWidget(navigator);
        dm.accounts.open();
        name->bind(&dm.accounts, "NOMEBCO");
        bank->bind(&dm.accounts, "NUMBCO");
        navigator->bind(&dm.accounts);
        window.show();
        QApplication::setActiveWindow(&window);
    }

    DBEdit* box(const QString& which) { return which == "name" ? name : bank; }
};

QString stateName(data::State s) {
    switch (s) {
    case data::State::Closed:
        return "closed";
    case data::State::Browse:
        return "browse";
    case data::State::Insert:
        return "insert";
    case data::State::Edit:
        return "edit";
    }
    return {};
}

// One operator step: "type <box> <text>" (the box's whole text replaced by
// keys), "paste <box> <text>" (the whole text replaced from the clipboard),
// "undo <box>", "leave" (the focus goes to the navigator's window, off both
// boxes), "post", "cancel" (the navigator's buttons), "other" (a column no
// box shows is changed by the program), "row <n>" (the grid's current row
// moves to n, as a click in it does).
void run(Form& f, const QString& step) {
    const QString verb = step.section(' ', 0, 0);
    const QString which = step.section(' ', 1, 1);
    const QString text = step.section(' ', 2);
    if (verb == "type" || verb == "paste" || verb == "undo") {
        DBEdit* box = f.box(which);
        box->setFocus();
        QVERIFY(box->hasFocus());
        if (verb == "undo") {
            QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
            return;
        }
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        if (verb == "type") {
            QTest::keyClicks(box, text);
        } else {
            QGuiApplication::clipboard()->setText(text);
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        }
    } else if (verb == "leave") {
        f.window.setFocus();
    } else if (verb == "post") {
        f.navigator->click(DBNavigator::Post);
    } else if (verb == "cancel") {
        f.navigator->click(DBNavigator::Cancel);
    } else if (verb == "other") {
        widgets::guarded(f.messages, [&] { f.dm.accounts.setValue("TITULARCTA", QString("Outro")); });
    } else if (verb == "row") {
        widgets::guarded(f.messages, f.dm.accounts, [&] { f.dm.accounts.moveTo(which.toInt()); });
    } else {
        QFAIL(qPrintable("unknown step " + step));
    }
}

} // namespace

class TestFieldLink : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    int n = 0;

  private slots:
    void rules_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("name");   // the name box's text after the steps
        QTest::addColumn<QString>("bank");   // the number box's text
        QTest::addColumn<QString>("state");  // the dataset's state
        QTest::addColumn<QString>("stored"); // account 3 on the server: name|number
        QTest::addColumn<int>("shown");      // messages shown to the operator

        const QString before = "Banco Alfa|1";
        QTest::newRow("typing starts editing and the text stays")
            << QStringList{"type name Banco Novo"} << "Banco Novo"
            << "1"
            << "edit" << before << 0;
        QTest::newRow("typed text kept while the program changes another column")
            << QStringList{"type name Banco Novo", "other"} << "Banco Novo"
            << "1"
            << "edit" << before << 0;
        QTest::newRow("typed text kept when the focus leaves the box")
            << QStringList{"type name Banco Novo", "leave", "other"} << "Banco Novo"
            << "1"
            << "edit" << before << 0;
        QTest::newRow("a post sends what was typed")
            << QStringList{"type name Banco Novo", "post"} << "Banco Novo"
            << "1"
            << "browse"
            << "Banco Novo|1" << 0;
        QTest::newRow("a post sends every box typed in")
            << QStringList{"type name Banco Novo", "type bank 42", "post"} << "Banco Novo"
            << "42"
            << "browse"
            << "Banco Novo|42" << 0;
        QTest::newRow("a cancel restores the stored text")
            << QStringList{"type name Banco Novo", "type bank 42", "cancel"} << "Banco Alfa"
            << "1"
            << "browse" << before << 0;
        QTest::newRow("a refused text stays, the row in editing")
            << QStringList{"type bank 1-2", "post"} << "Banco Alfa"
            << "1-2"
            << "edit" << before << 1;
        QTest::newRow("a refused text, then corrected, is sent")
            << QStringList{"type bank 1-2", "post", "type bank 12", "post"} << "Banco Alfa"
            << "12"
            << "browse"
            << "Banco Alfa|12" << 1;
        QTest::newRow("a refused text, then cancelled, is gone")
            << QStringList{"type bank 1-2", "post", "cancel"} << "Banco Alfa"
            << "1"
            << "browse" << before << 1;
        QTest::newRow("moving to another row sends the typed change")
            << QStringList{"type name Banco Novo", "row 1"} << "Banco Beta"
            << "2"
            << "browse"
            << "Banco Novo|1" << 0;
        QTest::newRow("moving back shows what was sent")
            << QStringList{"type name Banco Novo", "row 1", "row 0"} << "Banco Novo"
            << "1"
            << "browse"
            << "Banco Novo|1" << 0;
        QTest::newRow("a refused text keeps the row when moving")
            << QStringList{"type bank 1-2", "row 1"} << "Banco Alfa"
            << "1-2"
            << "edit" << before << 1;
        QTest::newRow("a paste is typed text") << QStringList{"paste name Colado", "post"} << "Colado"
                                               << "1"
                                               << "browse"
                                               << "Colado|1" << 0;
        QTest::newRow("a paste the number box cannot hold changes nothing")
            << QStringList{"paste bank abc", "post"} << "Banco Alfa"
            << "1"
            << "browse" << before << 0;
        QTest::newRow("an undo back to the stored text sends nothing new")
            << QStringList{"type name Banco Novo", "undo name", "post"} << "Banco Alfa"
            << "1"
            << "browse" << before << 0;
        QTest::newRow("an undo of a paste restores the typed text")
            << QStringList{"type name Banco Novo", "paste name Colado", "undo name", "post"} << "Banco Novo"
            << "1"
            << "browse"
            << "Banco Novo|1" << 0;
    }
    void rules() {
        QFETCH(QStringList, steps);
        QFETCH(QString, name);
        QFETCH(QString, bank);
        QFETCH(QString, state);
        QFETCH(QString, stored);
        QFETCH(int, shown);
        const QString path = tftest::freshDatabase(dir.path(), QString("db%1.fdb").arg(++n));
        Form f(path);
        for (const QString& step : steps) {
            run(f, step);
            if (QTest::currentTestFailed()) return;
        }
        QCOMPARE(f.name->text(), name);
        QCOMPARE(f.bank->text(), bank);
        QCOMPARE(stateName(f.dm.accounts.state()), state);
        QCOMPARE(tftest::serverRows(path, "select NOMEBCO, NUMBCO from CONTAS where CODIGOCTA = 3"),
                 QStringList{stored});
        QCOMPARE(f.messages.shown.size(), shown);
        // A refusal names what the operator typed.
        if (shown > 0)
            QVERIFY2(f.messages.shown.first().contains("1-2"), qPrintable(f.messages.shown.first()));
    }
};

QTEST_MAIN(TestFieldLink)
#include "test_field_link.moc"
