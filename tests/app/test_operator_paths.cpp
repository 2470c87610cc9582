// The ways an operator changes a value and leaves it, on the real window over
// an embedded database whose stored values are never the first items of the
// lists: whatever was changed reaches the server, or the operator is told
// with the value in the message.
#include "app_fixture.h"
#include "operator_input.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QtTest>

using tftest::AppFixture;
using tftest::AppOptions;
using tftest::dropText;
using tftest::inputMethodCommit;
using tftest::press;
using tftest::triggerContextAction;
using tftest::type;
using tftest::typeOver;

namespace {

// Account 2 (the cash, "Caixa": the second item of the type list) comes first
// in NUMCONTA order and is the current row when the accounts section opens.
// Means of payment in ORDEM order: Dinheiro, Cheque, Cartão; the defaults
// name the second means, the second account and the second due-date type.
const QString kFixture =
    "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMCONTA, TITULARCTA) values (1, 'Banco', '900', 'Farmácia "
    "Alfa');\n"
    "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMCONTA, TITULARCTA) values (2, 'Caixa', '100', 'Caixa da "
    "loja');\n"
    "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMCONTA, TITULARCTA) values (3, 'Banco', '500', 'Farmácia "
    "Beta');\n"
    "insert into FP (FORMAPAGTO, ORDEM) values ('Dinheiro', 1);\n"
    "insert into FP (FORMAPAGTO, ORDEM) values ('Cheque', 2);\n"
    "insert into FP (FORMAPAGTO, ORDEM) values ('Cartão', 3);\n"
    "insert into FORMAPAD (TIPOFORMA, MEIOPADRAO, CTAPADRAO) values ('Dias Corridos', 'Cheque', '500');\n"
    "insert into FORMASPG (CODIGOFP, TIPO, DESCRICAO, DIAS, QDEPARCELAS, CTABANCO, FORMAPAG, QAUT) values "
    "(4, 'Dias Corridos', '30 e 60 dias', '30, 60', 2, '500', 'Cheque', 'N');\n"
    "insert into SALDOS (CODIGOSALDO, CODCONTA, DATA, SALDOINICIAL) values (7, '100', '2009-03-05', "
    "1234.50)";

// The server refuses a holder that starts with "X" (a rule another program of
// the suite could have): the save fails after the row was posted.
const QString kRefusal = "alter table CONTAS add constraint CK_TITULAR check (TITULARCTA is null or "
                         "TITULARCTA not starting with 'X')";

AppOptions options(bool refusing = false) {
    AppOptions o;
    o.fixtureSql = kFixture + (refusing ? ";\n" + kRefusal : QString());
    return o;
}

enum class Change { Key, InputMethod, CtrlV, ContextPaste, Drop, Undo, ListChoice, GridCell };
enum class Leave { EnterThenSection, Section, Sair, CloseEvent };

// Opens the list of `box` and clicks the item `text` with the mouse.
void chooseWithMouse(QComboBox* box, const QString& text) {
    AppFixture::click(box);
    box->showPopup();
    QAbstractItemView* view = box->view();
    QTRY_VERIFY(view->isVisible());
    const int row = box->findText(text);
    QVERIFY(row >= 0);
    const QRect r = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    QTRY_VERIFY(!view->isVisible());
}

// Changes one value of the current account (or of the balance) by `how`;
// answers the column changed and the text the operator now sees.
QPair<QString, QString> change(AppFixture& f, Change how, const QString& text) {
    auto* p = tftest::ui(*f.form).accountsPanel;
    auto* holder = p ? p->holderEdit : nullptr; // no accounts panel before "Contas" was shown
    switch (how) {
    case Change::Key:
        typeOver(holder, text);
        break;
    case Change::InputMethod:
        AppFixture::click(holder);
        press(Qt::Key_End);
        inputMethodCommit(holder, "~", text);
        break;
    case Change::CtrlV:
        QGuiApplication::clipboard()->setText(text);
        AppFixture::click(holder);
        press(Qt::Key_A, Qt::ControlModifier);
        press(Qt::Key_V, Qt::ControlModifier);
        break;
    case Change::ContextPaste:
        QGuiApplication::clipboard()->setText(text);
        AppFixture::click(holder);
        holder->selectAll();
        triggerContextAction(holder, "&Paste");
        break;
    case Change::Drop:
        AppFixture::click(holder);
        dropText(holder, text);
        break;
    case Change::Undo:
        // The operator clears the box, then takes it back with the context menu's undo and adds text.
        AppFixture::click(holder);
        press(Qt::Key_End);
        type(text);
        triggerContextAction(holder, "&Undo");
        press(Qt::Key_End);
        type(text.left(3));
        break;
    case Change::ListChoice:
        chooseWithMouse(p->typeBox, text);
        return {"TIPOCONTA", p->typeBox->currentText()};
    case Change::GridCell: {
        AppFixture::click(tftest::ui(*f.form).balancesButton);
        auto* grid = tftest::ui(*f.form).balancesPanel->balancesGrid;
        const int amountColumn = 2;
        const QModelIndex cell = grid->model()->index(0, amountColumn);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
        press(Qt::Key_F2);
        press(Qt::Key_A, Qt::ControlModifier);
        type(text);
        auto* editor = qobject_cast<QLineEdit*>(grid->openEditor());
        return {"SALDOINICIAL", editor ? editor->text() : QString()};
    }
    }
    return {"TITULARCTA", holder->text()};
}

void leave(AppFixture& f, Leave how) {
    switch (how) {
    case Leave::EnterThenSection:
        press(Qt::Key_Return);
        AppFixture::click(tftest::ui(*f.form).defaultsButton);
        f.form->close();
        break;
    case Leave::Section:
        AppFixture::click(tftest::ui(*f.form).boletoButton);
        f.form->close();
        break;
    case Leave::Sair:
        AppFixture::click(tftest::ui(*f.form).exitButton);
        break;
    case Leave::CloseEvent:
        // The title bar's close box: the focus stays where it was.
        f.form->close();
        break;
    }
    QCoreApplication::processEvents();
}

} // namespace

Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(Leave)

class TestOperatorPaths : public QObject {
    Q_OBJECT

  private slots:
    void everyWayOfChangingReachesTheServer_data() {
        QTest::addColumn<Change>("how");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Leave>("exit");
        QTest::addColumn<bool>("refused");
        const QList<QPair<const char*, Leave>> exits{{"Enter then section", Leave::EnterThenSection},
                                                     {"section button", Leave::Section},
                                                     {"Sair", Leave::Sair},
                                                     {"close event", Leave::CloseEvent}};
        const QList<std::tuple<const char*, Change, QString>> changes{
            {"key", Change::Key, "Tesouraria"},
            {"input method", Change::InputMethod, "ã"},
            {"Ctrl+V", Change::CtrlV, "Cofre Çaixa"},
            {"context paste", Change::ContextPaste, "Caixa € 2"},
            {"drop", Change::Drop, " arrastado"},
            {"undo", Change::Undo, " Filial"},
            {"mouse list choice", Change::ListChoice, "Banco"},
            {"grid cell", Change::GridCell, "987,65"},
        };
        for (const auto& [name, how, text] : changes)
            for (const auto& [exitName, exit] : exits)
                QTest::addRow("%s, %s", name, exitName) << how << text << exit << false;
        // The server refuses the change: the operator hears of it with the value, whichever way he leaves.
        for (const auto& [exitName, exit] : exits)
            QTest::addRow("refused key, %s", exitName) << Change::Key << "Xisto" << exit << true;
        QTest::addRow("refused paste, close event") << Change::CtrlV << "Xavier" << Leave::CloseEvent << true;
    }

    void everyWayOfChangingReachesTheServer() {
        QFETCH(Change, how);
        QFETCH(QString, text);
        QFETCH(Leave, exit);
        QFETCH(bool, refused);
        AppFixture f(options(refused));
        if (how != Change::GridCell) AppFixture::click(tftest::ui(*f.form).accountsButton);
        const auto [column, shown] = change(f, how, text);
        QVERIFY(!shown.isEmpty());
        leave(f, exit);

        QVERIFY(!f.form->isVisible());
        if (refused) {
            const QString told = (f.messages.shown + f.messages.asked).join('\n');
            QVERIFY2(told.contains(shown), qPrintable(told));
            QCOMPARE(f.serverRows("select TITULARCTA from CONTAS where CODIGOCTA = 2"),
                     QStringList{"Caixa da loja"});
            return;
        }
        QCOMPARE(f.messages.shown, QStringList());
        QCOMPARE(f.messages.asked, QStringList());
        if (column == "SALDOINICIAL") {
            QCOMPARE(f.serverRows("select SALDOINICIAL from SALDOS where CODIGOSALDO = 7"),
                     QStringList{"98765"});
        } else {
            QCOMPARE(f.serverRows(QString("select %1 from CONTAS where CODIGOCTA = 2").arg(column)),
                     QStringList{shown});
        }
    }

    void theDefaultsShowWhatIsStored_data() {
        QTest::addColumn<bool>("stored");
        QTest::newRow("defaults stored") << true;
        QTest::newRow("no defaults row") << false;
    }
    // Filling a list after the box was loaded showed its first item instead of the stored value.
    void theDefaultsShowWhatIsStored() {
        QFETCH(bool, stored);
        AppOptions o = options();
        if (!stored) o.fixtureSql += ";\ndelete from FORMAPAD";
        AppFixture f(o);
        for (int pass = 0; pass < 2; ++pass) { // the list is filled again on every visit
            AppFixture::click(tftest::ui(*f.form).defaultsButton);
            auto* p = tftest::ui(*f.form).defaultsPanel;
            QCOMPARE(p->kindBox->currentText(), stored ? QString("Dias Corridos") : QString());
            QCOMPARE(p->meansBox->currentText(), stored ? QString("Cheque") : QString());
            QCOMPARE(p->accountBox->currentText(), stored ? QString("500") : QString());
            AppFixture::click(tftest::ui(*f.form).paymentConditionsButton);
        }
        f.form->close();
        QCOMPARE(f.serverRows("select TIPOFORMA, MEIOPADRAO, CTAPADRAO from FORMAPAD"),
                 stored ? QStringList{"Dias Corridos|Cheque|500"} : QStringList{});
        QCOMPARE(f.messages.shown, QStringList());
    }

    // "Alterar" on the row current since start showed the first account and means of payment.
    void alterShowsTheStoredCondition() {
        AppFixture f(options());
        auto* p = tftest::ui(*f.form).paymentConditionsPanel;
        AppFixture::click(p->changeButton);
        QCOMPARE(p->accountBox->currentText(), QString("500"));
        QCOMPARE(p->paymentMethodBox->currentText(), QString("Cheque"));
        QCOMPARE(p->dayRuleBox->currentText(), QString("Dias Corridos"));
        QCOMPARE(p->autoSettlementBox->currentText(), QString("N"));
        // A value outside the list is shown as stored, not as a list item nobody chose.
        typeOver(p->accountBox, "777");
        AppFixture::click(p->saveButton);
        AppFixture::click(p->changeButton);
        QCOMPARE(p->accountBox->currentText(), QString("777"));
        AppFixture::click(p->cancelButton);
        QCOMPARE(f.serverRows("select CTABANCO, FORMAPAG from FORMASPG"), QStringList{"777|Cheque"});
    }

    // After a section button the focus sat on "Sair" or another section's button: Enter ended the
    // program or switched sections.
    void enterAfterEverySectionButtonStaysInTheSection() {
        AppFixture f(options());
        const QList<QPushButton*> buttons{
            tftest::ui(*f.form).accountsButton, tftest::ui(*f.form).balancesButton,
            tftest::ui(*f.form).defaultsButton, tftest::ui(*f.form).boletoButton,
            tftest::ui(*f.form).paymentConditionsButton};
        const QList<int> panels{1, 2, 3, 4, 0}; // of Ui::sectionPanels(), built when first shown
        for (int i = 0; i < buttons.size(); ++i) {
            AppFixture::click(buttons[i]);
            QVERIFY(!qobject_cast<QPushButton*>(QApplication::focusWidget()));
            for (int n = 0; n < 3; ++n)
                press(Qt::Key_Return);
            QCoreApplication::processEvents();
            QVERIFY2(f.form->isVisible(), qPrintable(buttons[i]->text()));
            QVERIFY2(tftest::ui(*f.form).sectionPanels()[panels[i]]->isVisible(),
                     qPrintable(buttons[i]->text()));
        }
        QCOMPARE(f.messages.shown, QStringList());
    }

    void anIncompleteDateIsRefusedWhereverItIsLeft_data() {
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("exit");
        for (const char* exit : {"Tab", "Enter", "Down", "other row", "Sair"}) {
            QTest::addRow("year half typed, %s", exit) << "15087"
                                                       << "15/08/7_" << exit;
            QTest::addRow("no year, %s", exit) << "1508"
                                               << "15/08/__" << exit;
        }
        QTest::addRow("one-digit year, Enter") << "05039"
                                               << "05/03/9_"
                                               << "Enter";
    }
    // An incomplete date was stored as an empty DATA, or with a one-digit year as 2009, without a word.
    void anIncompleteDateIsRefusedWhereverItIsLeft() {
        QFETCH(QString, digits);
        QFETCH(QString, shown);
        QFETCH(QString, exit);
        AppOptions o = options();
        o.fixtureSql += ";\ninsert into SALDOS (CODIGOSALDO, CODCONTA, DATA, SALDOINICIAL) values (8, '900', "
                        "'2010-01-02', 100)";
        AppFixture f(o);
        f.messages.answer = false; // "Sair mesmo assim?": no
        AppFixture::click(tftest::ui(*f.form).balancesButton);
        auto* grid = tftest::ui(*f.form).balancesPanel->balancesGrid;
        const int dateColumn = 1;
        const QModelIndex cell = grid->model()->index(0, dateColumn);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
        press(Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(grid->openEditor());
        QVERIFY(editor);
        press(Qt::Key_A, Qt::ControlModifier);
        press(Qt::Key_Delete);
        press(Qt::Key_Home);
        type(digits);
        QCOMPARE(editor->displayText(), shown);

        if (exit == "Tab")
            press(Qt::Key_Tab);
        else if (exit == "Enter")
            press(Qt::Key_Return);
        else if (exit == "Down")
            press(Qt::Key_Down);
        else if (exit == "other row")
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                              grid->visualRect(grid->model()->index(1, dateColumn)).center());
        else
            AppFixture::click(tftest::ui(*f.form).exitButton);
        QCoreApplication::processEvents();

        const QString told = (f.messages.shown + f.messages.asked).join('\n');
        QVERIFY2(f.messages.shown.size() == 1, qPrintable(told)); // once, however many steps refused it
        QVERIFY2(told.contains("'" + shown + "' do campo DATA está incompleta"), qPrintable(told));
        QVERIFY(f.form->isVisible());
        QCOMPARE(f.dm->balances.state(), data::State::Edit);
        QCOMPARE(f.dm->balances.value("CODIGOSALDO").toInt(), 7);
        QVERIFY(grid->openEditor());
        QCOMPARE(qobject_cast<QLineEdit*>(grid->openEditor())->displayText(), shown);
        QCOMPARE(f.serverRows("select CODIGOSALDO, DATA from SALDOS order by 1"),
                 (QStringList{"7|2009-03-05", "8|2010-01-02"}));
        f.dm->balances.cancel();
    }

    // After a refused "Excluir", a condition the server stored was reported as not stored, and every
    // later "Salvar" failed until "Cancelar".
    void aRefusedDeleteDoesNotSpoilTheNextSave() {
        AppOptions o = options();
        o.fixtureSql += ";\ncreate table PEDIDOSFP (CODIGOFP integer references FORMASPG (CODIGOFP));\n"
                        "insert into PEDIDOSFP values (4)";
        AppFixture f(o);
        auto* p = tftest::ui(*f.form).paymentConditionsPanel;
        AppFixture::click(p->deleteButton);
        QCOMPARE(f.messages.shown.size(), 1);
        QVERIFY2(f.messages.shown[0].contains("30 e 60 dias") &&
                     f.messages.shown[0].contains("não foi excluída"),
                 qPrintable(f.messages.shown[0]));
        QCOMPARE(f.dm->paymentConditions.recordCount(), 1); // shown again, as the server holds it

        AppFixture::click(p->addButton);
        type("À vista");
        AppFixture::click(p->saveButton);
        QCOMPARE(f.messages.shown.size(), 1);
        QVERIFY(!p->editArea->isVisible());
        QCOMPARE(f.serverRows("select CODIGOFP, DESCRICAO from FORMASPG order by 1"),
                 (QStringList{"4|30 e 60 dias", "5|À vista"}));
    }

    // A change the server had refused was dropped at shutdown without the question.
    void aRefusedChangeIsSentAgainAtShutdown_data() {
        QTest::addColumn<bool>("leave");
        QTest::newRow("stays") << false;
        QTest::newRow("leaves") << true;
    }
    void aRefusedChangeIsSentAgainAtShutdown() {
        QFETCH(bool, leave);
        AppFixture f(options(true));
        AppFixture::click(tftest::ui(*f.form).accountsButton);
        typeOver(tftest::ui(*f.form).accountsPanel->holderEdit, "Xerxes");
        tftest::ui(*f.form).accountsPanel->navigator->click(
            widgets::DBNavigator::Post); // refused: posted, still pending
        QCOMPARE(int(f.dm->accounts.pending().size()), 1);
        QCOMPARE(f.messages.shown.size(), 1);
        f.messages.answer = leave;
        f.form->close();
        QCOMPARE(f.messages.asked.size(), 1);
        QVERIFY2(f.messages.asked[0].contains("Xerxes") && f.messages.asked[0].contains("Sair mesmo assim?"),
                 qPrintable(f.messages.asked[0]));
        QCOMPARE(f.form->isVisible(), !leave);
        if (!leave) {
            QVERIFY(tftest::ui(*f.form).accountsPanel->isVisible());
            QCOMPARE(int(f.dm->accounts.pending().size()), 1);
            f.dm->accounts.cancel(data::Dataset::Cancel::EveryChange);
        }
    }

    // "Não" at shutdown showed the failed section without its data steps: no accounts in the balances.
    void stayingAfterAFailedShutdownEntersTheSection() {
        AppFixture f(options());
        AppFixture::click(tftest::ui(*f.form).balancesButton);
        auto* grid = tftest::ui(*f.form).balancesPanel->balancesGrid;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(0, 2)).center());
        press(Qt::Key_F2);
        press(Qt::Key_A, Qt::ControlModifier);
        type("1.5"); // the point is not this workstation's decimal separator
        AppFixture::click(tftest::ui(*f.form).defaultsButton);
        f.messages.answer = false;
        AppFixture::click(tftest::ui(*f.form).exitButton);
        QCOMPARE(f.messages.asked.size(), 1);
        QVERIFY(tftest::ui(*f.form).balancesPanel->isVisible());
        QCOMPARE(tftest::ui(*f.form).sectionTitle->text(), QString("Saldos Iniciais"));
        QVERIFY(f.dm->accounts.active());
        QCOMPARE(f.dm->accounts.recordCount(), 3);
        f.dm->balances.cancel();
    }

    // The "Sinal/Quitação" preset ran when the window merely lost the focus.
    void thePresetRunsOnlyWhenAnotherControlTakesTheFocus() {
        AppFixture f(options());
        auto* p = tftest::ui(*f.form).paymentConditionsPanel;
        AppFixture::click(p->changeButton);
        typeOver(p->dayRuleBox, "Sinal/Quitação");
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QCOMPARE(f.dm->paymentConditions.value("DESCRICAO").toString(), QString("30 e 60 dias"));
        f.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        press(Qt::Key_Tab);
        QCOMPARE(f.dm->paymentConditions.value("DESCRICAO").toString(), QString("Sinal e Quitação"));
        AppFixture::click(p->cancelButton);
    }

    // The window jumped back to the centre whenever it was shown again.
    void theWindowIsCentredOnlyWhenFirstShown() {
        AppFixture f(options());
        f.form->move(5, 7);
        const QPoint moved = f.form->pos();
        f.form->hide();
        f.form->show();
        QCoreApplication::processEvents();
        QCOMPARE(f.form->pos(), moved);
    }

    // The login boxes took characters that the suite's text cannot hold.
    void theLoginBoxesRefuseWhatHasNoSingleByte() {
        AppOptions o = options();
        o.skipLogin = false;
        AppFixture f(o);
        auto* name = tftest::ui(*f.form).loginPanel->nameEdit;
        QVERIFY(name->isVisible());
        name->clear();
        AppFixture::click(name);
        type("Zé€");
        QTest::sendKeyEvent(QTest::Click, name, Qt::Key_unknown, QString(QChar(0x0101)), Qt::NoModifier);
        inputMethodCommit(name, "", QString(QChar(0x0103)));
        QGuiApplication::clipboard()->setText(QString(QChar(0x20AD)));
        press(Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(name->text(), QString("Zé€"));
    }
};

QTEST_MAIN(TestOperatorPaths)
#include "test_operator_paths.moc"
