#include "data_module.h"

namespace data {

DataModule::DataModule()
    : payablesReceivables("CONTASPR", connection, "CONTASPR", UpdateRule::KeyColumns,
                          {"CODIGOCPR", "ESTACAO"}),
      users("Usuarios", connection, "USUARIOS", UpdateRule::KeyColumns, {"USUARIO"}),
      workstations("Estacoes", connection, "ESTACOES", UpdateRule::KeyColumns, {"ESTACAO"}),
      accounts("Contas", connection, "CONTAS", UpdateRule::KeyColumns, {"CODIGOCTA"}),
      paymentMethods("FP", connection, "FP", UpdateRule::AllColumns),
      paymentConditions("FormasPG", connection, "FORMASPG", UpdateRule::KeyColumns, {"CODIGOFP"}),
      paymentDefaults("FormaPad", connection, "FORMAPAD", UpdateRule::AllColumns),
      boletoData("CONTAPAD", connection, "CONTAPAD", UpdateRule::AllColumns),
      balances("Saldos", connection, "SALDOS", UpdateRule::KeyColumns, {"CODIGOSALDO"}),
      keyQuery(connection) {
    payablesReceivables.setSql(sql::ContasPR);
    users.setSql(sql::Usuarios);
    workstations.setSql(sql::Estacoes);
    accounts.setSql(sql::Contas);
    paymentMethods.setSql(sql::FP);
    paymentConditions.setSql(sql::FormasPG);
    paymentDefaults.setSql(sql::FormaPad);
    boletoData.setSql(sql::ContaPad);
    balances.setSql(sql::Saldos);

    balances.setFormat("DATA", "dd/mm/yy", "!99/99/00;1;_");
    balances.setFormat("SALDOINICIAL", "0.00");

    payablesReceivables.beforeClose = [this](Dataset& d) { closePaymentConditions(d); };
    accounts.beforeInsert = [this](Dataset& d) { readLargestAccountKey(d); };
    accounts.afterInsert = [this](Dataset& d) { numberNewAccount(d); };
    balances.beforeInsert = [this](Dataset& d) { readLargestBalanceKey(d); };
    balances.afterInsert = [this](Dataset& d) { numberNewBalance(d); };
    paymentConditions.beforeInsert = [this](Dataset& d) { readLargestConditionKey(d); };
    paymentConditions.afterInsert = [this](Dataset& d) { numberNewCondition(d); };
    // The edited tables send each change as soon as it is posted or deleted.
    for (Dataset* d : {&accounts, &paymentConditions, &paymentDefaults, &boletoData, &balances})
        d->setSavePolicy(SavePolicy::SaveAfterEachChange);
    // Two workstations may number a new row alike; the send then takes the next free number.
    accounts.setKeyRenumbering("CODIGOCTA", sql::MaxContas);
    balances.setKeyRenumbering("CODIGOSALDO", sql::MaxSaldos);
    paymentConditions.setKeyRenumbering("CODIGOFP", sql::MaxFormasPG);
    // One initial balance per account and date: a second is asked about before it is stored.
    // A balance typed for an account not stored yet waits for it, and follows its number.
    balances.holdWhileUnstored(
        "CODCONTA", [this](const QVariant& account) { return accounts.holdsUnstored("CODIGOCTA", account); },
        "O saldo espera a sua conta, que ainda não foi gravada; será gravado depois dela.");
    QObject::connect(&accounts, &Dataset::keyRenumbered, &balances,
                     [this](const QVariant& from, const QVariant& to) { balances.followKey("CODCONTA", from, to); });
    balances.setDuplicateCheck({"CODCONTA", "DATA"}, "Já existe um saldo para esta conta nesta data.");
    balances.setDuplicateGuard("CODCONTA", sql::LockAccountForBalance);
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
    if (!accounts.active() || accounts.isEmpty()) return "0";
    const QVariant v = accounts.value("CODIGOCTA");
    return v.isValid() ? QString::number(v.toLongLong()) : "0";
}

qint64 DataModule::largestKey(const QString& statement, const QString& alias) {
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
    for (Dataset* d : {&accounts, &paymentConditions, &paymentDefaults, &boletoData, &balances})
        d->setConflictResolver(resolver);
}

void DataModule::save(Dataset& ds) {
    if (!ds.active()) return;
    if (ds.state() == State::Insert || ds.state() == State::Edit)
        ds.post();
    else if (ds.pendingCount() > 0)
        ds.saveChanges();
}

} // namespace data
