/*
 * Gives each dataset a row of ten tool buttons whose glyphs are drawn as shapes by a private icon
 * engine rather than taken from a font. bind() points the navigator at one dataset, and every
 * change the dataset signals makes updateButtons() work out again which buttons may be pressed. A
 * click goes to click(), which runs the dataset's operation inside guarded(), so an error is shown
 * with the dataset's reasons and ends only that click. The buttons are then refreshed even when
 * the operation failed. Before bind(), a click does nothing and every button is off.
 */
#include "widgets/db_navigator.h"

#include "widgets/guard.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIconEngine>
#include <QPainter>

#include <algorithm>

namespace widgets {

namespace {

// The navigator's glyphs, drawn at any size: in the buttons' text colour when
// enabled, halfway to the button colour when disabled, whatever the style. A
// character from a font would take the font's thin strokes, which some
// styles and fonts anti-alias to a grey that looks disabled.
class NavigatorGlyph : public QIconEngine {
  public:
    explicit NavigatorGlyph(DBNavigator::Button button) : button_(button) {}
    // QIcon copies its engine through clone(), so each copy must carry the same button.
    QIconEngine* clone() const override { return new NavigatorGlyph(button_); }

    // Drawn on a transparent pixmap: a new pixmap's pixels are whatever its
    // memory held, which showed as coloured noise around the glyphs.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        {
            QPainter painter(&pm);
            paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        }
        return pm;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const QPalette palette = QGuiApplication::palette();
        QColor ink = palette.color(QPalette::Active, QPalette::ButtonText);
        if (mode == QIcon::Disabled) {
            const QColor button = palette.color(QPalette::Active, QPalette::Button);
            // Each channel is the mean of ink and button: black ink on a (240, 240, 240) button
            // gives (120, 120, 120).
            ink = QColor((ink.red() + button.red()) / 2, (ink.green() + button.green()) / 2,
                         (ink.blue() + button.blue()) / 2);
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // A 16 by 16 drawing, centred and scaled to the rectangle.
        const qreal side = std::min(rect.width(), rect.height());
        // The square is centred on the shorter side: a 24 by 32 rectangle gives a side of 24,
        // moved down 4 and scaled by 1.5.
        painter->translate(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2);
        painter->scale(side / 16, side / 16);
        painter->setPen(Qt::NoPen);
        painter->setBrush(ink);
        draw(*painter, ink);
        painter->restore();
    }

  private:
    static void triangle(QPainter& painter, QPointF a, QPointF b, QPointF c) {
        painter.drawPolygon(QPolygonF{a, b, c});
    }

    // The glyph of the button on the 16 by 16 drawing, filled with `ink`.
    void draw(QPainter& painter, const QColor& ink) const {
        // Only Post, Cancel and Refresh stroke with this pen; the other glyphs are filled with the
        // brush that paint() set, with no outline.
        QPen pen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        switch (button_) {
        case DBNavigator::First:
            painter.drawRect(QRectF(3, 3, 2, 10));
            triangle(painter, {12, 3}, {12, 13}, {6, 8});
            break;
        case DBNavigator::Prior:
            triangle(painter, {11, 3}, {11, 13}, {5, 8});
            break;
        case DBNavigator::Next:
            triangle(painter, {5, 3}, {5, 13}, {11, 8});
            break;
        case DBNavigator::Last:
            triangle(painter, {4, 3}, {4, 13}, {10, 8});
            painter.drawRect(QRectF(11, 3, 2, 10));
            break;
        case DBNavigator::Insert:
            painter.drawRect(QRectF(3, 7, 10, 2));
            painter.drawRect(QRectF(7, 3, 2, 10));
            break;
        case DBNavigator::Delete:
            painter.drawRect(QRectF(3, 7, 10, 2));
            break;
        case DBNavigator::Edit:
            triangle(painter, {3, 11}, {13, 11}, {8, 5});
            break;
        case DBNavigator::Post:
            painter.setPen(pen);
            // Without the brush cleared, the open tick would be filled as a polygon.
            painter.setBrush(Qt::NoBrush);
            painter.drawPolyline(QPolygonF{{3, 8.5}, {6.5, 12}, {13, 4.5}});
            break;
        case DBNavigator::Cancel:
            painter.setPen(pen);
            painter.drawLine(QPointF(4, 4), QPointF(12, 12));
            painter.drawLine(QPointF(12, 4), QPointF(4, 12));
            break;
        case DBNavigator::Refresh:
            pen.setWidthF(1.8);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            // Three quarters of a circle, the arrow at its open end.
            painter.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
            // The arrowhead is filled, so the pen goes off and the ink brush comes back after the
            // stroked arc.
            painter.setPen(Qt::NoPen);
            painter.setBrush(ink);
            triangle(painter, {8, 0.8}, {8, 6.2}, {11.6, 3.5});
            break;
        }
    }

    DBNavigator::Button button_;
};

} // namespace

// ---- DBNavigator ----

DBNavigator::DBNavigator(platform::Messages& messages, QWidget* parent)
    : QWidget(parent), messages_(messages) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Indexed by Button, so the order here must follow the enum.
    static const char* hints[10] = {"Primeiro registro", "Registro anterior", "Próximo registro",
                                    "Último registro",   "Incluir registro",  "Excluir registro",
                                    "Alterar registro",  "Gravar alteração",  "Cancelar alteração",
                                    "Atualizar dados"};
    for (int i = 0; i < 10; ++i) {
        auto* b = new QToolButton(this);
        // QIcon takes ownership of the engine.
        b->setIcon(QIcon(new NavigatorGlyph(Button(i))));
        b->setToolTip(QString::fromUtf8(hints[i]));
        b->setAccessibleName(QString::fromUtf8(hints[i]));
        // A click leaves the keyboard focus where it was, for example in an open cell editor.
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(b);
        buttons_[i] = b;
        // `i` is captured by value, so each button keeps its own index after the loop ends.
        connect(b, &QToolButton::clicked, this, [this, i] { click(Button(i)); });
    }
}

void DBNavigator::bind(data::Dataset* dataset) {
    dataset_ = dataset;
    connect(dataset, &data::Dataset::changed, this, [this] { updateButtons(); });
    connect(dataset, &data::Dataset::fieldChanged, this, [this] { updateButtons(); });
    updateButtons();
}

void DBNavigator::click(Button b) {
    // A dataset that was never bound, or has since been destroyed, leaves the QPointer null.
    if (!dataset_) return;
    data::Dataset& d = *dataset_;
    guarded(messages_, d, [&] {
        switch (b) {
        case First:
            d.first();
            break;
        case Prior:
            d.prior();
            break;
        case Next:
            d.next();
            break;
        case Last:
            d.last();
            break;
        case Insert:
            d.insert();
            break;
        case Delete:
            // The operator is asked first; a "no" leaves the row in place.
            if (messages_.ask(data::deleteRecordQuestion())) d.remove();
            break;
        case Edit:
            d.edit();
            break;
        case Post:
            d.post();
            break;
        case Cancel:
            d.cancel();
            break;
        case Refresh:
            d.refresh();
            break;
        }
    });
    // Runs after a failed operation too, so the buttons show the state in which the error left the
    // dataset.
    updateButtons();
}

void DBNavigator::updateButtons() {
    const bool active = dataset_ && dataset_->active();
    const bool editing = active && dataset_->editing();
    const bool browsing = active && !editing;
    // An empty dataset has a record count of 0, so any current row is at least -1 and counts as
    // both start and end: all four moves are off.
    const bool atStart = !active || dataset_->currentRow() <= 0;
    const bool atEnd = !active || dataset_->currentRow() >= dataset_->recordCount() - 1;
    buttons_[First]->setEnabled(browsing && !atStart);
    buttons_[Prior]->setEnabled(browsing && !atStart);
    buttons_[Next]->setEnabled(browsing && !atEnd);
    buttons_[Last]->setEnabled(browsing && !atEnd);
    buttons_[Insert]->setEnabled(browsing);
    // When browsing is false, the && stops before recordCount(), so a null or inactive dataset is
    // never asked.
    buttons_[Delete]->setEnabled(browsing && dataset_->recordCount() > 0);
    buttons_[Edit]->setEnabled(browsing);
    // Post and Cancel are the only buttons that can be on while a row is being edited.
    buttons_[Post]->setEnabled(editing);
    buttons_[Cancel]->setEnabled(editing);
    buttons_[Refresh]->setEnabled(browsing);
}

} // namespace widgets
