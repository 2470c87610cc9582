#include "section.h"

#include "data/dataset_report.h"
#include "editors/accounts_panel.h"
#include "editors/balances_panel.h"
#include "editors/boleto_panel.h"
#include "editors/defaults_panel.h"
#include "editors/payment_conditions_panel.h"
#include "widgets/db_controls.h"

namespace editors {

Section::Section(SectionContext& context, data::Dataset& table, QString title, QString rowName)
    : context_(context), table_(table), title_(std::move(title)), rowName_(std::move(rowName)) {}

QWidget* Section::build(QWidget* window) {
    if (panel_) return panel_;
    panel_ = make(window);
    panel_->move(9, 63);
    panel_->hide();
    for (QWidget* box : enterMovesOn())
        onEnter(box, [this] {
            if (context_.focusNext) context_.focusNext();
        });
    built();
    return panel_;
}

void Section::onEnter(QWidget* box, std::function<void()> action) {
    widgets::KeyPressHandler handler = [action = std::move(action)](QChar& c) {
        if (c != QChar('\r')) return;
        c = QChar();
        action();
    };
    if (auto* e = qobject_cast<widgets::DBEdit*>(box)) e->keyPress = handler;
    if (auto* c = qobject_cast<widgets::DBComboBox*>(box)) c->keyPress = handler;
    if (auto* l = qobject_cast<widgets::DBLookupComboBox*>(box)) l->keyPress = handler;
}

bool Section::closeUnlessPending(data::Dataset& ds) {
    // Closing drops what the server has not taken: a change left for later stays, with its dataset open.
    if (!ds.pending().isEmpty() || (context_.terminating && ds.state() != data::State::Browse)) return false;
    ds.close();
    return true;
}

void Section::saveShowingFailure(data::Dataset& ds, const QString& what, const QString& section) {
    const auto stillPending = [&](const QString& failure) {
        context_.messages.show(
            QString("%1 não foi gravado e continua pendente: será enviado de novo na próxima "
                    "gravação, e você pode voltar a ele em \"%2\".\r%3\r\r%4")
                .arg(what, section, failure, data::unsavedReport(ds, {}, data::Reasons::Left)));
    };
    try {
        const data::SaveResult saved = ds.save();
        if (!saved.complete()) stillPending(saved.text());
    } catch (const std::exception& e) {
        if (!ds.editing()) {
            stillPending(data::failureText(ds, e));
            return;
        }
        // The row could not even be posted: it is about to be discarded; the operator hears of it first.
        context_.messages.show(
            QString("%1 não foi gravado e será descartado:\r%2\r\r%3")
                .arg(what, data::failureText(ds, e), data::unsavedReport(ds, {}, data::Reasons::Left)));
        // Nobody read that box when the session is ending: the row goes to the file instead.
        if (!context_.terminating) ds.cancel();
    }
}

void Section::openEveryAccount() {
    // The boleto section lists bank accounts only; the other sections list every account again.
    // An account still being typed or not yet taken by the server keeps the statement it was read with.
    data::Dataset& accounts = context_.dm.accounts;
    const bool typing = accounts.editing() || !accounts.pending().isEmpty();
    if (accounts.sql() != data::sql::Contas && !typing) {
        accounts.close();
        accounts.setSql(data::sql::Contas);
    }
    accounts.open();
}

std::vector<std::unique_ptr<Section>> makeSections(SectionContext& context) {
    std::vector<std::unique_ptr<Section>> sections;
    sections.push_back(std::make_unique<PaymentConditionsSection>(context));
    sections.push_back(std::make_unique<AccountsSection>(context));
    sections.push_back(std::make_unique<BalancesSection>(context));
    sections.push_back(std::make_unique<DefaultsSection>(context));
    sections.push_back(std::make_unique<BoletoSection>(context));
    return sections;
}

} // namespace editors
