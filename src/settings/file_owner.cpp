/*
 * Decides from the facts about a file's owner whether a suite file counts, and builds the
 * Portuguese texts shown when it does not. trustedOwner is the test, and untrustedOwnerMessage,
 * through ownerText, gives IgnoredFile its text. That text has one wording for CaminhoGDS.txt
 * itself (empty `namedIn`) and another for a library it names. ownerForSupport and ownClientNote
 * add the owner's SID for support and the note on which client is used instead.
 */
#include "file_owner.h"

#include "platform/messages.h"

#include <QStringList>

namespace settings {

namespace {

// SYSTEM, the Administrators group, and the installer service (its SID is the
// hash of its name, the same on every Windows).
const QStringList kTrustedSids = {
    QStringLiteral("S-1-5-18"),
    QStringLiteral("S-1-5-32-544"),
    QStringLiteral("S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"),
};

// Accounts of this computer or of its domain.
const QString kAccountPrefix = QStringLiteral("S-1-5-21-");

// Whom the file belongs to, `pronoun` ("ele", "ela") standing for the file.
QString ownerText(const OwnerFacts& owner, const QString& pronoun) {
    // An empty SID means the owner could not be read at all, so the text says so instead of naming
    // anyone; without an account name the SID itself is named.
    if (owner.sid.isEmpty()) return QString("não foi possível saber a quem %1 pertence").arg(pronoun);
    const QString who = owner.name.isEmpty() ? owner.sid : owner.name;
    return QString("%1 pertence a %2, que não é administrador deste computador").arg(pronoun, who);
}

} // namespace

bool trustedOwner(const OwnerFacts& owner) {
    // Exact text match against the well-known SIDs, whatever `administrator` says.
    if (kTrustedSids.contains(owner.sid)) return true;
    // The administrator flag alone is not enough: the SID must also be an account SID with
    // something after the prefix, so a bare "S-1-5-21-" fails.
    return owner.administrator && owner.sid.startsWith(kAccountPrefix) &&
           owner.sid.size() > kAccountPrefix.size();
}

QString untrustedOwnerMessage(const QString& file, const QString& namedIn, const OwnerFacts& owner) {
    QString text;
    // The pronoun and the participles follow the noun: "arquivo" takes "ele", "biblioteca" takes
    // "ela".
    if (namedIn.isEmpty()) {
        text = QString("O arquivo %1 foi ignorado: %2, e por isso pode ter sido colocado ali por um "
                       "operador.")
                   .arg(file, ownerText(owner, "ele"));
    } else {
        text = QString("A biblioteca cliente do banco de dados %1, indicada no arquivo %2, foi ignorada: %3, "
                       "e por isso pode ter sido colocada ali por um operador.")
                   .arg(file, namedIn, ownerText(owner, "ela"));
    }
    // The messages break lines with "\r"; two of them start a separate paragraph for the
    // administrator's instructions.
    text += namedIn.isEmpty() ? QString("\r\rPara que ele valha, o administrador deve torná-lo propriedade do "
                                        "grupo Administradores (Propriedades, Segurança, Avançadas, "
                                        "Proprietário).")
                              : QString("\r\rPara que ela valha, o administrador deve torná-la propriedade do "
                                        "grupo Administradores (Propriedades, Segurança, Avançadas, "
                                        "Proprietário).");
    return text;
}

QString ownerForSupport(const QString& sid) {
    // An empty SID gives an empty text, so the details gain no "Proprietário" line.
    return sid.isEmpty() ? QString() : platform::forSupport("\rProprietário: " + sid);
}

QString ownClientNote(const QString& ownClient) {
    // Empty means the client shipped in the program's firebird folder was not found.
    if (ownClient.isEmpty()) {
        return "\r\rA biblioteca cliente que acompanha este programa, na sua pasta firebird, não foi "
               "encontrada: o programa procura a gds32.dll do Windows.";
    }
    return QString("\r\rO programa usa a biblioteca cliente que veio com ele, \"%1\".").arg(ownClient);
}

} // namespace settings
