#include "conflict_dialog.h"

#include "platform/messages.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace app {

namespace {

const QString kGone = "(excluída)";
const QString kNew = "(linha nova)";
const QColor kDiffers(255, 236, 150);

QString explanation(const data::Conflict& c) {
    const QString mine = c.deletion()    ? "Sua exclusão ainda não foi feita."
                         : c.insertion() ? "Sua inclusão ainda não foi gravada."
                                         : "Sua alteração ainda não foi gravada.";
    if (c.duplicate())
        return QString("%1 A linha que já existe aparece em \"Como está agora no servidor\". %2")
            .arg(c.reason.section('\r', 0, 0), mine);
    const QString row = c.number.isEmpty() ? QString("Esta linha da tabela %1").arg(c.table)
                                           : QString("A linha %1 da tabela %2").arg(c.number, c.table);
    if (c.goneOnServer())
        return QString("%1 foi excluída por outra estação depois que foi lida. %2").arg(row, mine);
    return QString("%1 foi alterada ou substituída por outra estação depois que foi lida. %2").arg(row, mine);
}

// A column as the operator knows it: its caption on screen, with its name for support.
QString columnLabel(const data::Conflict& c, int i) {
    const QString caption = c.captions.value(i);
    return caption.isEmpty() ? c.columns[i] : QString("%1 (%2)").arg(caption, c.columns[i]);
}

QTableWidgetItem* cell(const QString& text, bool differs) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled);
    if (differs) {
        item->setBackground(kDiffers);
        QFont f = item->font();
        f.setBold(true);
        item->setFont(f);
    }
    return item;
}

QPushButton* button(QWidget* parent, const QString& name, const QString& text, const QString& tip) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setAutoDefault(false);
    return b;
}

// Widths of the table's columns that fit `room` pixels: each column as wide as
// its content where all fit; otherwise the column names keep at most a
// quarter and the three versions share the rest evenly, a narrower one giving
// what it does not need to the others, their long values wrapped.
QVector<int> fittedWidths(const QVector<int>& natural, int room) {
    int total = 0;
    for (int w : natural)
        total += w;
    if (total <= room) return natural;
    QVector<int> widths = natural;
    widths[0] = qMin(natural[0], room / 4);
    int left = room - widths[0];
    QVector<int> order;
    for (int c = 1; c < natural.size(); ++c)
        order << c;
    std::sort(order.begin(), order.end(), [&](int a, int b) { return natural[a] < natural[b]; });
    for (int i = 0; i < order.size(); ++i) {
        const int share = left / int(order.size() - i);
        widths[order[i]] = qMin(natural[order[i]], share);
        left -= widths[order[i]];
    }
    return widths;
}

// Sizes the dialog to its content, within the screen it opens on: every
// column whole side by side, no scrolling sideways; rows that do not fit the
// screen's height scroll.
void fitToScreen(QDialog& dialog, QTableWidget* table) {
    const QScreen* screen = dialog.parentWidget() ? dialog.parentWidget()->screen() : dialog.screen();
    const QRect available = screen->availableGeometry();
    // Room the window manager's frame and title bar take around the dialog.
    const QSize decoration(16, 40);
    const QMargins margins = dialog.layout()->contentsMargins();
    const int scrollBar = table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table);
    const int around = margins.left() + margins.right() + 2 * table->frameWidth() + scrollBar;
    QHeaderView* header = table->horizontalHeader();
    table->resizeColumnsToContents();
    QVector<int> natural;
    for (int c = 0; c < table->columnCount(); ++c)
        natural << qMax(header->sectionSize(c), header->sectionSizeHint(c));
    const QVector<int> widths = fittedWidths(natural, available.width() - decoration.width() - around);
    int columnsWidth = 0;
    for (int c = 0; c < widths.size(); ++c) {
        header->resizeSection(c, widths[c]);
        columnsWidth += widths[c];
    }
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->resizeRowsToContents();

    const int width =
        qMin(qMax(columnsWidth + around, dialog.sizeHint().width()), available.width() - decoration.width());
    // The height that shows every row, then no more than the screen holds.
    const int rowsHeight =
        header->sizeHint().height() + table->verticalHeader()->length() + 2 * table->frameWidth();
    table->setMinimumHeight(rowsHeight);
    const int wanted = dialog.layout()->totalHeightForWidth(width);
    table->setMinimumHeight(header->sizeHint().height() + 3 * table->verticalHeader()->defaultSectionSize());
    dialog.resize(width, qMin(wanted, available.height() - decoration.height()));
}

// The three versions of the row side by side, a line a column, the columns
// that differ marked.
QTableWidget* versionsTable(QDialog& dialog, const data::Conflict& c) {
    auto* table = new QTableWidget(int(c.columns.size()), 4, &dialog);
    table->setObjectName("Columns");
    table->setHorizontalHeaderLabels(
        {"Campo", "Como você deixou", "Como foi lida", "Como está agora no servidor"});
    table->verticalHeader()->hide();
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setFocusPolicy(Qt::NoFocus);
    for (int i = 0; i < c.columns.size(); ++i) {
        const bool differs = i < c.differs.size() && c.differs[i];
        table->setItem(i, 0, cell((differs ? "* " : "  ") + columnLabel(c, i), differs));
        table->setItem(i, 1, cell(c.deletion() ? kGone : c.mine.value(i), differs));
        table->setItem(i, 2, cell(c.insertion() ? kNew : c.read.value(i), differs));
        table->setItem(i, 3, cell(c.goneOnServer() ? kGone : c.now.value(i), differs));
    }
    table->setWordWrap(true); // a long value takes more lines, never the width of the screen
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// The server's own words are for support: standard error and the label's tip, not the label.
void addReason(QDialog& dialog, QBoxLayout* layout, const QString& reason) {
    const platform::MessageParts parts = platform::splitMessage(reason);
    std::fprintf(stderr, "%s\n",
                 platform::plainMessage(reason).replace(QChar(13), QChar(32)).toUtf8().constData());
    auto* label = new QLabel("Resposta do servidor:\n" + QString(parts.text).replace('\r', '\n'), &dialog);
    label->setToolTip(QString(parts.details).replace('\r', '\n'));
    label->setObjectName("Reason");
    label->setWordWrap(true);
    label->setEnabled(false); // quieter: it is there for support
    layout->addWidget(label);
}

// The operator's choices, each closing the dialog with its answer in `answer`;
// answers the one that is the default, "Decidir depois".
QPushButton* addChoices(QDialog& dialog, QBoxLayout* layout, const data::Conflict& c,
                        data::ConflictResolver::Answer& answer) {
    using Answer = data::ConflictResolver::Answer;
    auto* row = new QHBoxLayout;
    QPushButton* mine = nullptr;
    if (c.deletion())
        mine =
            button(&dialog, "KeepMine", "Excluir mesmo assim", "Exclui a linha como está agora no servidor.");
    else if (c.goneOnServer())
        mine = button(&dialog, "KeepMine", "Manter a minha",
                      "Grava a linha de novo como você a deixou, com o mesmo número.");
    else
        mine = button(&dialog, "KeepMine", "Manter a minha",
                      "Grava os campos que você alterou sobre a linha como está agora no servidor; os "
                      "outros campos ficam como estão lá.");
    QPushButton* asNew =
        c.canStoreAsNew ? button(&dialog, "StoreAsNew", "Gravar como nova linha",
                                 "Grava a linha como você a deixou com o próximo número livre; a linha do "
                                 "servidor fica como está.")
                        : nullptr;
    QPushButton* theirs =
        button(&dialog, "KeepTheirs",
               c.duplicate() || c.goneOnServer() ? "Descartar a minha" : "Manter a da outra estação",
               "Descarta a sua alteração e mostra as linhas como estão no servidor.");
    QPushButton* later = button(&dialog, "Later", "Decidir depois",
                                "Deixa a sua alteração pendente, sem gravar; ela será enviada de novo na "
                                "próxima gravação.");
    later->setDefault(true);
    row->addWidget(mine);
    if (asNew) row->addWidget(asNew);
    row->addWidget(theirs);
    row->addStretch(1);
    row->addWidget(later);
    layout->addLayout(row);

    // The lambdas below hold `answer` and `dialog` by reference: the dialog runs
    // modal in settle() and is destroyed there before them, so they never outlive it.
    // clazy:excludeall=lambda-in-connect
    QObject::connect(mine, &QPushButton::clicked, &dialog, [&] {
        answer = Answer::KeepMine;
        dialog.accept();
    });
    if (asNew)
        QObject::connect(asNew, &QPushButton::clicked, &dialog, [&] {
            answer = Answer::StoreAsNew;
            dialog.accept();
        });
    QObject::connect(theirs, &QPushButton::clicked, &dialog, [&] {
        answer = Answer::KeepTheirs;
        dialog.accept();
    });
    QObject::connect(later, &QPushButton::clicked, &dialog, [&] {
        answer = Answer::Later;
        dialog.reject();
    });
    return later;
}

} // namespace

data::ConflictResolver::Answer ConflictDialog::settle(const data::Conflict& c) {
    if (unattended_) return Answer::Later;
    QDialog dialog(parent_);
    dialog.setObjectName("ConflictDialog");
    dialog.setWindowTitle("Tabelas Financeiras - Alteração feita por outra estação");
    auto* layout = new QVBoxLayout(&dialog);

    auto* text = new QLabel(explanation(c), &dialog);
    text->setObjectName("Explanation");
    text->setWordWrap(true);
    layout->addWidget(text);

    QTableWidget* table = versionsTable(dialog, c);
    layout->addWidget(table, 1);

    auto* legend = new QLabel("Os campos marcados com * e destacados diferem entre as versões.", &dialog);
    legend->setObjectName("Legend");
    layout->addWidget(legend);
    if (!c.reason.isEmpty()) addReason(dialog, layout, c.reason);

    Answer answer = Answer::Later; // also when the dialog is closed or Esc is pressed
    QPushButton* later = addChoices(dialog, layout, c, answer);
    fitToScreen(dialog, table);
    // The first column that differs is in sight from the start.
    for (int i = 0; i < c.differs.size(); ++i)
        if (c.differs[i]) {
            table->scrollToItem(table->item(i, 0), QAbstractItemView::PositionAtTop);
            break;
        }
    later->setFocus();
    // Where no window manager is, nothing gives the shown dialog the keyboard: it takes it itself.
    QTimer::singleShot(0, &dialog, [&dialog] {
        dialog.activateWindow();
        if (!dialog.isActiveWindow()) QApplication::setActiveWindow(&dialog);
    });
    dialog.exec();
    return answer;
}

void ConflictDialog::inform(const QString& sentence) {
    if (messages_) messages_->show(sentence);
}

} // namespace app
