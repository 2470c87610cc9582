/*
 * Checks an operator's name and password against the users dataset, then writes the login stamps.
 * The name is uppercased, transformed and cut to 60 characters to form the key it is looked up by.
 * The typed password is transformed and compared with SENHA, cut to 20. Last, ACESSO must carry
 * the mark for the name's initial. Every result carries an outcome, a message, the field to focus
 * and the key. After the lookup, every path closes the dataset before returning.
 */
#include "login.h"

#include "access/password_transform.h"
#include "access/stamps.h"
#include "platform/codec.h"

#include <optional>
#include <stdexcept>

namespace operator_access {

namespace {

constexpr qsizetype kKeyCapacity = 60;
constexpr qsizetype kStoredPasswordCapacity = 20;

// The transform of `text`; none when `text` holds a character without a
// Windows-1252 byte, which no stored name or password can match.
std::optional<std::string> transformed(const QString& text) {
    if (!platform::toCp1252(text)) return std::nullopt;
    return passwordTransform(text);
}

// The Windows-1252 code of one character; none when it has no such byte.
std::optional<int> codeOf(QChar c) {
    const auto byte = platform::toCp1252(QString(c));
    if (!byte) return std::nullopt;
    return int(static_cast<unsigned char>((*byte)[0]));
}

bool mayUseThisProgram(const QString& accessRights, const QString& loginName) {
    if (accessRights.size() < 7 || loginName.isEmpty()) return false;
    const auto mark = codeOf(accessRights[6]);
    const auto initial = codeOf(loginName[0]);
    // The seventh mark's code minus 8, modulo 256, must equal the initial's code: 'A' (65) needs
    // 73. The +256 keeps it non-negative, so a mark of 3 gives 251.
    return mark && initial && (*mark - 8 + 256) % 256 == *initial;
}

LoginResult refused(LoginOutcome outcome, const QString& message, LoginFocus focus, std::string key = {}) {
    return {outcome, message, focus, std::move(key)};
}

} // namespace

LoginResult checkLogin(const QString& nameText, const QString& passwordText, data::DataModule& dm,
                       OperatorState& op) {
    if (nameText.isEmpty())
        return refused(LoginOutcome::EmptyName, "Não foi informado o Nome do Usuário.", LoginFocus::Name);
    const QString unauthorized = "Usuário " + nameText + " não autorizado";

    data::Dataset& usuarios = dm.users;
    usuarios.open();
    op.userName = upperAscii(nameText).left(kUserNameCapacity);
    const auto fullKey = transformed(upperAscii(nameText));
    // The key is left empty when the name has no transform; it is still returned with the refusal.
    const std::string key = fullKey ? fullKey->substr(0, std::size_t(kKeyCapacity)) : std::string();

    // Short-circuiting skips the lookup when the name cannot be stored at all.
    if (!fullKey || !usuarios.findKey({QString::fromLatin1(key)})) {
        usuarios.close();
        return refused(LoginOutcome::Unauthorized, unauthorized, LoginFocus::Name, key);
    }

    const QString stored = usuarios.value("SENHA").toString().left(kStoredPasswordCapacity);
    const auto typed = transformed(upperAscii(passwordText));
    // The whole transform is compared against a stored text of at most 20 characters, so a longer
    // transform never matches.
    if (!typed || QString::fromLatin1(*typed) != stored) {
        usuarios.close();
        return refused(LoginOutcome::WrongPassword, "Senha incorreta. Tente novamente.", LoginFocus::Password,
                       key);
    }

    // Read before closing, while the found record is still current.
    op.accessMarks = usuarios.value("ACESSO").toString().left(kAccessMarksCapacity);
    usuarios.close();
    if (!mayUseThisProgram(op.accessMarks, op.userName))
        return refused(LoginOutcome::Unauthorized, unauthorized, LoginFocus::Name, key);

    return {LoginOutcome::Success, {}, LoginFocus::None, key};
}

void writeLoginStamps(const std::string& key, const OperatorState& op, const QString& suiteFolder,
                      const Clock& clock, platform::Separators separators) {
    // The clock is read once for each stamp, so the two times may differ.
    writeLogonStamp(suiteFolder, key, op.userName, clock(), separators);
    writeActivityStamp(suiteFolder, clock(), separators);
}

} // namespace operator_access
