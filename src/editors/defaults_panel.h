// The payment defaults section (object name "PainelFPagtoPadrao"): the one row of
// `paymentDefaults`, each column in a list that also takes typed text.
#pragma once

#include "data/data_module.h"
#include "editors/panel_kit.h"
#include "editors/section.h"
#include "platform/messages.h"
#include "widgets/db_controls.h"

namespace editors {

class DefaultsPanel : public SectionPanel {
    Q_OBJECT
  public:
    // Binds to `dm.paymentDefaults`. The items of meansBox (payment means) and
    // accountBox (account numbers) are filled by DefaultsSection.
    DefaultsPanel(data::DataModule& dm, platform::Messages& messages, QWidget* parent = nullptr);

    // The focusable controls in the order Tab visits them: from the bottom group up.
    QList<QWidget*> tabOrder() const;

    widgets::DBComboBox* accountBox; // CTAPADRAO
    widgets::DBComboBox* meansBox;   // MEIOPADRAO
    widgets::DBComboBox* kindBox;    // TIPOFORMA
};

// Its lists: the payment means read when the session started, and the accounts' numbers read
// again each time it is entered.
class DefaultsSection : public SectionOf<DefaultsPanel> {
  public:
    explicit DefaultsSection(SectionContext& context);
    void sessionStarted() override;
    void enter() override;
    QWidget* firstFocus() const override { return panel()->kindBox; }
    QList<QWidget*> tabOrder() const override { return panel()->tabOrder(); }

  protected:
    QWidget* make(QWidget* window) override;
    void built() override;
    QList<QWidget*> enterMovesOn() const override { return {}; }
};

} // namespace editors
