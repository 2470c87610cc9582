/*
 * Builds the nine cached datasets over one shared connection, each with its table shape and SQL.
 * The five edited tables also get the rule of sending each change at once. New accounts, balances
 * and payment conditions are numbered in two steps: the before-insert handler reads the table's
 * largest key through keyQuery into a member, then the after-insert handler writes that value plus
 * one into the new row. Closing payables and receivables also closes the payment conditions.
 */
#include "data_module.h"

namespace data {

namespace {

// Rows of a keyed table are told apart by the listed key columns (UpdateRule::KeyColumns);
// `formats` holds per-column formats and is empty by default.
TableShape keyed(const QString& table, QStringList keys, QHash<QString, ColumnFormat> formats = {}) {
    return {table, UpdateRule::KeyColumns, std::move(keys), std::move(formats)};
}

// A table with no key columns, left to TableShape's own defaults.
TableShape unkeyed(const QString& table) {
    return TableShape(table);
}

// The edited tables send each change as soon as it is posted or deleted. Two
// workstations may number a new row alike: the send then takes the next free number.
SaveRules savedAtOnce(const QString& numberColumn = {}, const QString& largestStatement = {}) {
    SaveRules rules;
    rules.policy = SavePolicy::SaveAfterEachChange;
    // The column and the statement that reads its largest value let a send renumber a clashing new
    // row; FormaPad and ContaPad take the empty defaults and name no column.
    rules.renumbering = {numberColumn, largestStatement};
    return rules;
}

// One initial balance per account and date: a second is asked about before it is stored. A
// balance typed for an account not stored yet waits for it, and follows its number.
SaveRules balanceRules(Dataset& accounts) {
    SaveRules rules = savedAtOnce("CODIGOSALDO", sql::MaxSaldos);
    rules.duplicates = {{"CODCONTA", "DATA"},
                        "Já existe um saldo para esta conta nesta data.",
                        "CODCONTA",
                        sql::LockAccountForBalance};
    // This takes `accounts` by address while `balances` is being built. That works because
    // `accounts` is declared first and so already exists. CODCONTA in a balance is matched to
    // CODIGOCTA in the account it waits for.
    rules.waitFor = {"CODCONTA", &accounts, "CODIGOCTA",
                     "O saldo espera a sua conta, que ainda não foi gravada; será gravado depois dela."};
    return rules;
}

} // namespace

DataModule::DataModule()
    : payablesReceivables("CONTASPR", connection, keyed("CONTASPR", {"CODIGOCPR", "ESTACAO"})),
      users("Usuarios", connection, keyed("USUARIOS", {"USUARIO"})),
      workstations("Estacoes", connection, keyed("ESTACOES", {"ESTACAO"})),
      accounts("Contas", connection, keyed("CONTAS", {"CODIGOCTA"}),
               savedAtOnce("CODIGOCTA", sql::MaxContas)),
      paymentMethods("FP", connection, unkeyed("FP")),
      paymentConditions("FormasPG", connection, keyed("FORMASPG", {"CODIGOFP"}),
                        savedAtOnce("CODIGOFP", sql::MaxFormasPG)),
      paymentDefaults("FormaPad", connection, unkeyed("FORMAPAD"), savedAtOnce()),
      boletoData("CONTAPAD", connection, unkeyed("CONTAPAD"), savedAtOnce()),
      balances("Saldos", connection,
               keyed("SALDOS", {"CODIGOSALDO"},
                     {{"DATA", {"dd/mm/yy", "!99/99/00;1;_"}}, {"SALDOINICIAL", {"0.00", {}}}}),
               balanceRules(accounts)),
      keyQuery(connection) {
    // The SQL is only stored here; each dataset reads its rows when it is opened.
    payablesReceivables.setSql(sql::ContasPR);
    users.setSql(sql::Usuarios);
    workstations.setSql(sql::Estacoes);
    accounts.setSql(sql::Contas);
    paymentMethods.setSql(sql::FP);
    paymentConditions.setSql(sql::FormasPG);
    paymentDefaults.setSql(sql::FormaPad);
    boletoData.setSql(sql::ContaPad);
    balances.setSql(sql::Saldos);

    payablesReceivables.events.beforeClose = [this](Dataset& d) { closePaymentConditions(d); };
    // The read must come before the insert so the new row can take the next number: with 41 as the
    // largest CODIGOCTA, the new account gets 42.
    accounts.events.beforeInsert = [this](Dataset& d) { readLargestAccountKey(d); };
    accounts.events.afterInsert = [this](Dataset& d) { numberNewAccount(d); };
    balances.events.beforeInsert = [this](Dataset& d) { readLargestBalanceKey(d); };
    balances.events.afterInsert = [this](Dataset& d) { numberNewBalance(d); };
    paymentConditions.events.beforeInsert = [this](Dataset& d) { readLargestConditionKey(d); };
    paymentConditions.events.afterInsert = [this](Dataset& d) { numberNewCondition(d); };
}

QList<Dataset*> DataModule::datasets() {
    return {&payablesReceivables, &users,           &workstations, &accounts, &paymentMethods,
            &paymentConditions,   &paymentDefaults, &boletoData,   &balances};
}

void DataModule::setSeparators(const platform::Separators& s) {
    for (Dataset* d : datasets())
        d->setSeparators(s);
}

QString DataModule::currentAccountCode() const {
    if (!accounts.active() || accounts.recordCount() == 0) return "0";
    const QVariant v = accounts.value("CODIGOCTA");
    return v.isValid() ? QString::number(v.toLongLong()) : "0";
}

qint64 DataModule::largestKey(const QString& statement, const QString& alias) {
    // The query is closed first so that a different statement can be set and run on each call; the
    // answer is read from the column named `alias`.
    keyQuery.close();
    keyQuery.setSql(statement);
    keyQuery.open();
    return keyQuery.asInteger(alias);
}

void DataModule::readLargestAccountKey(Dataset&) {
    largestAccountKey_ = largestKey(sql::MaxContas, "MaiorCodCta");
}
void DataModule::numberNewAccount(Dataset& d) {
    d.setValue("CODIGOCTA", int(largestAccountKey_ + 1));
}

void DataModule::readLargestBalanceKey(Dataset&) {
    largestBalanceKey_ = largestKey(sql::MaxSaldos, "MaiorCodSaldo");
}
void DataModule::numberNewBalance(Dataset& d) {
    d.setValue("CODIGOSALDO", int(largestBalanceKey_ + 1));
    // The new balance belongs to whichever account is current in `accounts`, written as text:
    // account 7 gives "7", and no current account gives "0".
    d.setValue("CODCONTA", currentAccountCode());
}

void DataModule::readLargestConditionKey(Dataset&) {
    largestConditionKey_ = largestKey(sql::MaxFormasPG, "MaiorCodFP");
}
void DataModule::numberNewCondition(Dataset& d) {
    d.setValue("CODIGOFP", int(largestConditionKey_ + 1));
}

void DataModule::closePaymentConditions(Dataset&) {
    paymentConditions.close();
}

void DataModule::setConflictResolver(ConflictResolver* resolver) {
    // Only the five datasets built with save rules take the resolver.
    for (Dataset* d : {&accounts, &paymentConditions, &paymentDefaults, &boletoData, &balances})
        d->setConflictResolver(resolver);
}

} // namespace data
