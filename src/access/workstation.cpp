/*
 * Looks up the operator's ESTACOES row, fills OperatorState with the logon name and station code,
 * titles the main window, and marks the row in use in the dataset before closing it. The answer is
 * the row's DATBASNAM, or empty.
 */
#include "workstation.h"

#include <QDateTime>

namespace operator_access {

namespace {

// Pads to at least two digits without cutting: 7 gives "07", 123 stays "123".
QString twoDigits(int v) {
    return QString::number(v).rightJustified(2, '0');
}

// "Ultima atividade: dd/mm/yy hh:nn:ss" with the workstation's separators.
QString lastActivity(const QDateTime& now, const platform::Separators& s) {
    const QDate d = now.date();
    const QTime t = now.time();
    return "Ultima atividade: " + twoDigits(d.day()) + s.date + twoDigits(d.month()) + s.date +
           twoDigits(d.year() % 100) + " " + twoDigits(t.hour()) + s.time + twoDigits(t.minute()) + s.time +
           twoDigits(t.second());
}

// Seven lines separated by single carriage returns.
QString missingWorkstationMessage(const QString& user) {
    const QString q = "\"";
    const QString cr = "\r";
    return "Não foi possível selecionar uma área de trabalho para o usuário " + q + user + q + ". " + cr +
           cr + "Causas prováveis: " + cr + cr + "  1) Na tabela " + q + "Estacoes.db" + q +
           " não foi incluída uma estação para o usuário " + q + user + q + "." + cr +
           "     Obs: Criar também a área de trabalho física (pasta C:\\Trivanel\\InterfacXX) para este "
           "usuário." +
           cr + "  --> Favor contactar o suporte técnico da QOR SISTEMAS <--";
}

} // namespace

QString allocateWorkstation(data::DataModule& dm, OperatorState& op, const QString& systemUserName,
                            const std::function<void(const QString&)>& setCaption,
                            platform::Messages& messages) {
    // Cleared first, so a call that finds no row leaves the station code empty.
    op.stationCode.clear();
    QString result;
    op.logonName = systemUserName.left(kLogonNameCapacity);

    data::Dataset& estacoes = dm.workstations;
    const QString wanted = upperAscii(op.logonName);
    // Both sides pass through upperAscii, so the row counts only when its USUARIO equals the
    // wanted name apart from the case of a to z; a failed open or an empty dataset counts as not
    // found.
    const bool found = dm.openWorkstationOf(wanted) && estacoes.recordCount() > 0 &&
                       upperAscii(estacoes.value("USUARIO").toString()) == wanted;

    if (!found) {
        messages.show(missingWorkstationMessage(op.logonName));
    } else {
        op.stationCode = estacoes.value("ESTACAO").toString().left(kStationCodeCapacity);
        result = estacoes.value("DATBASNAM").toString();
        setCaption("  TRIVANEL  -  Usuário: \"" + op.logonName + "\"   Estação: " + op.stationCode);

        estacoes.edit();
        estacoes.setValue("EMUSO", "S");
        estacoes.setValue("ATCAIXA", lastActivity(QDateTime::currentDateTime(), estacoes.separators()));
        estacoes.post();
    }
    estacoes.close();
    return result;
}

} // namespace operator_access
