/*
 * Turns exceptions from the database client layer and from the program into Portuguese sentences
 * for the operator, each followed by the source words set on lines under it. errorText chooses by
 * the exception's type: a DataError already carries its text, a client error's failure alternative
 * is visited by Sentence to pick the sentence for that kind, a plain standard error gives its
 * words alone, and anything else gets a general sentence. Server text is decoded from UTF-8 or
 * else Windows-1252, with line breaks brought to carriage returns. The remaining functions build
 * fixed DataError values or texts, each pairing a Portuguese sentence with an English phrase under
 * it.
 */
#include "error_text.h"

#include "data/firebird/fb.h"
#include "platform/codec.h"
#include "platform/messages.h"

#include <QFileInfo>

#include <variant>

namespace data {

namespace {

// Shared by the ConnectionException class in sqlStateSentence and by the LostConnection failure,
// so both cases read alike.
const QString kLostConnection = "Não foi possível comunicar com o servidor do banco de dados.";
// Fallback of sqlStateSentence for Unclassified and for any class the switch does not list.
const QString kGeneral = "O banco de dados não pôde fazer o que foi pedido.";
const QString kUnexpected = "Ocorreu um erro inesperado no programa.";
// Used for a LockTimeout failure and by rowHeldText; it tells the operator the change stays
// pending.
const QString kRowHeld =
    "A linha está presa por outra estação, que a está alterando neste momento; a alteração "
    "não foi gravada e continua pendente. Tente gravar de novo daqui a pouco.";

// Our own texts are UTF-8; the server's may carry stored Windows-1252 bytes.
QString decoded(const std::string& what) {
    // The bytes are first read as UTF-8; any invalid sequence turns into U+FFFD, which is taken as
    // the sign that the text is not UTF-8.
    const QByteArray raw = QByteArray::fromStdString(what);
    QString utf8 = QString::fromUtf8(raw);
    if (!utf8.contains(QChar::ReplacementCharacter)) return utf8;
    // The whole string is then decoded again as Windows-1252, never a mix of the two.
    return platform::fromCp1252(what);
}

// The server's words, one line each, in the suite's line separator.
QString serverWords(const std::exception& e) {
    QString words = decoded(e.what());
    // "\r\n" is replaced before '\n' so a pair becomes one "\r"; the other order would give
    // "\r\r". Example: "a\r\nb\n" becomes "a\rb\r", and the loop below leaves "a\rb".
    words.replace("\r\n", "\r").replace('\n', '\r');
    // Trailing separators are dropped so the words end on their last text.
    while (words.endsWith('\r'))
        words.chop(1);
    return words;
}

QString quoted(const QString& name) {
    return "\"" + name + "\"";
}

// "TABLE" -> "na tabela X"; the names Firebird gives to objects, in Portuguese.
QString objectPhrase(const QString& type, const QString& name) {
    if (type == "TABLE") return "na tabela " + name;
    if (type == "VIEW") return "na visão " + name;
    if (type == "PROCEDURE") return "no procedimento " + name;
    // Any other object type gets only "em" and the name, without naming its kind.
    return "em " + name;
}

QString privilegeWord(const QString& privilege) {
    if (privilege == "SELECT") return "leitura";
    if (privilege == "INSERT") return "inclusão";
    if (privilege == "UPDATE") return "alteração";
    if (privilege == "DELETE") return "exclusão";
    // A privilege not listed passes through untranslated.
    return privilege;
}

// When no code is known, the class of SQLSTATE still says what kind of failure it was.
QString sqlStateSentence(fb::SqlStateClass cls) {
    switch (cls) {
    case fb::SqlStateClass::ConnectionException:
        return kLostConnection;
    case fb::SqlStateClass::InvalidAuthorization:
        return "O servidor do banco de dados recusou o usuário ou a senha de acesso.";
    case fb::SqlStateClass::IntegrityConstraint:
        return "A alteração desrespeita uma regra de integridade do banco de dados.";
    case fb::SqlStateClass::TransactionRollback:
        return "Outra estação alterou ou bloqueou a mesma linha; a alteração não foi gravada.";
    case fb::SqlStateClass::SyntaxOrAccessRule:
        return "O banco de dados do sistema não tem algo que este programa usa.";
    case fb::SqlStateClass::DataException:
        return "Um valor não cabe na coluna a que se destina.";
    case fb::SqlStateClass::Unclassified:
        break;
    }
    // Reached for Unclassified and for any class value not handled above.
    return kGeneral;
}

// The operator's sentence for each kind of failure the client layer names,
// in Portuguese, with the names it gives.
struct Sentence {
    // Empty when the caller names no table; only the ForeignKey sentence reads it.
    QString table; // the table the operator changed, when known

    // The client library's path is this computer's own, in its own encoding.
    QString operator()(const fb::failure::Library& f) const {
        const QString path = QString::fromStdString(f.path);
        // Only a path containing '/' is checked against the file system; a bare name is never
        // checked and always gets the second sentence.
        if (path.contains('/') && !QFileInfo::exists(path))
            return "A biblioteca cliente do banco de dados " + quoted(path) + " não foi encontrada.";
        return "Não foi possível carregar a biblioteca cliente do banco de dados " + quoted(path) +
               ": ela falta neste computador ou é de outro tipo.";
    }
    QString operator()(const fb::failure::NotAClientLibrary& f) const {
        return "O arquivo " + quoted(QString::fromStdString(f.path)) +
               " não é uma biblioteca cliente do Firebird.";
    }

    QString operator()(const fb::failure::DatabaseInUse& f) const {
        return "O banco de dados local " + quoted(decoded(f.file)) +
               " está em uso por outro programa do sistema e não pode ser aberto por este ao mesmo tempo.";
    }
    QString operator()(const fb::failure::NoAnswer&) const {
        // The bound is taken as milliseconds and divided with integer division: 7500 ms shows as 7
        // seconds.
        return QString(
                   "A espera terminou: o servidor não respondeu em %1 segundos. A conexão foi desfeita; a "
                   "próxima ação conecta de novo.")
            .arg(fb::callBound().count() / 1000);
    }
    QString operator()(const fb::failure::Stopped&) const {
        return "A espera pelo servidor do banco de dados foi interrompida antes da resposta; a conexão foi "
               "desfeita e a próxima ação conecta de novo.";
    }
    QString operator()(const fb::failure::CommitUnknown&) const {
        return "A ligação com o servidor caiu depois que a gravação foi enviada: não se sabe se o servidor a "
               "guardou.";
    }
    QString operator()(const fb::failure::ConnectRejected&) const {
        return "O servidor do banco de dados recusou a conexão: ele pode estar reiniciando ou sem vagas para "
               "novas conexões. Tente de novo em instantes.";
    }
    QString operator()(const fb::failure::LostConnection&) const { return kLostConnection; }
    QString operator()(const fb::failure::Login&) const {
        return "O servidor do banco de dados recusou o usuário ou a senha de acesso.";
    }

    QString operator()(const fb::failure::BadDatabase& f) const {
        return "O arquivo " + quoted(decoded(f.file)) +
               " não é um banco de dados válido: pode estar danificado ou não ser um banco de dados do "
               "Firebird.";
    }
    QString operator()(const fb::failure::NoPrivilege& f) const {
        // Without the object the sentence is generic. With privilege "UPDATE", type "TABLE" and
        // name CLIENTES it reads "permissão de alteração na tabela CLIENTES."
        if (!f.object) return "O usuário do banco de dados não tem permissão para esta operação.";
        return "O usuário do banco de dados não tem permissão de " +
               privilegeWord(decoded(f.object->privilege)) + " " +
               objectPhrase(decoded(f.object->type), decoded(f.object->name)) + ".";
    }
    QString operator()(const fb::failure::MissingTable& f) const {
        return "O banco de dados do sistema não tem a tabela " + decoded(f.name) + ", que este programa usa.";
    }
    QString operator()(const fb::failure::MissingColumn& f) const {
        return "O banco de dados do sistema não tem a coluna " + decoded(f.name) + ", que este programa usa.";
    }

    QString operator()(const fb::failure::UniqueViolation& f) const {
        return "Já existe na tabela " + decoded(f.table) +
               " uma linha com a mesma chave; a linha não foi gravada.";
    }
    QString operator()(const fb::failure::DuplicateInIndex& f) const {
        return "Já existe uma linha com a mesma chave (índice " + decoded(f.index) +
               "); a linha não foi gravada.";
    }
    QString operator()(const fb::failure::ForeignKey& f) const {
        // The constraint belongs to the table that refers; the operator may have changed the other one.
        const QString referring = decoded(f.referringTable);
        const QString link = decoded(f.link);
        // The referred-to sentence is chosen when the server reports references present, or when
        // the operator's table is known and differs from the referring one; with table CLIENTES
        // and referring table PEDIDOS the first sentence names both.
        if (f.referencesPresent || (!table.isEmpty() && table != referring))
            return "A linha " + (table.isEmpty() ? QString() : "da tabela " + table + " ") +
                   "não pode ser excluída nem ter o seu código mudado: a tabela " + referring +
                   " tem linhas que se referem a ela (ligação " + link + ").";
        // Otherwise the changed row points to a row that does not exist; with no table known, the
        // referring table is named instead.
        return "A alteração na tabela " + (table.isEmpty() ? referring : table) + " desrespeita a ligação " +
               link + " com outra tabela: a linha ligada não existe.";
    }

    QString operator()(const fb::failure::LockTimeout&) const { return kRowHeld; }
    QString operator()(const fb::failure::UpdateConflict&) const {
        return "Outra estação alterou esta mesma linha ao mesmo tempo; a alteração não foi gravada.";
    }
    QString operator()(const fb::failure::Locked&) const {
        return "Outra estação está usando esta linha neste momento (bloqueio); a alteração não foi gravada.";
    }

    QString operator()(const fb::failure::Truncation& f) const {
        // The sizes are optional; without them the sentence gives no numbers.
        if (!f.limits) return "Um texto é longo demais para a sua coluna.";
        return QString("Um texto é longo demais para a sua coluna (tamanho máximo %1, recebido %2).")
            .arg(f.limits->max)
            .arg(f.limits->got);
    }
    QString operator()(const fb::failure::OutOfRange&) const {
        return "Um número está fora do intervalo que a sua coluna aceita.";
    }
    QString operator()(const fb::failure::ConversionFailed& f) const {
        return "O valor " + quoted(decoded(f.value)) + " não pôde ser convertido para o tipo da sua coluna.";
    }
    QString operator()(const fb::failure::NotValid& f) const {
        return "A coluna " + decoded(f.column) + " não aceita o valor " + decoded(f.value) + ".";
    }
    QString operator()(const fb::failure::CheckFailed& f) const {
        return "A tabela " + decoded(f.table) + " recusou o valor pela regra " + decoded(f.rule) +
               " do banco de dados.";
    }

    QString operator()(const fb::failure::FileFailure& f) const {
        const QString file = quoted(decoded(f.path));
        // Problems not listed fall to the default, a general read or write failure naming the
        // file.
        switch (f.os.problem) {
        case fb::OsProblem::NotFound:
            return "O arquivo do banco de dados " + file + " não foi encontrado.";
        case fb::OsProblem::PathNotFound:
            return "A pasta do arquivo " + file + " não foi encontrada.";
        case fb::OsProblem::AccessDenied:
            return "Sem permissão de acesso ao arquivo " + file + ".";
        case fb::OsProblem::InUse:
            return "O arquivo " + file + " está em uso por outro programa e não pode ser aberto agora.";
        case fb::OsProblem::DiskFull:
            return "Não há espaço livre no disco para o arquivo " + file + ".";
        default:
            return "Falha de leitura ou de gravação no arquivo " + file + " (erro do disco ou do arquivo).";
        }
    }
    QString operator()(const fb::failure::SystemRequest& f) const {
        // Only AccessDenied gets its own sentence; every other problem gets the general refusal.
        if (f.os.problem == fb::OsProblem::AccessDenied)
            return "Sem permissão de acesso a " + quoted(decoded(f.path)) + ", que o banco de dados usa.";
        return "O sistema operacional recusou uma operação do banco de dados em " + quoted(decoded(f.path)) +
               ".";
    }

    // Both alternatives carry only an SQLSTATE class, so the sentence comes from that class.
    QString operator()(const fb::failure::RowErased& f) const { return sqlStateSentence(f.sqlClass); }
    QString operator()(const fb::failure::Other& f) const { return sqlStateSentence(f.sqlClass); }
};

// Words the operator does not read in the box itself, on the lines under the sentence.
QString under(const QString& words) {
    // The leading "\r" starts the words on the line under the sentence.
    return platform::forSupport("\r" + words);
}

// Kind defaults to Other; recordChanged passes RowChanged so callers can tell that case apart.
DataError quotedFailure(const QString& sentence, const QString& quotedWords,
                        DataError::Kind kind = DataError::Kind::Other) {
    return DataError(sentence + under(quotedWords), kind);
}

} // namespace

QString errorText(const std::exception& e, const QString& table) {
    // Checked first, so a DataError keeps its own text even if it is also one of the standard
    // classes tested below.
    if (auto* de = dynamic_cast<const DataError*>(&e)) return de->text();
    if (auto* fe = dynamic_cast<const fb::ClientError*>(&e))
        return std::visit(Sentence{table}, fe->failure()) + under(serverWords(e));
    // These standard errors show their words alone, without a sentence of their own above them.
    if (dynamic_cast<const std::runtime_error*>(&e) || dynamic_cast<const std::logic_error*>(&e))
        return serverWords(e);
    // Any other exception gets the unexpected-error sentence, with its words under it.
    return kUnexpected + under(serverWords(e));
}

DataError pairRefused(const std::exception& e, const QString& server, const QString& file, bool fromFile) {
    // fromFile chooses the case: credentials written in the file for this server, or the suite's
    // default ones; in the second text %1 appears twice and arg fills both places with the server.
    const QString sentence =
        fromFile
            ? QString("O servidor do banco de dados %1 recusou o usuário ou a senha de acesso escritos para "
                      "ele no arquivo %2 (linhas SERVIDOR=, USUARIO= e SENHA=). Corrija-os nesse arquivo.")
                  .arg(server, file)
            : QString("O servidor do banco de dados %1 recusou o usuário ou a senha de acesso padrão da "
                      "suíte. Se ele usa outros, escreva-os para ele no arquivo %2 (linhas SERVIDOR=%1, "
                      "USUARIO= e SENHA=).")
                  .arg(server, file);
    // The refusal's own words are kept under the sentence, as in errorText.
    return DataError(sentence + under(serverWords(e)));
}

QString rowHeldText(const std::exception& e) {
    return kRowHeld + under(serverWords(e));
}

// Dataset::settle raises this when its statement touched no row, meaning the row was changed or
// removed after it was read.
DataError recordChanged() {
    return quotedFailure(
        "A alteração não foi gravada: outra estação alterou ou excluiu esta linha depois que "
        "ela foi lida.",
        "Record not found or changed by another user", DataError::Kind::RowChanged);
}

// Refusal to read the rows again while changes the server did not accept remain.
DataError mustApplyUpdates() {
    return quotedFailure("Os dados não foram relidos do servidor porque há alterações que ele não aceitou.",
                         "Must apply updates before refreshing data");
}

// The field's name goes into both the Portuguese sentence and the English words.
DataError requiredField(const QString& field) {
    return quotedFailure("O campo " + field + " precisa ser preenchido.",
                         QString("Field '%1' must have a value").arg(field));
}

// Returns a text, not a DataError; the caller decides how to raise it.
QString notAnInteger(const QString& value) {
    return "\"" + value + "\" não é um número inteiro válido." +
           under(QString("'%1' is not a valid integer value").arg(value));
}

// The deletion question, with its English words under it like the failures above.
QString deleteRecordQuestion() {
    return "Excluir o registro?" + under("Delete record?");
}

} // namespace data
