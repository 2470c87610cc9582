#include "conflict_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace app {

namespace {

const QString kGone = "(excluída)";
const QString kNew = "(linha nova)";
const QColor kDiffers(255, 236, 150);

QString explanation(const data::Conflict& c) {
    const QString mine = c.deletion    ? "Sua exclusão ainda não foi feita."
                         : c.insertion ? "Sua inclusão ainda não foi gravada."
                                       : "Sua alteração ainda não foi gravada.";
    if (c.duplicate)
        return QString("%1 A linha que já existe aparece em \"Como está agora no servidor\". %2")
            .arg(c.reason.section('\r', 0, 0), mine);
    const QString row = c.number.isEmpty() ? QString("Esta linha da tabela %1").arg(c.table)
                                           : QString("A linha %1 da tabela %2").arg(c.number, c.table);
    if (c.goneOnServer) return QString("%1 foi excluída por outra estação depois que foi lida. %2").arg(row, mine);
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
        table->setItem(i, 1, cell(c.deletion ? kGone : c.mine.value(i), differs));
        table->setItem(i, 2, cell(c.insertion ? kNew : c.read.value(i), differs));
        table->setItem(i, 3, cell(c.goneOnServer ? kGone : c.now.value(i), differs));
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    // The first column that differs is in sight from the start.
    for (int i = 0; i < c.differs.size(); ++i)
        if (c.differs[i]) {
            table->scrollToItem(table->item(i, 0), QAbstractItemView::PositionAtTop);
            break;
        }
    layout->addWidget(table, 1);

    auto* legend = new QLabel("Os campos marcados com * e destacados diferem entre as versões.", &dialog);
    legend->setObjectName("Legend");
    layout->addWidget(legend);
    if (!c.reason.isEmpty()) {
        auto* reason = new QLabel("Resposta do servidor:\n" + QString(c.reason).replace('\r', '\n'), &dialog);
        reason->setObjectName("Reason");
        reason->setWordWrap(true);
        reason->setEnabled(false); // quieter: it is there for support
        layout->addWidget(reason);
    }

    auto* row = new QHBoxLayout;
    QPushButton* mine = nullptr;
    if (c.deletion)
        mine = button(&dialog, "KeepMine", "Excluir mesmo assim", "Exclui a linha como está agora no servidor.");
    else if (c.goneOnServer)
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
    QPushButton* theirs = button(&dialog, "KeepTheirs",
                                 c.duplicate || c.goneOnServer ? "Descartar a minha" : "Manter a da outra estação",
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

    Answer answer = Answer::Later; // also when the dialog is closed or Esc is pressed
    // The lambdas below hold `answer` and `dialog` by reference: the dialog runs
    // modal in this function and is destroyed with them, so they never outlive it.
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
    dialog.resize(820, 520); // the four versions side by side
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
