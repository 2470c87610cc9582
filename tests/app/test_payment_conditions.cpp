// The payment conditions section of the real window on an embedded database,
// driven by keys and clicks.
#include "app_fixture.h"
#include "platform/codec.h"

#include <QtTest>

using tftest::AppFixture;
using tftest::AppOptions;

namespace {

// Codes 1, 2 and 5 leave a gap, so a new row must get 6, one above the highest code, and not 4,
// one above the row count; startAndEnd_data expects exactly that.
const QString kThreeConditions = "insert into FORMASPG (CODIGOFP, DESCRICAO) values (1, 'À vista');\n"
                                 "insert into FORMASPG (CODIGOFP, DESCRICAO) values (2, '30 dias');\n"
                                 "insert into FORMASPG (CODIGOFP, DESCRICAO) values (5, '30/60 dias')";
// The refusal message opens with this line, ended by a carriage return, and the server's reason
// follows it; aRefusedSaveKeepsThePanel checks the start and the reason separately.
const QString kNotSaved = "A condição de pagamento não foi gravada:\r";

// Each test builds its own database from this SQL, so no state passes between test rows.
AppOptions withFixture(const QString& sql) {
    AppOptions o;
    o.fixtureSql = sql;
    return o;
}

using tftest::press;
using tftest::type;
using tftest::typeOver;

// Enabled states of "Condições de Pagto" .. "Sair" and "Incluir", "Alterar", "Excluir".
QList<bool> windowButtons(const app::MainWindow& w) {
    // The order must stay the same as in kBrowsing and kEditing, which are compared entry by
    // entry: the six section and exit buttons, then "Incluir", "Alterar" and "Excluir".
    QList<bool> out;
    for (QPushButton* b :
         {tftest::ui(w).paymentConditionsButton, tftest::ui(w).accountsButton, tftest::ui(w).balancesButton,
          tftest::ui(w).defaultsButton, tftest::ui(w).boletoButton, tftest::ui(w).exitButton,
          tftest::ui(w).paymentConditionsPanel->addButton, tftest::ui(w).paymentConditionsPanel->changeButton,
          tftest::ui(w).paymentConditionsPanel->deleteButton})
        out << b->isEnabled();
    return out;
}
// While browsing, only the first entry is expected to be disabled: the button of the payment
// conditions section, which is the one on show.
const QList<bool> kBrowsing{false, true, true, true, true, true, true, true, true};
// During "Incluir" or "Alterar", every one of the nine buttons is expected to be disabled;
// "Salvar" and "Cancelar" are checked on their own.
const QList<bool> kEditing{false, false, false, false, false, false, false, false, false};

// From the description box of a started row to the type box, filling the fields on the way.
void fillUpToTheType(const QString& description, const QString& days, const QString& instalments) {
    // Enter moves the focus to the next field; the second Return after the days passes over one
    // field without typing, so focus lands on the type box, as preset checks.
    type(description);
    press(Qt::Key_Return);
    type(days);
    press(Qt::Key_Return);
    press(Qt::Key_Return);
    type(instalments);
    press(Qt::Key_Return);
}

} // namespace

// Each slot opens the window on its own fixture, drives the payment conditions panel with keys and
// clicks, then compares the widgets and the rows read back from the server, whose columns are
// joined with '|'.
class TestPaymentConditions : public QObject {
    Q_OBJECT

  private slots:
    // code is the CODIGOFP expected in the code box and on the server; type is the day rule loaded
    // from FORMAPAD's TIPOFORMA, or empty when there is no FORMAPAD row.
    void startAndEnd_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("include"); // "Incluir"; else "Alterar"
        QTest::addColumn<bool>("save");    // "Salvar"; else "Cancelar"
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("type");

        const QString withDefault =
            kThreeConditions + ";\ninsert into FORMAPAD (TIPOFORMA) values ('Dias Corridos')";
        QTest::newRow("Incluir on an empty table") << "" << true << true << 1 << "";
        QTest::newRow("Incluir after 1, 2 and 5, default type")
            << withDefault << true << true << 6 << "Dias Corridos";
        QTest::newRow("Incluir, Cancelar") << withDefault << true << false << 6 << "Dias Corridos";
        QTest::newRow("Alterar on an empty table") << "" << false << true << 1 << "";
    }
    void startAndEnd() {
        QFETCH(QString, fixture);
        QFETCH(bool, include);
        QFETCH(bool, save);
        QFETCH(int, code);
        QFETCH(QString, type);
        AppFixture f(withFixture(fixture));
        app::MainWindow& w = *f.form;
        editors::PaymentConditionsPanel& p = *tftest::ui(w).paymentConditionsPanel;
        QCOMPARE(windowButtons(w), kBrowsing);
        AppFixture::click(include ? p.addButton : p.changeButton);

        QVERIFY(p.editArea->isVisible());
        // The edit area's place and size are checked as fixed pixel values.
        QCOMPARE(p.editArea->geometry(), QRect(11, 6, 592, 241));
        QCOMPARE(p.editTitle->text(),
                 QString(include ? "Incluindo nova forma de pagamento" : "Alterando a forma de pagamento"));
        QCOMPARE(QApplication::focusWidget(), p.descriptionEdit);
        QCOMPARE(p.codeText->text(), QString::number(code));
        QCOMPARE(p.descriptionEdit->text(), QString());
        QCOMPARE(p.dayRuleBox->currentText(), type);
        QCOMPARE(windowButtons(w), kEditing);
        QVERIFY(p.saveButton->isEnabled() && p.cancelButton->isEnabled());

        ::type("Condição nova");
        AppFixture::click(save ? p.saveButton : p.cancelButton);
        QVERIFY(!p.editArea->isVisible());
        QCOMPARE(QApplication::focusWidget(), p.conditionsGrid);
        QCOMPARE(windowButtons(w), kBrowsing);
        QCOMPARE(f.messages.shown, QStringList());
        // With "Cancelar" no row with this code may exist, so the expected list is empty.
        const QStringList stored = f.serverRows(QString("select CODIGOFP, DESCRICAO, TIPO from FORMASPG "
                                                        "where CODIGOFP = %1")
                                                    .arg(code));
        QCOMPARE(stored,
                 save ? QStringList{QString("%1|Condição nova|%2").arg(code).arg(type)} : QStringList());
    }

    // The preset must fire only on the exact text "Sinal/Quitação"; the lower-case row proves the
    // match is case-sensitive.
    void preset_data() {
        QTest::addColumn<bool>("picked"); // with the arrow keys; else typed
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("leave"); // "Enter", "Tab" or a click on the description
        QTest::addColumn<bool>("preset");

        QTest::newRow("typed, Enter") << false << "Sinal/Quitação"
                                      << "Enter" << true;
        QTest::newRow("picked, Tab") << true << "Sinal/Quitação"
                                     << "Tab" << true;
        QTest::newRow("typed, click") << false << "Sinal/Quitação"
                                      << "click" << true;
        QTest::newRow("lower case") << false << "sinal/quitação"
                                    << "Enter" << false;
        // The instalments are kept as typed even where the due days disagree.
        QTest::newRow("another type") << true << "Dias Corridos"
                                      << "Enter" << false;
    }
    void preset() {
        QFETCH(bool, picked);
        QFETCH(QString, text);
        QFETCH(QString, leave);
        QFETCH(bool, preset);
        AppFixture f;
        editors::PaymentConditionsPanel& p = *tftest::ui(*f.form).paymentConditionsPanel;
        AppFixture::click(p.addButton);
        fillUpToTheType("Minha condição", "15, 45", "3");
        QCOMPARE(QApplication::focusWidget(), p.dayRuleBox);
        if (picked) {
            // At most three Down presses walk the list until the wanted type is current; if it is
            // never reached, the next comparison fails.
            for (int i = 0; i < 3 && p.dayRuleBox->currentText() != text; ++i)
                press(Qt::Key_Down);
        } else {
            press(Qt::Key_A, Qt::ControlModifier);
            type(text);
        }
        QCOMPARE(p.dayRuleBox->currentText(), text);
        if (leave == "click")
            AppFixture::click(p.descriptionEdit);
        else
            press(leave == "Tab" ? Qt::Key_Tab : Qt::Key_Return);

        // The preset overwrites description, days and instalments with "Sinal e Quitação", "1 + 1"
        // and "2"; otherwise the typed values stay.
        const QStringList shown = preset ? QStringList{"Sinal e Quitação", "1 + 1", "2"}
                                         : QStringList{"Minha condição", "15, 45", "3"};
        QCOMPARE((QStringList{p.descriptionEdit->text(), p.daysEdit->text(), p.instalmentsEdit->text()}),
                 shown);
        AppFixture::click(p.saveButton);
        QCOMPARE(f.messages.shown, QStringList());
        // With the preset, the single stored row reads "Sinal e Quitação|1 + 1|2|Sinal/Quitação".
        QCOMPARE(f.serverRows("select DESCRICAO, DIAS, QDEPARCELAS, TIPO from FORMASPG"),
                 QStringList{shown.join('|') + '|' + text});
    }

    // The stored type is already "Sinal/Quitação", so leaving the type box unchanged still applies
    // the preset, and so does every later pass through it.
    void presetOverwritesAChangedRowEachTime() {
        AppFixture f(withFixture("insert into FORMASPG (CODIGOFP, TIPO, DESCRICAO, DIAS, QDEPARCELAS) "
                                 "values (1, 'Sinal/Quitação', 'Velha', '2', 5)"));
        editors::PaymentConditionsPanel& p = *tftest::ui(*f.form).paymentConditionsPanel;
        AppFixture::click(p.changeButton);
        // Selects the stored description so that "Nova" replaces it instead of being appended.
        press(Qt::Key_A, Qt::ControlModifier);
        fillUpToTheType("Nova", "", "");
        press(Qt::Key_Return); // leaves the type box as it was stored
        QCOMPARE(p.descriptionEdit->text(), QString("Sinal e Quitação"));
        typeOver(p.descriptionEdit, "Outra");
        typeOver(p.instalmentsEdit, "7");
        // The focus enters the type box and then leaves it for the days box; that exit runs the
        // preset again, throwing away "Outra" and "7".
        AppFixture::click(p.dayRuleBox);
        AppFixture::click(p.daysEdit);
        AppFixture::click(p.saveButton);
        QCOMPARE(f.messages.shown, QStringList());
        QCOMPARE(f.serverRows("select CODIGOFP, DESCRICAO, DIAS, QDEPARCELAS from FORMASPG"),
                 QStringList{"1|Sinal e Quitação|1 + 1|2"});
    }

    // Typing "1x2" keeps only the digits, "12", and the refused 'x' gives exactly one beep.
    void lettersAreRefusedInTheInstalments() {
        AppFixture f;
        editors::PaymentConditionsPanel& p = *tftest::ui(*f.form).paymentConditionsPanel;
        AppFixture::click(p.addButton);
        fillUpToTheType("Doze vezes", "", "1x2");
        QCOMPARE(p.instalmentsEdit->text(), QString("12"));
        QCOMPARE(f.messages.beeps, 1);
        AppFixture::click(p.saveButton);
        QCOMPARE(f.serverRows("select DESCRICAO, QDEPARCELAS from FORMASPG"), QStringList{"Doze vezes|12"});
    }

    // A CONTASPR row names a condition by its description; only an exact match of letters, case
    // and blanks blocks "Excluir". A row of -1 means no click at all.
    void remove_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("row"); // the row clicked in the grid
        QTest::addColumn<bool>("inUse");
        QTest::addColumn<QStringList>("left");

        const QString payable = kThreeConditions + ";\ninsert into CONTASPR (CODIGOCPR, ESTACAO, CONDPAGTO) "
                                                   "values (1, '01', '%1')";
        QTest::newRow("named by a payable")
            << payable.arg("30 dias") << 1 << true << QStringList{"1", "2", "5"};
        QTest::newRow("named, accented") << payable.arg("À vista") << 0 << true << QStringList{"1", "2", "5"};
        QTest::newRow("other letter case") << payable.arg("30 DIAS") << 1 << false << QStringList{"1", "5"};
        QTest::newRow("trailing blank") << payable.arg("30 dias ") << 1 << false << QStringList{"1", "5"};
        QTest::newRow("longer name") << payable.arg("30 dias corridos") << 1 << false
                                     << QStringList{"1", "5"};
        QTest::newRow("last row, not named") << payable.arg("30 dias") << 2 << false << QStringList{"1", "2"};
        QTest::newRow("empty table") << "" << -1 << false << QStringList();
    }
    void remove() {
        QFETCH(QString, fixture);
        QFETCH(int, row);
        QFETCH(bool, inUse);
        QFETCH(QStringList, left);
        AppFixture f(withFixture(fixture));
        editors::PaymentConditionsPanel& p = *tftest::ui(*f.form).paymentConditionsPanel;
        // On an empty table there is no cell to click, and "Excluir" is pressed with no current
        // row.
        if (row >= 0) {
            // Clicks the middle of column 1 of the chosen row, which then becomes the dataset's
            // current row.
            const QRect cell = p.conditionsGrid->visualRect(p.conditionsGrid->model()->index(row, 1));
            QTest::mouseClick(p.conditionsGrid->viewport(), Qt::LeftButton, {}, cell.center());
            QCOMPARE(f.dm->paymentConditions.currentRow(), row);
        }
        AppFixture::click(p.deleteButton);
        QCOMPARE(f.messages.shown,
                 inUse ? QStringList{editors::PaymentConditionsPanel::kInUseMessage} : QStringList());
        QCOMPARE(f.serverRows("select CODIGOFP from FORMASPG order by CODIGOFP"), left);
        QCOMPARE(p.conditionsGrid->model()->rowCount(), left.size());
        // After the delete, or its refusal, the first row is current again, or no row (-1) when
        // nothing is left.
        const int first = left.isEmpty() ? -1 : 0;
        QCOMPARE(f.dm->paymentConditions.currentRow(), first);
        QCOMPARE(p.conditionsGrid->currentIndex().row(), first);
        // The payables dataset opened for the in-use check must be closed again afterwards.
        QVERIFY(!f.dm->payablesReceivables.active());
    }

    // Two refusals: the edited row is deleted behind the open edit, or a check added to the table
    // refuses 24 instalments.
    void aRefusedSaveKeepsThePanel_data() {
        QTest::addColumn<bool>("deletedElsewhere"); // else a rule of the server refuses the instalments
        QTest::newRow("changed row deleted elsewhere, then Cancelar") << true;
        QTest::newRow("new row refused by a check, then corrected") << false;
    }
    // Regression: a second "Salvar" closed the panel with the refused change unsent, and the message
    // gave the re-read's complaint instead of the server's reason.
    void aRefusedSaveKeepsThePanel() {
        QFETCH(bool, deletedElsewhere);
        AppFixture f(withFixture(kThreeConditions));
        app::MainWindow& w = *f.form;
        editors::PaymentConditionsPanel& p = *tftest::ui(w).paymentConditionsPanel;
        QString description, why;
        if (deletedElsewhere) {
            AppFixture::click(p.changeButton);
            typeOver(p.descriptionEdit, description = "À vista com desconto");
            // Removes row 1 while "Alterar" holds it open, so the save finds no row to update.
            f.elsewhere("delete from FORMASPG where CODIGOFP = 1");
            why = "Record not found or changed by another user";
        } else {
            // Added before "Incluir", so the new row's 24 instalments break the check, which
            // allows at most 12.
            f.elsewhere("alter table FORMASPG add constraint CK_PARCELAS check (QDEPARCELAS <= 12)");
            AppFixture::click(p.addButton);
            fillUpToTheType(description = "Parcelado", "30, 60", "24");
            why = "CK_PARCELAS";
        }
        // Pressing "Salvar" again without a correction is refused again, not taken for done.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            AppFixture::click(p.saveButton);
            // Each attempt adds exactly one message: after the first there is one, after the
            // second there are two.
            QCOMPARE(f.messages.shown.size(), attempt);
            QVERIFY2(f.messages.shown.last().startsWith(kNotSaved), qPrintable(f.messages.shown.last()));
            QVERIFY2(f.messages.shown.last().contains(why), qPrintable(f.messages.shown.last()));
            QVERIFY(p.editArea->isVisible());
            QCOMPARE(p.descriptionEdit->text(), description);
            QCOMPARE(windowButtons(w), kEditing);
        }
        if (deletedElsewhere) {
            AppFixture::click(p.cancelButton);
            QCOMPARE(f.serverRows("select CODIGOFP, DESCRICAO from FORMASPG order by CODIGOFP"),
                     (QStringList{"2|30 dias", "5|30/60 dias"}));
        } else {
            // 12 meets the check, so this save succeeds and adds no message.
            typeOver(p.instalmentsEdit, "12");
            AppFixture::click(p.saveButton);
            // The new row gets code 6, one above the highest code, 5.
            QCOMPARE(f.serverRows(
                         "select CODIGOFP, DESCRICAO, DIAS, QDEPARCELAS from FORMASPG where CODIGOFP = 6"),
                     QStringList{"6|Parcelado|30, 60|12"});
        }
        // Still only the two refusals, whether the panel was cancelled or the save was corrected.
        QCOMPARE(f.messages.shown.size(), 2);
        QVERIFY(!p.editArea->isVisible());
        QCOMPARE(windowButtons(w), kBrowsing);
        // No change may be left queued for the server once the panel has closed.
        QCOMPARE(int(f.dm->paymentConditions.pending().size()), 0);
        // Two rows remain after row 1 was deleted and the edit was cancelled; four after row 6 was
        // added to the three.
        QCOMPARE(p.conditionsGrid->model()->rowCount(), deletedElsewhere ? 2 : 4);
    }
};

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestPaymentConditions)
#include "test_payment_conditions.moc"
