// The initial balances section (object name "PainelSaldosIniciais"): every balance of
// `balances` in an editable grid, beside the accounts of `accounts` from which
// the operator picks the one a new balance belongs to.
#pragma once

#include "data/data_module.h"
#include "editors/panel_kit.h"
#include "editors/section.h"
#include "platform/messages.h"
#include "widgets/db_controls.h"
#include "widgets/db_grid.h"

namespace editors {

class BalancesPanel : public SectionPanel {
    Q_OBJECT
  public:
    // Binds to `dm.accounts` and `dm.balances`; BalancesSection opens and closes the accounts.
    BalancesPanel(data::DataModule& dm, platform::Messages& messages, QWidget* parent = nullptr);

    // The focusable controls in the order Tab and Enter visit them.
    QList<QWidget*> tabOrder() const;

    widgets::DBEdit* holderEdit;        // TITULARCTA of the current account, read-only
    widgets::DBEdit* bankNameEdit;      // NOMEBCO, read-only
    widgets::DBEdit* accountNumberEdit; // NUMCONTA, read-only
    widgets::DBGrid* accountsGrid;      // the accounts
    widgets::DBGrid* balancesGrid;      // the balances of every account
};

// Entered, it lists every account beside the balances; left, it closes the accounts.
class BalancesSection : public SectionOf<BalancesPanel> {
  public:
    explicit BalancesSection(SectionContext& context);
    void entered() override;
    void leave() override { closeUnlessPending(context_.dm.accounts); }
    QWidget* firstFocus() const override { return panel()->balancesGrid; }
    QList<QWidget*> tabOrder() const override { return panel()->tabOrder(); }

  protected:
    QWidget* make(QWidget* window) override;
    QList<QWidget*> enterMovesOn() const override;
};

} // namespace editors
