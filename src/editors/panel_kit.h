// Small helpers that lay out the sections' fixed designs: positions and sizes
// in pixels within the parent, fonts by pixel height. The controls' members
// are named for what they hold; their Qt object names stay the suite's
// ("DBEdit27", "CBTipo", "BitBtn10"...), which tests find them by.
#pragma once

#include "widgets/db_controls.h"
#include "widgets/db_grid.h"

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace editors {

inline const QColor kMaroon(0x80, 0x00, 0x00);
inline const QColor kNavy(0x00, 0x00, 0x80);
inline const QColor kDarkRed(0x80, 0x00, 0x00);
inline const QColor kGreen(0x00, 0x80, 0x00);
inline const QColor kRed(0xFF, 0x00, 0x00);
inline const QColor kInfoBackground(0xFF, 0xFF, 0xE1);

// A section panel: lowered inner bevel, no outer bevel.
class SectionPanel : public QFrame {
    Q_OBJECT
  public:
    explicit SectionPanel(QWidget* parent = nullptr) : QFrame(parent) {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setLineWidth(1);
        setAutoFillBackground(true);
    }

  protected:
    // Tab visits `order` in turn.
    void chainTabOrder(const QList<QWidget*>& order) {
        for (int i = 1; i < order.size(); ++i)
            setTabOrder(order[i - 1], order[i]);
    }
};

// A framed group (bevel) without a title of its own.
inline QFrame* makeBevel(QWidget* parent, int x, int y, int w, int h) {
    auto* f = new QFrame(parent);
    f->setFrameStyle(QFrame::Box | QFrame::Sunken);
    f->setGeometry(x, y, w, h);
    f->lower();
    return f;
}

// The family the screen shows for a family the suite's screens were drawn
// with ("MS Sans Serif", "Arial"): the family itself where this computer has
// it, else the first of the program's substitutes for it that it has, as the
// font database would pick. Naming that family directly spares the font
// database its search of every installed font for a family that is missing.
// The names are looked up in the list of installed families, read once:
// asking the font database family by family would have the system resolve
// each name as an alias, which costs more than building the whole list.
inline QString screenFamily(const QString& designed) {
    static QHash<QString, QString> resolved;
    if (auto it = resolved.constFind(designed); it != resolved.constEnd()) return *it;
    static const QStringList installed = QFontDatabase::families();
    auto has = [](const QString& name) { return installed.contains(name, Qt::CaseInsensitive); };
    QString family = designed;
    if (!has(designed)) {
        for (const QString& substitute : QFont::substitutes(designed)) {
            if (has(substitute)) {
                family = substitute;
                break;
            }
        }
    }
    return *resolved.insert(designed, family);
}

inline QFont pixelFont(int pixels, bool bold = false, const QString& family = "MS Sans Serif") {
    QFont f(screenFamily(family));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

inline QLabel* makeLabel(QWidget* parent, const QString& text, int x, int y, int pixels = 11,
                         const QColor& colour = QColor(), bool bold = false) {
    auto* l = new QLabel(text, parent);
    l->setFont(pixelFont(pixels, bold));
    if (colour.isValid()) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, colour);
        l->setPalette(p);
    }
    l->move(x, y);
    l->adjustSize();
    return l;
}

// A label whose right edge stays at x + width.
inline QLabel* makeRightLabel(QWidget* parent, const QString& text, int x, int y, int width,
                              int pixels = 11) {
    auto* l = makeLabel(parent, text, x, y, pixels);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setGeometry(x, y, width, l->height());
    return l;
}

inline QPushButton* makeButton(QWidget* parent, const QString& text, int x, int y, int w, int h,
                               const QColor& colour = QColor(), bool bold = false, int pixels = 11) {
    auto* b = new QPushButton(text, parent);
    b->setGeometry(x, y, w, h);
    b->setFont(pixelFont(pixels, bold));
    if (colour.isValid()) {
        QPalette p = b->palette();
        // A disabled button keeps the platform's grey, so it looks disabled.
        p.setColor(QPalette::Active, QPalette::ButtonText, colour);
        p.setColor(QPalette::Inactive, QPalette::ButtonText, colour);
        b->setPalette(p);
    }
    b->setAutoDefault(true); // Enter on a focused button presses it
    return b;
}

// A grid column: its field, title, width and alignment.
inline widgets::GridColumn gridColumn(const QString& field, const QString& title, int width = 64,
                                      Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    widgets::GridColumn c;
    c.field = field;
    c.title = title;
    c.width = width;
    c.alignment = alignment;
    return c;
}

// The caption the operator reads for a bound box also names its column in
// the questions and reports about unsaved rows.
inline void nameColumn(QWidget* box, const QString& caption) {
    widgets::FieldLink* link = nullptr;
    if (auto* e = qobject_cast<widgets::DBEdit*>(box)) link = &e->link();
    if (auto* c = qobject_cast<widgets::DBComboBox*>(box)) link = &c->link();
    if (link && link->dataset()) link->dataset()->setCaption(link->field(), caption.trimmed());
}

// A caption at the left of a box: it ends 4 pixels before the box and is
// centred on the box's height.
inline QLabel* captionFor(QWidget* box, const QString& text) {
    auto* l = makeLabel(box->parentWidget(), text, 0, 0);
    const QRect g = box->geometry();
    l->move(g.x() - 4 - l->width(), g.y() + (g.height() - l->height()) / 2);
    nameColumn(box, text);
    return l;
}

// A flat box: a single dark line around it instead of the sunken border.
inline void makeFlat(QLineEdit* box) {
    box->setStyleSheet("QLineEdit { border: 1px solid black; padding: 0px 1px; }");
}

template <typename W> W* place(W* w, int x, int y, int width, int height) {
    w->setGeometry(x, y, width, height);
    return w;
}

// A text box named `name` on `parent` at `where`, showing `field` of `dataset`.
inline widgets::DBEdit* boundEdit(platform::Messages& messages, QWidget* parent, data::Dataset* dataset,
                                  const char* name, const QString& field, const QRect& where) {
    auto* box = new widgets::DBEdit(messages, parent);
    box->setGeometry(where);
    box->setObjectName(name);
    box->bind(dataset, field);
    return box;
}

} // namespace editors
