// The login panel and the stamp files on the whole program, driven by keys and clicks.
#include "access/password_transform.h"
#include "app_fixture.h"

#include <QtTest>

using tftest::AppFixture;
using tftest::AppOptions;

namespace {

// Runs operator_access::passwordTransform on the text. The fixture stores names and passwords in
// that transformed form, and LOGON.DWX starts with a transformed name.
QString transformed(const char* text) {
    return QString::fromStdString(operator_access::passwordTransform(std::string_view(text)));
}

// ADMIN (password 123) may use the program: his ACESSO holds "I" (the initial A plus 8) in position 7.
// BRUNO has the same marks, which fit an initial A, not his B. ANA's marks stop at position 6.
// ALICE's password has letters.
QString usersSql() {
    // Builds four USUARIOS rows. The first is a literal. The other three get their name, and for
    // ALICE also her password, from transformed() through %1 to %4. ALICE's password is
    // transformed from upper-case "ABC", yet the admitted test types "abc".
    return QString(
               "insert into USUARIOS (USUARIO, SENHA, ACESSO) values ('HCEKGKCCAK', 'JJJBIJ', 'SSSSSSISSS');"
               "insert into USUARIOS (USUARIO, SENHA, ACESSO) values ('%1', 'JJJBIJ', 'SSSSSSISSS');"
               "insert into USUARIOS (USUARIO, SENHA, ACESSO) values ('%2', 'JJJBIJ', 'SSSSSS');"
               "insert into USUARIOS (USUARIO, SENHA, ACESSO) values ('%3', '%4', 'SSSSSSISSS')")
        .arg(transformed("BRUNO"), transformed("ANA"), transformed("ALICE"), transformed("ABC"));
}

// Options that show the login panel over the four users of usersSql.
AppOptions withLogin() {
    AppOptions o;
    o.skipLogin = false;
    o.fixtureSql = usersSql();
    return o;
}

// Same as in the keyboard test: the focused object name, or "(none)".
QString focusName() {
    QWidget* w = QApplication::focusWidget();
    return w ? w->objectName() : QString("(none)");
}

// Puts `text` in a login box the way the operator does: click, select all, type over.
void retype(QLineEdit* box, const QString& text) {
    // The click gives the box focus, and Ctrl+A selects its content. For empty text, Backspace
    // deletes the selection, because typing nothing would leave the old text in place.
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(box, Qt::Key_Backspace);
    else
        QTest::keyClicks(box, text);
}

// A file that cannot be read answers "(missing)", so a byte comparison shows that instead of an
// empty array.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// Sends Escape to the focused widget, or to `fallback` when nothing has focus, so the key always
// has a target.
void pressEscape(QWidget* fallback) {
    QWidget* w = QApplication::focusWidget();
    QTest::keyClick(w ? w : fallback, Qt::Key_Escape);
}

} // namespace

class TestLogin : public QObject {
    Q_OBJECT

  private slots:
    // At start, the panel sits at (1,1), 625x425, with the name prefilled as "tester". Focus is in
    // the password box, and no message has been shown.
    void panelCoversTheWindowAtStart() {
        AppFixture f(withLogin());
        app::LoginPanel* p = tftest::ui(*f.form).loginPanel;
        QVERIFY(p->isVisible());
        QCOMPARE(p->geometry(), QRect(1, 1, 625, 425));
        QCOMPARE(p->nameEdit->text(), QString("tester"));
        QCOMPARE(focusName(), QString("EditSenhaU"));
        QCOMPARE(f.messages.shown, QStringList());
    }

    // A null name leaves the prefilled name untouched. Each refusal names the one message
    // expected, where focus must land, and the name box's final text. Typed names come back
    // upper-cased, so "nobody" shows as NOBODY. Two blanks count as a name, so they appear between
    // "Usuário" and "não". Only a wrong password keeps focus in the password box; every other
    // refusal returns it to the name box.
    void refusals_data() {
        QTest::addColumn<QVariant>("name"); // null: the prefilled name is left as it is
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("nameShown");
        QTest::newRow("prefilled system name, never left") << QVariant() << "123"
                                                           << "Usuário tester não autorizado"
                                                           << "EditNome"
                                                           << "tester";
        QTest::newRow("empty name") << QVariant("") << "123"
                                    << "Não foi informado o Nome do Usuário."
                                    << "EditNome"
                                    << "";
        QTest::newRow("blanks are a name") << QVariant("  ") << "123"
                                           << "Usuário    não autorizado"
                                           << "EditNome"
                                           << "  ";
        QTest::newRow("unknown, typed in lower case") << QVariant("nobody") << "123"
                                                      << "Usuário NOBODY não autorizado"
                                                      << "EditNome"
                                                      << "NOBODY";
        QTest::newRow("wrong password") << QVariant("admin") << "321"
                                        << "Senha incorreta. Tente novamente."
                                        << "EditSenhaU"
                                        << "ADMIN";
        QTest::newRow("mark for A, initial B") << QVariant("bruno") << "123"
                                               << "Usuário BRUNO não autorizado"
                                               << "EditNome"
                                               << "BRUNO";
        QTest::newRow("six access marks") << QVariant("Ana") << "123"
                                          << "Usuário ANA não autorizado"
                                          << "EditNome"
                                          << "ANA";
    }

    void refusals() {
        QFETCH(QVariant, name);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        QFETCH(QString, nameShown);
        AppFixture f(withLogin());
        app::LoginPanel* p = tftest::ui(*f.form).loginPanel;
        if (!name.isNull()) {
            retype(p->nameEdit, name.toString());
            QTest::keyClick(p->nameEdit, Qt::Key_Return);
        }
        QCOMPARE(focusName(), QString("EditSenhaU"));
        QTest::keyClick(p->passwordEdit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(p->passwordEdit, password);
        QSignalSpy reached(p->passwordEdit, &QLineEdit::returnPressed);
        QTest::keyClick(p->passwordEdit, Qt::Key_Return);

        QCOMPARE(reached.count(), 0); // Enter runs the check and never reaches the box
        QCOMPARE(f.messages.shown, QStringList{message});
        QCOMPARE(focusName(), focus);
        QVERIFY(p->isVisible());
        QCOMPARE(p->nameEdit->text(), nameShown);
        QCOMPARE(p->passwordEdit->text(), password); // Enter ran the check and typed nothing
        // The refused text is selected: what is typed next replaces it.
        const auto* refused = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        // The refused box has all of its text selected: selection length equals text length.
        QCOMPARE(refused->selectionLength(), int(refused->text().size()));
        // A refusal leaves the users dataset closed and writes neither stamp file.
        QVERIFY(!f.dm->users.active());
        QVERIFY(!QFile::exists(f.suiteFolder + "LOGON.DWX"));
        QVERIFY(!QFile::exists(f.suiteFolder + "ULTATIV.DWX"));

        // A refusal can be followed by another attempt.
        retype(p->nameEdit, "ADMIN");
        retype(p->passwordEdit, "123");
        QTest::keyClick(p->passwordEdit, Qt::Key_Return);
        QVERIFY(!p->isVisible());
    }

    // A wrong password stayed in its box unselected: the right one typed next was added to it.
    void rightPasswordTypedAfterAWrongOne() {
        AppFixture f(withLogin());
        app::LoginPanel* p = tftest::ui(*f.form).loginPanel;
        retype(p->nameEdit, "ADMIN");
        QTest::keyClick(p->nameEdit, Qt::Key_Return);
        QTest::keyClicks(p->passwordEdit, "321");
        QTest::keyClick(p->passwordEdit, Qt::Key_Return);
        QCOMPARE(f.messages.shown, QStringList{"Senha incorreta. Tente novamente."});
        QCOMPARE(focusName(), QString("EditSenhaU"));
        // Typed without retype(). This passes only because the refused "321" was left selected and
        // the new text replaced it. The message list still holds the first message alone.
        QTest::keyClicks(QApplication::focusWidget(), "123");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(f.messages.shown, QStringList{"Senha incorreta. Tente novamente."});
        QVERIFY(!p->isVisible());
        QCOMPARE(f.op.userName, QString("ADMIN"));
    }

    // `key` is the expected first line of LOGON.DWX. For both ADMIN rows it is the first fixture
    // row's stored USUARIO value, because the name is upper-cased before use. For ALICE it is her
    // transformed name.
    void admitted_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("viaOk");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("upper case, Enter") << "ADMIN"
                                           << "123" << false << QByteArray("HCEKGKCCAK");
        QTest::newRow("lower-case name, OK") << "admin"
                                             << "123" << true << QByteArray("HCEKGKCCAK");
        QTest::newRow("lower-case password") << "alice"
                                             << "abc" << false << transformed("ALICE").toLatin1();
    }

    // The name is entered with Enter. The password is then submitted either with Enter or by
    // clicking OK.
    void admitted() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(bool, viaOk);
        QFETCH(QByteArray, key);
        AppFixture f(withLogin());
        app::LoginPanel* p = tftest::ui(*f.form).loginPanel;
        retype(p->nameEdit, name);
        QTest::keyClick(p->nameEdit, Qt::Key_Return);
        QCOMPARE(p->nameEdit->text(), name.toUpper()); // leaving the box upper-cases it
        QTest::keyClicks(p->passwordEdit, password);
        if (viaOk)
            QTest::mouseClick(p->okButton, Qt::LeftButton);
        else
            QTest::keyClick(p->passwordEdit, Qt::Key_Return);

        // An admission clears both boxes, hides the panel, and records the upper-case name and the
        // user's ACESSO marks as the operator.
        QCOMPARE(f.messages.shown, QStringList());
        QVERIFY(!p->isVisible());
        QCOMPARE(p->nameEdit->text(), QString());
        QCOMPARE(p->passwordEdit->text(), QString());
        QCOMPARE(f.op.userName, name.toUpper());
        QCOMPARE(f.op.accessMarks, QString("SSSSSSISSS"));
        // LOGON.DWX holds the key, the upper-case name, then the same date and time lines as
        // ULTATIV.DWX. Each line ends in CR LF.
        QCOMPARE(fileBytes(f.suiteFolder + "LOGON.DWX"),
                 key + "\r\n" + name.toUpper().toLatin1() + "\r\n05/03/09\r\n14:02:07\r\n");
        QCOMPARE(fileBytes(f.suiteFolder + "ULTATIV.DWX"), QByteArray("05/03/09\r\n14:02:07\r\n"));
    }

    // Password first, then name, then OK: the order of the boxes does not matter for admission.
    void escapeAfterLoginPressesConditionsWhenEnabled() {
        AppFixture f(withLogin());
        app::MainWindow& w = *f.form;
        QTest::keyClicks(tftest::ui(w).loginPanel->passwordEdit, "123");
        retype(tftest::ui(w).loginPanel->nameEdit, "ADMIN");
        QTest::mouseClick(tftest::ui(w).loginPanel->okButton, Qt::LeftButton);
        QVERIFY(!tftest::ui(w).loginPanel->isVisible());

        pressEscape(&w); // "Condições de Pagto" is disabled while its section shows
        QVERIFY(w.isVisible());
        QCOMPARE(tftest::ui(w).sectionTitle->text(), QString("Condições de Pagto"));

        // From Contas, Escape goes back to the payment conditions section rather than closing the
        // window.
        AppFixture::click(tftest::ui(w).accountsButton);
        QCOMPARE(tftest::ui(w).sectionTitle->text(), QString("Contas"));
        pressEscape(&w);
        QCOMPARE(tftest::ui(w).sectionTitle->text(), QString("Condições de Pagto"));
        QVERIFY(tftest::ui(w).paymentConditionsPanel->isVisible());
        QVERIFY(!tftest::ui(w).accountsPanel->isVisible());
        QVERIFY(w.isVisible());
    }

    // Escape in the password box ends the program with no message, and payment conditions is
    // closed.
    void escapeOnThePanelEndsTheProgram() {
        AppFixture f(withLogin());
        QTest::keyClick(tftest::ui(*f.form).loginPanel->passwordEdit, Qt::Key_Escape);
        QVERIFY(!f.form->isVisible());
        QVERIFY(!f.dm->paymentConditions.active()); // closed the way every ending closes
        QCOMPARE(f.messages.shown, QStringList());
    }

    void markerFileSkipsTheLogin() {
        AppFixture f; // SaltaTab.db in the suite folder
        app::MainWindow& w = *f.form;
        QVERIFY(!tftest::ui(w).loginPanel->isVisible());
        AppFixture::click(tftest::ui(w).accountsButton);
        pressEscape(&w);
        QVERIFY(w.isVisible());
        QCOMPARE(tftest::ui(w).sectionTitle->text(), QString("Contas"));
        QVERIFY(!QFile::exists(f.suiteFolder + "LOGON.DWX"));
    }

    // The interval is 60000 ms, one tick a minute. The old stamp is longer than the new one.
    // Comparing the whole file shows that stampActivity truncates it rather than overwriting its
    // start, and that the timer keeps running.
    void timerTickRewritesTheActivityStamp() {
        AppFixture f;
        app::MainWindow& w = *f.form;
        QVERIFY(w.activityTimer().isActive());
        QCOMPARE(w.activityTimer().interval(), 60000);
        QFile old(f.suiteFolder + "ULTATIV.DWX");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("01/01/01\r\n00:00:00\r\nolder and longer\r\n");
        old.close();

        w.stampActivity();
        QCOMPARE(fileBytes(f.suiteFolder + "ULTATIV.DWX"), QByteArray("05/03/09\r\n14:02:07\r\n"));
        QVERIFY(w.activityTimer().isActive());
        QCOMPARE(f.messages.shown, QStringList());
    }

    // Renaming the suite folder makes the stamp unwritable. One message naming ULTATIV.DWX is
    // shown, and the timer is stopped rather than retried.
    void timerStopsForGoodWhenTheStampCannotBeWritten() {
        AppFixture f;
        app::MainWindow& w = *f.form;
        // The suite folder goes away under the running program (its database stays open).
        QVERIFY(QDir(f.dir.path()).rename("suite", "suite-gone"));
        w.stampActivity();
        QCOMPARE(f.messages.shown.size(), 1);
        QVERIFY2(f.messages.shown[0].contains("ULTATIV.DWX"), qPrintable(f.messages.shown[0]));
        QVERIFY(!w.activityTimer().isActive());
    }
};

// QTEST_MAIN creates the application object and runs each private slot, once per data row for the
// data-driven ones.
QTEST_MAIN(TestLogin)
#include "test_login.moc"
