// The grids and the navigator under the Windows style as under the Linux one:
// short titles in narrow columns were cut by the Windows style's header
// margins, and an enabled navigator glyph drawn from a font could come out
// grey, looking disabled.
#include "recorder.h"
#include "widgets/db_controls.h"
#include "widgets/db_grid.h"

#include <QApplication>
#include <QHeaderView>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionHeader>
#include <QtTest>

#include <memory>

using widgets::DBGrid;
using widgets::DBNavigator;
using widgets::GridColumn;

namespace {

// The darkest pixel, 0 black to 1 white, in the middle of a button where its
// glyph lies (clear of the button's frame).
double darkestGlyphPixel(QWidget* button) {
    const QImage image = button->grab().toImage();
    const QRect middle(QPoint(0, 0), QSize(12, 12) * image.devicePixelRatio());
    double darkest = 1;
    const QPoint centre = QRect(QPoint(0, 0), image.size()).center() - middle.center();
    for (int y = 0; y < middle.height(); ++y)
        for (int x = 0; x < middle.width(); ++x)
            darkest = std::min(darkest, double(QColor(image.pixel(centre + QPoint(x, y))).lightnessF()));
    return darkest;
}

} // namespace

class TestStyles : public QObject {
    Q_OBJECT

  private slots:
    void gridTitlesAreWhole_data() {
        QTest::addColumn<QString>("style");
        QTest::addColumn<double>("scale");
        for (const char* style : {"windows", "fusion"})
            for (double scale : {1.0, 1.25, 1.5})
                QTest::addRow("%s at %d%%", style, int(scale * 100)) << QString(style) << scale;
    }
    void gridTitlesAreWhole() {
        QFETCH(QString, style);
        QFETCH(double, scale);
        std::unique_ptr<QStyle> theStyle(QStyleFactory::create(style));
        QVERIFY(theStyle);
        tftest::Recorder messages;
        DBGrid grid(messages);
        grid.setStyle(theStyle.get());
        grid.horizontalHeader()->setStyle(theStyle.get());
        QFont font = grid.font();
        font.setPointSizeF(font.pointSizeF() * scale);
        grid.setFont(font);
        // The sections' narrowest titles and widths, and a wide one.
        const QVector<GridColumn> columns = {
            {"A", "Cod", 25, Qt::AlignCenter, {}, false},
            {"B", "Dig", 22, Qt::AlignLeft | Qt::AlignVCenter, {}, false},
            {"C", "Q.Aut", 32, Qt::AlignLeft | Qt::AlignVCenter, {}, false},
            {"D", "Parc", 28, Qt::AlignRight | Qt::AlignVCenter, {}, false},
            {"E", "NUMCONTA", 66, Qt::AlignLeft | Qt::AlignVCenter, {}, false},
            {"F", "Titular daConta", 200, Qt::AlignLeft | Qt::AlignVCenter, {}, false},
        };
        grid.setColumns(columns);
        grid.resize(700, 120);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));

        QHeaderView* header = grid.horizontalHeader();
        // Whether a title is whole in a section of `width` as the style paints
        // it: the text is elided to the label's room.
        const auto whole = [&](int i, int width) {
            QStyleOptionHeader opt;
            opt.initFrom(header);
            opt.rect = QRect(0, 0, width, header->height());
            opt.section = i;
            opt.text = columns[i].title;
            opt.textAlignment = columns[i].alignment;
            const QRect label = header->style()->subElementRect(QStyle::SE_HeaderLabel, &opt, header);
            return header->fontMetrics().elidedText(opt.text, Qt::ElideRight, label.width()) == opt.text;
        };
        const auto checkColumns = [&] {
            for (int i = 0; i < columns.size(); ++i) {
                const int width = header->sectionSize(i);
                const QString what = QString("%1: %2 wide").arg(columns[i].title).arg(width);
                QVERIFY2(whole(i, width), qPrintable(what));
                QVERIFY2(width >= columns[i].width, qPrintable(what));
                if (whole(i, columns[i].width)) QCOMPARE(width, columns[i].width);
            }
        };
        checkColumns();
        QCOMPARE(header->sectionSize(5), 200);

        // A font changed later: the titles are fitted again.
        font.setPointSizeF(font.pointSizeF() * 1.6);
        grid.setFont(font);
        checkColumns();
    }

    void navigatorGlyphsLookAsTheyAre_data() {
        QTest::addColumn<QString>("style");
        QTest::newRow("windows") << "windows";
        QTest::newRow("fusion") << "fusion";
    }
    void navigatorGlyphsLookAsTheyAre() {
        QFETCH(QString, style);
        std::unique_ptr<QStyle> theStyle(QStyleFactory::create(style));
        QVERIFY(theStyle);
        QApplication::setStyle(style); // the palette the style gives its buttons
        tftest::Recorder messages;
        DBNavigator navigator(messages);
        navigator.resize(240, 25);
        navigator.show();
        QVERIFY(QTest::qWaitForWindowExposed(&navigator));
        for (bool firstHalf : {true, false}) {
            for (int i = 0; i < 10; ++i)
                navigator.button(DBNavigator::Button(i))->setEnabled((i < 5) == firstHalf);
            for (int i = 0; i < 10; ++i) {
                QToolButton* b = navigator.button(DBNavigator::Button(i));
                const double darkest = darkestGlyphPixel(b);
                const QString what = QString("%1 %2: %3").arg(b->toolTip()).arg(b->isEnabled()).arg(darkest);
                if (b->isEnabled())
                    QVERIFY2(darkest < 0.25, qPrintable(what));
                else
                    QVERIFY2(darkest > 0.4, qPrintable(what));
            }
        }
    }

    // Around the glyph the icon is transparent, at any size and in either state:
    // nothing of the pixmap's former memory shows (the glyphs keep to the middle
    // of their 16 by 16 drawing, clear of its left, right and bottom edges).
    void navigatorGlyphsStandOnATransparentGround() {
        tftest::Recorder messages;
        DBNavigator navigator(messages);
        for (int i = 0; i < 10; ++i) {
            const QIcon icon = navigator.button(DBNavigator::Button(i))->icon();
            for (int side : {16, 32})
                for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
                    const QImage image = icon.pixmap(QSize(side, side), mode).toImage();
                    QCOMPARE(image.size(), QSize(side, side));
                    for (int k = 0; k < side; ++k)
                        for (const QPoint p : {QPoint(0, k), QPoint(side - 1, k), QPoint(k, side - 1)})
                            QVERIFY2(qAlpha(image.pixel(p)) == 0,
                                     qPrintable(QString("button %1, %2 px: (%3, %4)")
                                                    .arg(i)
                                                    .arg(side)
                                                    .arg(p.x())
                                                    .arg(p.y())));
                }
        }
    }
};

QTEST_MAIN(TestStyles)
#include "test_styles.moc"
