// The initial balances section (`PainelSaldosIniciais`): every balance of
// `Saldos` in an editable grid, beside the accounts of `Contas` from which
// the operator picks the one a new balance belongs to.
#pragma once

#include "data/data_module.h"
#include "editors/panel_kit.h"
#include "platform/messages.h"
#include "widgets/db_controls.h"
#include "widgets/db_grid.h"

namespace editors {

class BalancesPanel : public SectionPanel {
    Q_OBJECT
  public:
    // Binds to `dm.accounts` and `dm.balances`; opening and closing them is the main window's part.
    BalancesPanel(data::DataModule& dm, platform::Messages& messages, QWidget* parent = nullptr);

    // The focusable controls in the order Tab and Enter visit them.
    QList<QWidget*> tabOrder() const;

    widgets::DBEdit* DBEdit2;  // TITULARCTA of the current account, read-only
    widgets::DBEdit* DBEdit11; // NOMEBCO, read-only
    widgets::DBEdit* DBEdit12; // NUMCONTA, read-only
    widgets::DBGrid* DBGrid4;  // the accounts
    widgets::DBGrid* DBGrid3;  // the balances of every account
};

} // namespace editors
