/*
 * Builds the initial-balances editor. The current account of `accounts` is shown in three
 * read-only boxes, beside a grid of accounts to choose from and an editable grid of `balances`.
 * Choosing a row in the accounts grid moves the current account, and that is the account a newly
 * added balance takes. The section lists every account when it is entered, and it closes the
 * accounts unless a change is pending when it is left.
 */
#include "balances_panel.h"

namespace editors {

BalancesPanel::BalancesPanel(data::DataModule& dm, platform::Messages& messages, QWidget* parent)
    : SectionPanel(parent) {
    setObjectName("PainelSaldosIniciais");
    setFont(pixelFont(11));
    resize(620, 369);

    // The current account, shown and never typed into.
    auto shown = [&](const char* name, const QString& field, const QString& caption, int y, int w) {
        auto* e = place(new widgets::DBEdit(messages, this), 80, y, w, 19);
        e->setObjectName(name);
        e->setReadOnly(true);
        makeFlat(e);
        e->bind(&dm.accounts, field);
        dm.accounts.setCaption(field, caption, false); // the accounts section's own captions come first
        auto* l = makeLabel(this, caption, 0, 0);
        l->move(76 - l->width(), y + (19 - l->height()) / 2);
        return e;
    };
    holderEdit = shown("DBEdit2", "TITULARCTA", "Titular", 15, 238);
    bankNameEdit = shown("DBEdit11", "NOMEBCO", "Banco", 37, 238);
    accountNumberEdit = shown("DBEdit12", "NUMCONTA", "Nº Conta", 59, 124);

    // The three maroon lines tell the operator to pick the account before adding a balance row.
    makeLabel(this, "Antes de incluir uma nova linha na tabela", 11, 157, 11, kMaroon);
    makeLabel(this, "de saldos ao lado, selecione a conta desejada", 11, 170, 11, kMaroon);
    makeLabel(this, "na tabela abaixo", 11, 184, 11, kMaroon);

    accountsGrid = place(new widgets::DBGrid(messages, this), 10, 200, 341, 151);
    accountsGrid->setObjectName("DBGrid4");
    accountsGrid->setReadOnly(true);
    QPalette accountsPalette = accountsGrid->palette();
    accountsPalette.setColor(QPalette::Base, kInfoBackground);
    accountsGrid->setPalette(accountsPalette);
    accountsGrid->bind(&dm.accounts);
    // TIPOCONTA is given no width, so it takes the grid's default.
    accountsGrid->setColumns({
        gridColumn("CODIGOCTA", "Cod", 25, Qt::AlignCenter),
        gridColumn("TITULARCTA", "Titular", 174),
        gridColumn("NUMCONTA", "NUMCONTA", 66),
        gridColumn("TIPOCONTA", "Tipo"),
    });

    // A new balance takes the account selected in accountsGrid (the data module
    // fills CODCONTA); moving off the row posts and sends it.
    balancesGrid = place(new widgets::DBGrid(messages, this), 370, 12, 234, 342);
    balancesGrid->setObjectName("DBGrid3");
    // This is the only editable control in the panel; the boxes and the accounts grid are
    // read-only.
    balancesGrid->setReadOnly(false);
    balancesGrid->bind(&dm.balances);
    balancesGrid->setColumns({
        gridColumn("CODCONTA", "Cod. Conta", 66),
        gridColumn("DATA", "DATA"),
        gridColumn("SALDOINICIAL", "Saldo Inicial", 70),
    });

    // The focus order starts at the balances grid, where the editing happens, and ends at the
    // accounts grid.
    chainTabOrder(tabOrder());
}

QList<QWidget*> BalancesPanel::tabOrder() const {
    return {balancesGrid, holderEdit, bankNameEdit, accountNumberEdit, accountsGrid};
}

BalancesSection::BalancesSection(SectionContext& context)
    : SectionOf(context, context.dm.balances, "Saldos Iniciais", "o saldo inicial") {}

QWidget* BalancesSection::make(QWidget* window) {
    return newPanel(window);
}

QList<QWidget*> BalancesSection::enterMovesOn() const {
    // Enter moves on only among the three read-only account boxes; both grids are outside that
    // chain.
    return {panel()->holderEdit, panel()->bankNameEdit, panel()->accountNumberEdit};
}

void BalancesSection::entered() {
    openEveryAccount();
}

} // namespace editors
