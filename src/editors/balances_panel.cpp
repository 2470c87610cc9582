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
    DBEdit2 = shown("DBEdit2", "TITULARCTA", "Titular", 15, 238);
    DBEdit11 = shown("DBEdit11", "NOMEBCO", "Banco", 37, 238);
    DBEdit12 = shown("DBEdit12", "NUMCONTA", "Nº Conta", 59, 124);

    makeLabel(this, "Antes de incluir uma nova linha na tabela", 11, 157, 11, kMaroon);
    makeLabel(this, "de saldos ao lado, selecione a conta desejada", 11, 170, 11, kMaroon);
    makeLabel(this, "na tabela abaixo", 11, 184, 11, kMaroon);

    DBGrid4 = place(new widgets::DBGrid(messages, this), 10, 200, 341, 151);
    DBGrid4->setObjectName("DBGrid4");
    DBGrid4->setReadOnly(true);
    QPalette accountsPalette = DBGrid4->palette();
    accountsPalette.setColor(QPalette::Base, kInfoBackground);
    DBGrid4->setPalette(accountsPalette);
    DBGrid4->bind(&dm.accounts);
    DBGrid4->setColumns({
        gridColumn("CODIGOCTA", "Cod", 25, Qt::AlignCenter),
        gridColumn("TITULARCTA", "Titular", 174),
        gridColumn("NUMCONTA", "NUMCONTA", 66),
        gridColumn("TIPOCONTA", "Tipo"),
    });

    // A new balance takes the account selected in DBGrid4 (the data module
    // fills CODCONTA); moving off the row posts and sends it.
    DBGrid3 = place(new widgets::DBGrid(messages, this), 370, 12, 234, 342);
    DBGrid3->setObjectName("DBGrid3");
    DBGrid3->setReadOnly(false);
    DBGrid3->bind(&dm.balances);
    DBGrid3->setColumns({
        gridColumn("CODCONTA", "Cod. Conta", 66),
        gridColumn("DATA", "DATA"),
        gridColumn("SALDOINICIAL", "Saldo Inicial", 70),
    });

    const QList<QWidget*> order = tabOrder();
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

QList<QWidget*> BalancesPanel::tabOrder() const {
    return {DBGrid3, DBEdit2, DBEdit11, DBEdit12, DBGrid4};
}

} // namespace editors
