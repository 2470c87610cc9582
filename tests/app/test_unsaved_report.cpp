// What the operator typed and the server did not take, as the exit question
// and the file kept at a termination show it: every box as typed, a text its
// column refused included, named by its caption on screen and its column.
#include "app_fixture.h"
#include "operator_input.h"
#include "platform/codec.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>

using tftest::AppFixture;
using tftest::AppOptions;

namespace {

const QString kAccount =
    "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMBCO, NOMEBCO, NUMAGENCIA, NOMEAGENCIA, "
    "NUMCONTA, TITULARCTA) values (7, 'Banco', 341, 'Banco Itaú', 812, 'Centro', '4521-0', "
    "'Farmácia Alfa')";

QByteArray cp1252(const QString& s) {
    return QByteArray::fromStdString(*platform::toCp1252(s));
}

AppOptions withAccount() {
    AppOptions o;
    o.fixtureSql = kAccount;
    return o;
}

// The one file kept in the suite folder.
QByteArray keptFile(const AppFixture& f) {
    const QStringList files = QDir(f.suiteFolder).entryList({"ALTERACOES NAO GRAVADAS *.txt"});
    if (files.size() != 1) return {};
    QFile file(f.suiteFolder + files[0]);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every line ends in CR LF: no LF without its CR, no CR without its LF.
bool crlfOnly(const QByteArray& bytes) {
    for (int i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return false;
        if (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')) return false;
    }
    return bytes.endsWith("\r\n");
}

// Types the account's holder, a bank number its column refuses and a bank name after it.
void typeAccount(AppFixture& f) {
    AppFixture::click(tftest::ui(*f.form).accountsButton);
    auto* panel = tftest::ui(*f.form).accountsPanel;
    tftest::typeOver(panel->holderEdit, "Tesouraria São João");
    tftest::typeOver(panel->bankNumberEdit, "1-");
    tftest::typeOver(panel->bankNameEdit, "Banco Ômega");
}

} // namespace

class TestUnsavedReport : public QObject {
    Q_OBJECT

  private slots:
    // The question at the close, then the file at a termination, hold each box as typed.
    void theQuestionAndTheFileHoldWhatWasTyped() {
        AppFixture f(withAccount());
        typeAccount(f);
        f.messages.answer = false; // stay
        f.form->close();
        QCOMPARE(f.messages.asked.size(), 1);
        const QString question = f.messages.asked[0];
        for (const QString& line :
             {QString("  Titular (TITULARCTA): Tesouraria São João"), QString("  Nº Banco (NUMBCO): 1-"),
              QString("  Nome do Banco (NOMEBCO): Banco Ômega"),
              QString("  Nome da Agência (NOMEAGENCIA): Centro"), QString("  Dig (DIGITOCONTA): ")})
            QVERIFY2(question.contains(line + "\r"), qPrintable(question));

        f.form->terminate();
        const QByteArray bytes = keptFile(f);
        QVERIFY2(crlfOnly(bytes), bytes.constData());
        for (const QString& line :
             {QString("Tabela CONTAS, alteração não gravada\r\n"), QString("Chave: CODIGOCTA = 7\r\n"),
              QString("\r\n  Titular (TITULARCTA): Tesouraria São João\r\n"),
              QString("\r\n  Nº Banco (NUMBCO): 1-\r\n"),
              QString("\r\n  Nome do Banco (NOMEBCO): Banco Ômega\r\n"),
              QString("\r\n  Nº Agência (NUMAGENCIA): 812\r\n")})
            QVERIFY2(bytes.contains(cp1252(line)), bytes.constData());
        // The server keeps the account as it was.
        QCOMPARE(tftest::serverRows(f.dbPath, "select NUMBCO, NOMEBCO, TITULARCTA from CONTAS"),
                 QStringList{"341|Banco Itaú|Farmácia Alfa"});
    }

    // Text that arrived without keys reaches the file as it stands in the box: the holder's "ã"
    // committed by an input method, the refused bank number pasted or dropped. Ctrl+V into the
    // number box was once refused as the letter "v".
    void theFileHoldsWhatArrivedWithoutKeys_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("bankNumber");
        QTest::newRow("Ctrl+V") << "CtrlV"
                                << "1-";
        QTest::newRow("context-menu Paste") << "ContextPaste"
                                            << "1-";
        QTest::newRow("drop at the end") << "Drop"
                                         << "3411-";
    }
    void theFileHoldsWhatArrivedWithoutKeys() {
        QFETCH(QString, way);
        QFETCH(QString, bankNumber);
        AppFixture f(withAccount());
        AppFixture::click(tftest::ui(*f.form).accountsButton);
        auto* panel = tftest::ui(*f.form).accountsPanel;
        tftest::typeOver(panel->holderEdit, "Tesouraria S");
        tftest::inputMethodCommit(panel->holderEdit, "~", "ã");
        tftest::type("o João");
        QLineEdit* bank = panel->bankNumberEdit;
        AppFixture::click(bank);
        if (way == "CtrlV") {
            QGuiApplication::clipboard()->setText("1-");
            tftest::press(Qt::Key_A, Qt::ControlModifier);
            tftest::press(Qt::Key_V, Qt::ControlModifier);
        } else if (way == "ContextPaste") {
            QGuiApplication::clipboard()->setText("1-");
            bank->selectAll();
            tftest::triggerContextAction(bank, "&Paste");
        } else {
            tftest::dropText(bank, "1-");
        }
        f.form->terminate();
        const QByteArray bytes = keptFile(f);
        QVERIFY2(crlfOnly(bytes), bytes.constData());
        QVERIFY2(bytes.contains("\r\n  Titular (TITULARCTA): Tesouraria S\xe3o Jo\xe3o\r\n"),
                 bytes.constData());
        QVERIFY2(bytes.contains("\r\n  N\xba Banco (NUMBCO): " + bankNumber.toLatin1() + "\r\n"),
                 bytes.constData());
        QCOMPARE(tftest::serverRows(f.dbPath, "select NUMBCO, TITULARCTA from CONTAS"),
                 QStringList{"341|Farmácia Alfa"});
    }

    // A termination that arrives while the "será descartado" box is open: the row goes to the file.
    void aTerminationDuringTheDiscardBoxKeepsTheRow() {
        AppFixture f(withAccount());
        typeAccount(f);
        app::MainWindow* form = f.form.get();
        f.messages.onShow = [form] { form->beginTermination(); };
        AppFixture::click(
            tftest::ui(*f.form).balancesButton); // leaves the accounts panel: the post is refused
        QVERIFY2(f.messages.shown.join("|").contains("será descartado"),
                 qPrintable(f.messages.shown.join("|")));
        f.form->terminate();
        const QByteArray bytes = keptFile(f);
        QVERIFY2(bytes.contains(cp1252("\r\n  Nº Banco (NUMBCO): 1-\r\n")), bytes.constData());
        QVERIFY2(bytes.contains(cp1252("\r\n  Titular (TITULARCTA): Tesouraria São João\r\n")),
                 bytes.constData());
    }

    // A change another workstation's change left for later stays pending when the panel is left, and is
    // sent again, or kept in the file, afterwards.
    void aChangeLeftForLaterSurvivesLeavingThePanel() {
        AppFixture f(withAccount());
        AppFixture::click(tftest::ui(*f.form).accountsButton);
        tftest::typeOver(tftest::ui(*f.form).accountsPanel->holderEdit, "Farmácia Beta");
        {
            fb::Connection other(tftest::client(), tftest::params(f.dbPath));
            tftest::runScript(other, "update CONTAS set TITULARCTA = 'Farmácia Gama' where CODIGOCTA = 7");
        }
        AppFixture::click(tftest::ui(*f.form).balancesButton); // no one settles it here: it is left for later
        QCOMPARE(int(f.dm->accounts.pending().size()), 1);
        QVERIFY2(f.messages.shown.join("|").contains("continua pendente"),
                 qPrintable(f.messages.shown.join("|")));
        AppFixture::click(
            tftest::ui(*f.form).defaultsButton); // another section, which reads the accounts for its list
        QCOMPARE(int(f.dm->accounts.pending().size()), 1);
        f.form->terminate();
        QVERIFY2(keptFile(f).contains(cp1252("\r\n  Titular (TITULARCTA): Farmácia Beta\r\n")),
                 keptFile(f).constData());
        QCOMPARE(tftest::serverRows(f.dbPath, "select TITULARCTA from CONTAS"), QStringList{"Farmácia Gama"});
    }

    // A termination while another workstation holds the account being saved: the wait is bounded,
    // the window closes and the change is in the file, the server's row untouched.
    void aTerminationMeetingAHeldRowKeepsTheChange() {
        AppFixture f(withAccount());
        AppFixture::click(tftest::ui(*f.form).accountsButton);
        tftest::typeOver(tftest::ui(*f.form).accountsPanel->holderEdit, "Tesouraria São João");
        fb::Connection other(tftest::client(), tftest::params(f.dbPath));
        fb::Transaction held = other.begin();
        held.execute("update CONTAS set NOMEBCO = 'Banco Gama' where CODIGOCTA = 7");
        f.form->terminate(); // returns although the row is still held
        QVERIFY(!f.form->isVisible());
        const QByteArray bytes = keptFile(f);
        QVERIFY2(bytes.contains(cp1252("\r\n  Titular (TITULARCTA): Tesouraria São João\r\n")),
                 bytes.constData());
        QVERIFY2(bytes.contains(cp1252("A linha está presa por outra estação")), bytes.constData());
        held.rollback();
        QCOMPARE(tftest::serverRows(f.dbPath, "select NOMEBCO, TITULARCTA from CONTAS"),
                 QStringList{"Banco Itaú|Farmácia Alfa"});
    }
};

QTEST_MAIN(TestUnsavedReport)
#include "test_unsaved_report.moc"
