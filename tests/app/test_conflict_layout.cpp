// The conflict question on a 1024x768 screen: its three versions side by
// side, whole, long values wrapped, the marked rows in sight, nothing to
// scroll sideways.
#include "app_fixture.h"
#include "conflict_question.h"

#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using tftest::AppFixture;
using tftest::AppOptions;

namespace {

// Sixty characters each, as long as the boleto's texts may be.
const QString kMine = "Pagável em qualquer agência bancária até o dia do vencimento";
const QString kRead = "Pagável preferencialmente nas agências do Banco Alfa S.A. SP";
const QString kNow = "Após o vencimento somente nas agências do Banco Alfa S.A. RJ";

const QString kFixture =
    "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMCONTA, TITULARCTA) values (5, 'Banco', '900', "
    "'Farmácia Alfa');"
    "insert into CONTAPAD (CODIGOCONTA, LOCALPAGTO1, INSTRUCOES1) values (5, '" +
    kRead + "', 'Não receber após 30 dias do vencimento, multa de 2%')";

// What the question looked like on screen.
struct Seen {
    bool shown = false;
    QRect dialog, screen;
    int viewportWidth = 0;
    QVector<int> columnRight; // each column's right edge in the table's viewport
    int sidewaysRange = -1;
    QStringList cut;         // cells whose text does not fit their cell
    QStringList hiddenMarks; // marked rows outside the viewport
    QString reason, reasonTip;
};

void look(QDialog* d, Seen& seen) {
    seen.shown = true;
    seen.dialog = d->frameGeometry();
    seen.screen = d->screen()->geometry();
    auto* table = d->findChild<QTableWidget*>("Columns");
    seen.viewportWidth = table->viewport()->width();
    for (int c = 0; c < table->columnCount(); ++c)
        seen.columnRight << table->horizontalHeader()->sectionViewportPosition(c) +
                                table->horizontalHeader()->sectionSize(c);
    seen.sidewaysRange = table->horizontalScrollBar()->maximum();
    for (int r = 0; r < table->rowCount(); ++r) {
        for (int c = 0; c < table->columnCount(); ++c) {
            const QTableWidgetItem* item = table->item(r, c);
            const QRect cell = table->visualItemRect(item);
            const QFontMetrics fm(item->font());
            // Room the cell leaves its text: a few pixels of margin each side.
            const QRect needed = fm.boundingRect(QRect(0, 0, cell.width() - 8, 10000),
                                                 Qt::TextWordWrap | Qt::TextWrapAnywhere, item->text());
            if (needed.height() > cell.height()) seen.cut << item->text();
        }
        if (table->item(r, 0)->font().bold() &&
            !table->viewport()->rect().contains(table->visualItemRect(table->item(r, 3))))
            seen.hiddenMarks << table->item(r, 0)->text();
    }
    if (auto* reason = d->findChild<QLabel*>("Reason")) {
        seen.reason = reason->text();
        seen.reasonTip = reason->toolTip();
    }
    const QString shots = qEnvironmentVariable("TF_SCREENSHOT_DIR");
    if (!shots.isEmpty()) d->grab().save(shots + "/conflict-1024x768.png");
}

} // namespace

class TestConflictLayout : public QObject {
    Q_OBJECT

  private slots:
    void threeVersionsWholeOnTheScreen() {
        Seen seen;
        const tftest::ConflictQuestion question("Later", [&](QDialog& d) {
            if (!seen.shown) look(&d, seen); // asked again as the window closes: left for later again
        });
        AppOptions o;
        o.fixtureSql = kFixture;
        o.conflictDialog = true;
        AppFixture f(o);
        app::MainWindow& w = *f.form;
        f.messages.answer = false; // asked whether to leave without saving: stay
        AppFixture::click(tftest::ui(w).boletoButton);
        tftest::typeOver(tftest::ui(w).boletoPanel->paymentPlace1Edit, kMine);
        f.elsewhere("update CONTAPAD set LOCALPAGTO1 = '" + kNow + "'");
        AppFixture::click(tftest::ui(w).exitButton);

        QVERIFY(seen.shown);
        QCOMPARE(seen.screen, QRect(0, 0, 1024, 768));
        QVERIFY2(seen.screen.contains(seen.dialog), qPrintable(QString("%1x%2+%3+%4")
                                                                   .arg(seen.dialog.width())
                                                                   .arg(seen.dialog.height())
                                                                   .arg(seen.dialog.x())
                                                                   .arg(seen.dialog.y())));
        // Every column whole inside the table: nothing to scroll sideways.
        QCOMPARE(seen.sidewaysRange, 0);
        for (int right : seen.columnRight)
            QVERIFY2(right <= seen.viewportWidth,
                     qPrintable(QString("%1 > %2").arg(right).arg(seen.viewportWidth)));
        QVERIFY2(seen.cut.isEmpty(), qPrintable(seen.cut.join(" | ")));
        QVERIFY2(seen.hiddenMarks.isEmpty(), qPrintable(seen.hiddenMarks.join(" | ")));
        // The server's English is for support: not in the label, but in its tip.
        QVERIFY2(!seen.reason.contains("Record not found"), qPrintable(seen.reason));
        QVERIFY2(seen.reasonTip.contains("Record not found or changed by another user"),
                 qPrintable(seen.reasonTip));
    }
};

// The offscreen screen is 1024x768, the smallest the suite's workstations have.
int main(int argc, char** argv) {
    QTemporaryDir dir;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        const QString config = dir.filePath("screen.json");
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly)) return 2;
        f.write(R"({"screens": [{"name": "tela", "x": 0, "y": 0, "width": 1024, "height": 768,
                    "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        f.close();
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    }
    QApplication app(argc, argv);
    TestConflictLayout test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_conflict_layout.moc"
