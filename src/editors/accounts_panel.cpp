/*
 * Builds the accounts editor: a navigator, the account boxes, the bank boxes inside a frame, and a
 * read-only grid, all bound to the same `accounts` dataset so they follow one current row. The
 * bank boxes are enabled or disabled only when focus leaves the type box. The section wrapper
 * lists every account when it is entered. When it is left, the section first sends the pending
 * edit, showing any failure, and then closes the accounts unless a change is still pending.
 */
#include "accounts_panel.h"

namespace editors {

AccountsPanel::AccountsPanel(data::DataModule& dm, platform::Messages& messages, QWidget* parent)
    : SectionPanel(parent) {
    setObjectName("PainelContas");
    setFont(pixelFont(11));
    resize(620, 369);
    data::Dataset* contas = &dm.accounts;

    navigator = place(new widgets::DBNavigator(messages, this), 42, 8, 240, 25);
    navigator->setObjectName("DBNavigator1");
    // With no focus, the navigator stays out of the Tab and Enter chain that tabOrder builds.
    navigator->setFocusPolicy(Qt::NoFocus);
    navigator->bind(contas);

    placeAccountBoxes(messages, contas);
    placeBankBoxes(messages, contas);
    placeGrid(messages, contas);
    chainTabOrder(tabOrder());
}

// The account itself: its code, type, holder and number.
void AccountsPanel::placeAccountBoxes(platform::Messages& messages, data::Dataset* contas) {
    // The code is shown as a highlighted tag, yet can be typed over.
    codeEdit = boundEdit(messages, this, contas, "DBEdit1", "CODIGOCTA", {119, 39, 56, 17});
    // A frameless, bold box on the info colour makes the code look like a tag, yet it stays bound
    // and editable.
    codeEdit->setFrame(false);
    codeEdit->setFont(pixelFont(11, true));
    QPalette codePalette = codeEdit->palette();
    codePalette.setColor(QPalette::Base, kInfoBackground);
    codeEdit->setPalette(codePalette);
    captionFor(codeEdit, "Código Conta");

    typeBox = place(new widgets::DBComboBox(messages, this), 119, 60, 95, 21);
    typeBox->setObjectName("DBComboBox1");
    typeBox->addItems({"Banco", "Caixa"}); // before binding: adding items sets the text
    typeBox->bind(contas, "TIPOCONTA");
    // The bank rule runs only when focus leaves the box, so choosing "Caixa" leaves the bank boxes
    // as they were until the operator moves on.
    typeBox->onExit = [this] { leaveTypeBox(); };
    captionFor(typeBox, "Tipo Conta");

    holderEdit = boundEdit(messages, this, contas, "DBEdit10", "TITULARCTA", {119, 83, 223, 21});
    captionFor(holderEdit, "Titular");
    accountNumberEdit = boundEdit(messages, this, contas, "DBEdit7", "NUMCONTA", {119, 106, 121, 21});
    captionFor(accountNumberEdit, "Nº Conta");
    // A plain dash sits between the account number and its check digit; the digit box gets no
    // caption of its own.
    makeLabel(this, "-", 243, 108);
    accountDigitEdit = boundEdit(messages, this, contas, "DBEdit8", "DIGITOCONTA", {249, 106, 32, 21});
}

// The bank's frame: its number and name, the branch's.
void AccountsPanel::placeBankBoxes(platform::Messages& messages, data::Dataset* contas) {
    bankFrame = makeBevel(this, 16, 134, 326, 105);
    bankFrame->setObjectName("BevelContaBancaria");
    bankLabel = makeLabel(this, "Conta Bancária", 191, 142, 11, kNavy, true);
    bankLabel->setObjectName("LabelContaBancaria");

    bankNumberEdit = boundEdit(messages, this, contas, "DBEdit3", "NUMBCO", {119, 142, 50, 21});
    captionFor(bankNumberEdit, "Nº Banco");
    bankNameEdit = boundEdit(messages, this, contas, "DBEdit4", "NOMEBCO", {119, 164, 212, 21});
    captionFor(bankNameEdit, "Nome do Banco");
    branchNumberEdit = boundEdit(messages, this, contas, "DBEdit5", "NUMAGENCIA", {119, 187, 52, 21});
    captionFor(branchNumberEdit, "Nº Agência");
    branchNameEdit = boundEdit(messages, this, contas, "DBEdit6", "NOMEAGENCIA", {119, 210, 212, 21});
    captionFor(branchNameEdit, "Nome da Agência");
}

// Every account, one a line.
void AccountsPanel::placeGrid(platform::Messages& messages, data::Dataset* contas) {
    accountsGrid = place(new widgets::DBGrid(messages, this), 18, 246, 578, 116);
    accountsGrid->setObjectName("DBGrid2");
    // The grid only shows and selects accounts; all typing goes through the bound boxes above it.
    accountsGrid->setReadOnly(true);
    accountsGrid->bind(contas);
    // Each entry gives the column's field, its grid title and its width in pixels.
    accountsGrid->setColumns({
        gridColumn("CODIGOCTA", "Cod", 35),
        gridColumn("TIPOCONTA", "Tipo Conta", 60),
        gridColumn("TITULARCTA", "Titular daConta", 200),
        gridColumn("NOMEBCO", "Banco", 140),
        gridColumn("NUMCONTA", "Identif. Conta ", 80),
        gridColumn("DIGITOCONTA", "Dig", 22),
    });
}

void AccountsPanel::updateBankFields() {
    // All four bank boxes are disabled first, so any text but "Banco", an empty one included,
    // leaves them off.
    for (QWidget* w : {bankNumberEdit, bankNameEdit, branchNumberEdit, branchNameEdit})
        w->setEnabled(false);
    // The comparison is exact and case-sensitive. The account number and digit boxes are only ever
    // enabled here, never disabled.
    if (typeBox->currentText() == "Banco") {
        for (QWidget* w : {bankNumberEdit, bankNameEdit, branchNumberEdit, branchNameEdit, accountNumberEdit,
                           accountDigitEdit})
            w->setEnabled(true);
    }
}

void AccountsPanel::leaveTypeBox() {
    updateBankFields();
}

QList<QWidget*> AccountsPanel::tabOrder() const {
    // Tab starts at the type box and goes through the bank boxes and the grid. The code box comes
    // last, even though it sits at the top.
    return {typeBox,      holderEdit,       accountNumberEdit, accountDigitEdit, bankNumberEdit,
            bankNameEdit, branchNumberEdit, branchNameEdit,    accountsGrid,     codeEdit};
}

AccountsSection::AccountsSection(SectionContext& context)
    : SectionOf(context, context.dm.accounts, "Contas", "a conta") {}

QWidget* AccountsSection::make(QWidget* window) {
    return newPanel(window);
}

QList<QWidget*> AccountsSection::enterMovesOn() const {
    // Enter moves on only through these eight boxes; the grid and the code box are left out of
    // that chain.
    return {panel()->typeBox,          panel()->holderEdit,     panel()->accountNumberEdit,
            panel()->accountDigitEdit, panel()->bankNumberEdit, panel()->bankNameEdit,
            panel()->branchNumberEdit, panel()->branchNameEdit};
}

void AccountsSection::entered() {
    openEveryAccount();
}

void AccountsSection::leave() {
    // The send comes before the close, so typed values reach the server, or the failure is shown,
    // before the accounts can close.
    saveShowingFailure(context_.dm.accounts, "O registro da conta", "Contas");
    closeUnlessPending(context_.dm.accounts);
}

} // namespace editors
