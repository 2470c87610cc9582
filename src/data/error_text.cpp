#include "error_text.h"

#include "data/firebird/fb.h"
#include "platform/codec.h"
#include "platform/messages.h"

#include <QFileInfo>

#include <ibase.h>

#include <initializer_list>

namespace data {

namespace {

const QString kLostConnection = "Não foi possível comunicar com o servidor do banco de dados.";
const QString kGeneral = "O banco de dados não pôde fazer o que foi pedido.";
const QString kUnexpected = "Ocorreu um erro inesperado no programa.";
const QString kRowHeld =
    "A linha está presa por outra estação, que a está alterando neste momento; a alteração "
    "não foi gravada e continua pendente. Tente gravar de novo daqui a pouco.";

// Our own texts are UTF-8; the server's may carry stored Windows-1252 bytes.
QString decoded(const std::string& what) {
    const QByteArray raw = QByteArray::fromStdString(what);
    QString utf8 = QString::fromUtf8(raw);
    if (!utf8.contains(QChar::ReplacementCharacter)) return utf8;
    return platform::fromCp1252(what);
}

// The server's words, one line each, in the suite's line separator.
QString serverWords(const std::exception& e) {
    QString words = decoded(e.what());
    words.replace("\r\n", "\r").replace('\n', '\r');
    while (words.endsWith('\r'))
        words.chop(1);
    return words;
}

bool hasAny(const fb::Error& e, std::initializer_list<long> codes) {
    for (long c : codes)
        if (e.has(c)) return true;
    return false;
}

// The string arguments given with `code` and with the codes after it, in
// order: Firebird often names the table or column in the line that follows.
QStringList argumentsFrom(const fb::Error& e, long code) {
    QStringList out;
    bool found = false;
    for (const fb::StatusItem& item : e.status()) {
        found = found || item.code == code;
        if (!found) continue;
        for (const std::string& s : item.strings)
            out << decoded(s);
    }
    return out;
}

QString argument(const fb::Error& e, long code, int index = 0) {
    const QStringList args = argumentsFrom(e, code);
    return index < args.size() ? args[index] : QString();
}

// What an operating system's error number means for a file, read by the
// system that gave it: Windows' numbers and Unix errno values overlap (5 is
// access denied on Windows, an input/output error on Unix).
enum class OsFailure { None, NotFound, PathNotFound, AccessDenied, InUse, DiskFull, Other };

OsFailure windowsFailure(long code) {
    switch (code) {
    case 2: // ERROR_FILE_NOT_FOUND
        return OsFailure::NotFound;
    case 3:   // ERROR_PATH_NOT_FOUND
    case 53:  // ERROR_BAD_NETPATH
    case 67:  // ERROR_BAD_NET_NAME
    case 161: // ERROR_BAD_PATHNAME
        return OsFailure::PathNotFound;
    case 5:  // ERROR_ACCESS_DENIED
    case 19: // ERROR_WRITE_PROTECT
        return OsFailure::AccessDenied;
    case 32: // ERROR_SHARING_VIOLATION
    case 33: // ERROR_LOCK_VIOLATION
        return OsFailure::InUse;
    case 39:  // ERROR_HANDLE_DISK_FULL
    case 112: // ERROR_DISK_FULL
        return OsFailure::DiskFull;
    default:
        return OsFailure::Other;
    }
}

// Unix numbers as Linux gives them: the server that sends them may run on
// another system than this program (a Windows workstation has other errno values).
OsFailure unixFailure(long code) {
    switch (code) {
    case 2: // ENOENT
        return OsFailure::NotFound;
    case 20: // ENOTDIR
        return OsFailure::PathNotFound;
    case 1:  // EPERM
    case 13: // EACCES
    case 30: // EROFS
        return OsFailure::AccessDenied;
    case 11: // EAGAIN
    case 16: // EBUSY
    case 26: // ETXTBSY
        return OsFailure::InUse;
    case 28:  // ENOSPC
    case 122: // EDQUOT
        return OsFailure::DiskFull;
    default:
        return OsFailure::Other;
    }
}

// The operating system's failure that came with the status; None when none came.
OsFailure osFailure(const fb::Error& e) {
    for (const fb::StatusItem& item : e.status()) {
        if (item.osError == 0) continue;
        return item.osSystem == fb::OsErrorSystem::Windows ? windowsFailure(item.osError)
                                                           : unixFailure(item.osError);
    }
    return OsFailure::None;
}

QString quoted(const QString& name) {
    return "\"" + name + "\"";
}

// "TABLE" -> "na tabela X"; the names Firebird gives to objects, in Portuguese.
QString objectPhrase(const QString& type, const QString& name) {
    if (type == "TABLE") return "na tabela " + name;
    if (type == "VIEW") return "na visão " + name;
    if (type == "PROCEDURE") return "no procedimento " + name;
    return "em " + name;
}

QString privilegeWord(const QString& privilege) {
    if (privilege == "SELECT") return "leitura";
    if (privilege == "INSERT") return "inclusão";
    if (privilege == "UPDATE") return "alteração";
    if (privilege == "DELETE") return "exclusão";
    return privilege;
}

QString fileFailure(const fb::Error& e, const QString& file) {
    switch (osFailure(e)) {
    case OsFailure::NotFound:
        return "O arquivo do banco de dados " + quoted(file) + " não foi encontrado.";
    case OsFailure::PathNotFound:
        return "A pasta do arquivo " + quoted(file) + " não foi encontrada.";
    case OsFailure::AccessDenied:
        return "Sem permissão de acesso ao arquivo " + quoted(file) + ".";
    case OsFailure::InUse:
        return "O arquivo " + quoted(file) + " está em uso por outro programa e não pode ser aberto agora.";
    case OsFailure::DiskFull:
        return "Não há espaço livre no disco para o arquivo " + quoted(file) + ".";
    default:
        return "Falha de leitura ou de gravação no arquivo " + quoted(file) +
               " (erro do disco ou do arquivo).";
    }
}

QString librarySentence(const fb::Error& e) {
    const QString path = e.status().empty() || e.status().front().strings.empty()
                             ? QString()
                             : QString::fromStdString(e.status().front().strings.front());
    if (e.kind() == fb::ErrorKind::NotAClientLibrary)
        return "O arquivo " + quoted(path) + " não é uma biblioteca cliente do Firebird.";
    if (path.contains('/') && !QFileInfo::exists(path))
        return "A biblioteca cliente do banco de dados " + quoted(path) + " não foi encontrada.";
    return "Não foi possível carregar a biblioteca cliente do banco de dados " + quoted(path) +
           ": ela falta neste computador ou é de outro tipo.";
}

// When no code is known, the class of SQLSTATE still says what kind of failure it was.
QString sqlStateSentence(const std::string& state) {
    const std::string cls = state.substr(0, 2);
    if (cls == "08") return kLostConnection;
    if (cls == "28") return "O servidor do banco de dados recusou o usuário ou a senha de acesso.";
    if (cls == "23") return "A alteração desrespeita uma regra de integridade do banco de dados.";
    if (cls == "40") return "Outra estação alterou ou bloqueou a mesma linha; a alteração não foi gravada.";
    if (cls == "42") return "O banco de dados do sistema não tem algo que este programa usa.";
    if (cls == "22") return "Um valor não cabe na coluna a que se destina.";
    return kGeneral;
}

// The library, the link to the server and the login. Empty when the failure is of another kind.
QString linkSentence(const fb::Error& e) {
    if (e.kind() == fb::ErrorKind::Library || e.kind() == fb::ErrorKind::NotAClientLibrary)
        return librarySentence(e);
    if (e.has(isc_already_opened))
        return "O banco de dados local " + quoted(argument(e, isc_io_error, 1)) +
               " está em uso por outro programa do sistema e não pode ser aberto por este ao mesmo tempo.";
    if (e.kind() == fb::ErrorKind::NoAnswer)
        return QString(
                   "A espera terminou: o servidor não respondeu em %1 segundos. A conexão foi desfeita; a "
                   "próxima ação conecta de novo.")
            .arg(fb::callBound().count() / 1000);
    if (e.kind() == fb::ErrorKind::Stopped)
        return "A espera pelo servidor do banco de dados foi interrompida antes da resposta; a conexão foi "
               "desfeita e a próxima ação conecta de novo.";
    if (e.kind() == fb::ErrorKind::CommitUnknown)
        return "A ligação com o servidor caiu depois que a gravação foi enviada: não se sabe se o servidor a "
               "guardou.";
    if (e.has(isc_connect_reject))
        return "O servidor do banco de dados recusou a conexão: ele pode estar reiniciando ou sem vagas para "
               "novas conexões. Tente de novo em instantes.";
    if (e.kind() == fb::ErrorKind::LostConnection ||
        hasAny(e, {isc_network_error, isc_net_connect_err, isc_net_lookup_err, isc_net_read_err,
                   isc_net_write_err}))
        return kLostConnection;
    if (e.has(isc_login)) return "O servidor do banco de dados recusou o usuário ou a senha de acesso.";
    return {};
}

// The database itself: its file, its tables and columns, and what the user may do. Empty when the failure is
// of another kind.
QString schemaSentence(const fb::Error& e) {
    if (e.has(isc_bad_db_format))
        return "O arquivo " + quoted(argument(e, isc_bad_db_format)) +
               " não é um banco de dados válido: pode estar danificado ou não ser um banco de dados do "
               "Firebird.";
    if (e.has(isc_no_priv)) {
        const QStringList a = argumentsFrom(e, isc_no_priv);
        if (a.size() >= 3)
            return "O usuário do banco de dados não tem permissão de " + privilegeWord(a[0]) + " " +
                   objectPhrase(a[1], a[2]) + ".";
        return "O usuário do banco de dados não tem permissão para esta operação.";
    }
    if (e.has(isc_dsql_relation_err))
        return "O banco de dados do sistema não tem a tabela " + argument(e, isc_dsql_relation_err) +
               ", que este programa usa.";
    if (e.has(isc_dsql_field_err))
        return "O banco de dados do sistema não tem a coluna " + argument(e, isc_dsql_field_err) +
               ", que este programa usa.";
    return {};
}

// Keys: a row that repeats one, or a link between tables broken. Empty when the failure is of another kind.
QString keySentence(const fb::Error& e, const QString& table) {
    if (e.has(isc_unique_key_violation))
        return "Já existe na tabela " + argument(e, isc_unique_key_violation, 1) +
               " uma linha com a mesma chave; a linha não foi gravada.";
    if (e.has(isc_no_dup))
        return "Já existe uma linha com a mesma chave (índice " + argument(e, isc_no_dup) +
               "); a linha não foi gravada.";
    if (e.has(isc_foreign_key)) {
        // The constraint belongs to the table that refers; the operator may have changed the other one.
        const QString referring = argument(e, isc_foreign_key, 1);
        const QString link = argument(e, isc_foreign_key);
        if (e.has(isc_foreign_key_references_present) || (!table.isEmpty() && table != referring))
            return "A linha " + (table.isEmpty() ? QString() : "da tabela " + table + " ") +
                   "não pode ser excluída nem ter o seu código mudado: a tabela " + referring +
                   " tem linhas que se referem a ela (ligação " + link + ").";
        return "A alteração na tabela " + (table.isEmpty() ? referring : table) + " desrespeita a ligação " +
               link + " com outra tabela: a linha ligada não existe.";
    }
    return {};
}

// Rows other workstations held or changed at the same time. Empty when the failure is of another kind.
QString lockSentence(const fb::Error& e) {
    if (e.kind() == fb::ErrorKind::LockTimeout) return kRowHeld;
    if (e.has(isc_update_conflict))
        return "Outra estação alterou esta mesma linha ao mesmo tempo; a alteração não foi gravada.";
    if (hasAny(e, {isc_deadlock, isc_lock_conflict, isc_lock_timeout}))
        return "Outra estação está usando esta linha neste momento (bloqueio); a alteração não foi gravada.";
    return {};
}

// Values a column cannot hold. Empty when the failure is of another kind.
QString valueSentence(const fb::Error& e) {
    if (e.has(isc_string_truncation)) {
        for (const fb::StatusItem& item : e.status())
            if (item.code == isc_trunc_limits && item.numbers.size() >= 2)
                return QString("Um texto é longo demais para a sua coluna (tamanho máximo %1, recebido %2).")
                    .arg(item.numbers[0])
                    .arg(item.numbers[1]);
        return "Um texto é longo demais para a sua coluna.";
    }
    if (hasAny(e, {isc_numeric_out_of_range, isc_arith_except}))
        return "Um número está fora do intervalo que a sua coluna aceita.";
    if (e.has(isc_convert_error))
        return "O valor " + quoted(argument(e, isc_convert_error)) +
               " não pôde ser convertido para o tipo da sua coluna.";
    if (e.has(isc_not_valid))
        return "A coluna " + argument(e, isc_not_valid) + " não aceita o valor " +
               argument(e, isc_not_valid, 1) + ".";
    if (e.has(isc_check_constraint))
        return "A tabela " + argument(e, isc_check_constraint, 1) + " recusou o valor pela regra " +
               argument(e, isc_check_constraint) + " do banco de dados.";
    return {};
}

// Files and the operating system under the server. Empty when the failure is of another kind.
QString fileSentence(const fb::Error& e) {
    if (e.has(isc_io_error)) return fileFailure(e, argument(e, isc_io_error, 1));
    if (e.has(isc_sys_request)) {
        const QStringList a = argumentsFrom(e, isc_sys_request);
        const QString path = a.size() >= 2 ? a.last() : QString();
        if (osFailure(e) == OsFailure::AccessDenied)
            return "Sem permissão de acesso a " + quoted(path) + ", que o banco de dados usa.";
        return "O sistema operacional recusou uma operação do banco de dados em " + quoted(path) + ".";
    }
    return {};
}

// The operator's sentence for a failure of the client layer: the first kind
// it is of, in this order, else what its SQLSTATE class says.
QString firebirdSentence(const fb::Error& e, const QString& table) {
    if (QString s = linkSentence(e); !s.isEmpty()) return s;
    if (QString s = schemaSentence(e); !s.isEmpty()) return s;
    if (QString s = keySentence(e, table); !s.isEmpty()) return s;
    if (QString s = lockSentence(e); !s.isEmpty()) return s;
    if (QString s = valueSentence(e); !s.isEmpty()) return s;
    if (QString s = fileSentence(e); !s.isEmpty()) return s;
    if (!e.sqlState().empty()) return sqlStateSentence(e.sqlState());
    return kGeneral;
}

// Words the operator does not read in the box itself, on the lines under the sentence.
QString under(const QString& words) {
    return platform::forSupport("\r" + words);
}

Error quotedFailure(const QString& sentence, const QString& quotedWords, Failure failure = Failure::Other) {
    return Error(sentence + under(quotedWords), failure);
}

} // namespace

QString errorText(const std::exception& e, const QString& table) {
    if (auto* de = dynamic_cast<const Error*>(&e)) return de->text();
    if (auto* fe = dynamic_cast<const fb::Error*>(&e))
        return firebirdSentence(*fe, table) + under(serverWords(e));
    if (dynamic_cast<const std::runtime_error*>(&e) || dynamic_cast<const std::logic_error*>(&e))
        return serverWords(e);
    return kUnexpected + under(serverWords(e));
}

QString rowHeldText(const std::exception& e) {
    return kRowHeld + under(serverWords(e));
}

Error recordChanged() {
    return quotedFailure(
        "A alteração não foi gravada: outra estação alterou ou excluiu esta linha depois que "
        "ela foi lida.",
        "Record not found or changed by another user", Failure::RecordChanged);
}

Error mustApplyUpdates() {
    return quotedFailure("Os dados não foram relidos do servidor porque há alterações que ele não aceitou.",
                         "Must apply updates before refreshing data", Failure::MustApplyUpdates);
}

Error requiredField(const QString& field) {
    return quotedFailure("O campo " + field + " precisa ser preenchido.",
                         QString("Field '%1' must have a value").arg(field));
}

QString notAnInteger(const QString& value) {
    return "\"" + value + "\" não é um número inteiro válido." +
           under(QString("'%1' is not a valid integer value").arg(value));
}

QString deleteRecordQuestion() {
    return "Excluir o registro?" + under("Delete record?");
}

} // namespace data
