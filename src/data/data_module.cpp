#include "data_module.h"

#include <QSet>

namespace data {

TDM::TDM()
    : CONTASPR("CONTASPR", SQLConnection1, "CONTASPR", UpdateRule::KeyColumns, {"CODIGOCPR", "ESTACAO"}),
      Usuarios("Usuarios", SQLConnection1, "USUARIOS", UpdateRule::KeyColumns, {"USUARIO"}),
      Estacoes("Estacoes", SQLConnection1, "ESTACOES", UpdateRule::KeyColumns, {"ESTACAO"}),
      Contas("Contas", SQLConnection1, "CONTAS", UpdateRule::KeyColumns, {"CODIGOCTA"}),
      FP("FP", SQLConnection1, "FP", UpdateRule::AllColumns),
      FormasPG("FormasPG", SQLConnection1, "FORMASPG", UpdateRule::KeyColumns, {"CODIGOFP"}),
      FormaPad("FormaPad", SQLConnection1, "FORMAPAD", UpdateRule::AllColumns),
      CONTAPAD("CONTAPAD", SQLConnection1, "CONTAPAD", UpdateRule::AllColumns),
      Saldos("Saldos", SQLConnection1, "SALDOS", UpdateRule::KeyColumns, {"CODIGOSALDO"}),
      SQLQuery1(SQLConnection1) {
    CONTASPR.setSql(sql::ContasPR);
    Usuarios.setSql(sql::Usuarios);
    Estacoes.setSql(sql::Estacoes);
    Contas.setSql(sql::Contas);
    FP.setSql(sql::FP);
    FormasPG.setSql(sql::FormasPG);
    FormaPad.setSql(sql::FormaPad);
    CONTAPAD.setSql(sql::ContaPad);
    Saldos.setSql(sql::Saldos);

    Saldos.setFormat("DATA", "dd/mm/yy", "!99/99/00;1;_");
    Saldos.setFormat("SALDOINICIAL", "0.00");

    CONTASPR.beforeClose = [this](Dataset& d) { CONTASPRBeforeClose(d); };
    Contas.beforeInsert = [this](Dataset& d) { ContasBeforeInsert(d); };
    Contas.afterInsert = [this](Dataset& d) { ContasAfterInsert(d); };
    Saldos.beforeInsert = [this](Dataset& d) { SaldosBeforeInsert(d); };
    Saldos.afterInsert = [this](Dataset& d) { SaldosAfterInsert(d); };
    FormasPG.beforeInsert = [this](Dataset& d) { FormasPGBeforeInsert(d); };
    FormasPG.afterInsert = [this](Dataset& d) { FormasPGAfterInsert(d); };
    for (Dataset* d : {&Contas, &FormasPG, &FormaPad, &CONTAPAD, &Saldos}) {
        d->afterPost = saveChanges;
        d->afterDelete = saveChanges;
    }
    // Two workstations may number a new row alike; the send then takes the next free number.
    Contas.setKeyRenumbering("CODIGOCTA", sql::MaxContas);
    Saldos.setKeyRenumbering("CODIGOSALDO", sql::MaxSaldos);
    FormasPG.setKeyRenumbering("CODIGOFP", sql::MaxFormasPG);
}

QList<Dataset*> TDM::datasets() {
    return {&CONTASPR, &Usuarios, &Estacoes, &Contas, &FP, &FormasPG, &FormaPad, &CONTAPAD, &Saldos};
}

void TDM::setSeparators(const platform::Separators& s) {
    for (Dataset* d : datasets())
        d->setSeparators(s);
}

QString TDM::CODCONTA() const {
    if (!Contas.active() || Contas.isEmpty()) return "0";
    const QVariant v = Contas.value("CODIGOCTA");
    return v.isValid() ? QString::number(v.toLongLong()) : "0";
}

qint64 TDM::largestKey(const QString& statement, const QString& alias) {
    SQLQuery1.close();
    SQLQuery1.setSql(statement);
    SQLQuery1.open();
    return SQLQuery1.asInteger(alias);
}

void TDM::ContasBeforeInsert(Dataset&) {
    maiorCodCta_ = largestKey(sql::MaxContas, "MaiorCodCta");
}
void TDM::ContasAfterInsert(Dataset& d) {
    d.setValue("CODIGOCTA", int(maiorCodCta_ + 1));
}

void TDM::SaldosBeforeInsert(Dataset&) {
    maiorCodSaldo_ = largestKey(sql::MaxSaldos, "MaiorCodSaldo");
}
void TDM::SaldosAfterInsert(Dataset& d) {
    d.setValue("CODIGOSALDO", int(maiorCodSaldo_ + 1));
    d.setValue("CODCONTA", CODCONTA());
}

void TDM::FormasPGBeforeInsert(Dataset&) {
    maiorCodFP_ = largestKey(sql::MaxFormasPG, "MaiorCodFP");
}
void TDM::FormasPGAfterInsert(Dataset& d) {
    d.setValue("CODIGOFP", int(maiorCodFP_ + 1));
}

void TDM::CONTASPRBeforeClose(Dataset&) {
    FormasPG.close();
}

void TDM::setConflictResolver(ConflictResolver* resolver) {
    for (Dataset* d : {&Contas, &FormasPG, &FormaPad, &CONTAPAD, &Saldos})
        d->setConflictResolver(resolver);
}

namespace {

// Each refused change is put to the resolver in turn; nothing is dropped without its answer.
// A "keep mine" that meets yet another change (another workstation, or a number
// taken for a new row meanwhile) is put again with what the server holds then.
void settleConflicts(Dataset& ds, ConflictResolver& resolver) {
    constexpr int kRounds = 4;
    QSet<quint64> later;
    for (int round = 0; round < kRounds; ++round) {
        bool again = false;
        for (const Conflict& c : ds.conflicts()) {
            if (later.contains(c.change)) continue;
            // A deletion whose row is gone already has what it wanted; another row under its number is not
            // it.
            if (c.deletion && (c.goneOnServer || c.numberReused)) {
                ds.keepTheirs(c.change);
                continue;
            }
            switch (resolver.settle(c)) {
            case ConflictResolver::Answer::KeepMine:
                again =
                    !ds.keepMine(c.change) || again; // refused again: it stays pending with the new reason
                break;
            case ConflictResolver::Answer::KeepTheirs:
                ds.keepTheirs(c.change);
                break;
            case ConflictResolver::Answer::Later:
                later.insert(c.change);
                break;
            }
        }
        if (!again) break;
    }
}

} // namespace

void TDM::saveChanges(Dataset& ds) {
    if (ds.applyUpdates() > 0)
        if (ConflictResolver* resolver = ds.conflictResolver()) settleConflicts(ds, *resolver);
    ds.refresh();
}

void TDM::save(Dataset& ds) {
    if (!ds.active()) return;
    if (ds.state() == State::Insert || ds.state() == State::Edit)
        ds.post();
    else if (ds.pendingCount() > 0)
        saveChanges(ds);
}

} // namespace data
