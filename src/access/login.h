// The login check against the suite's users table, apart from the panel that
// asks for name and password.
#pragma once

#include "access/operator_state.h"
#include "data/data_module.h"
#include "platform/system.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <string>

namespace operator_access {

enum class LoginOutcome { EmptyName, Unauthorized, WrongPassword, Success };

// The box that takes the focus after a refusal.
enum class LoginFocus { None, Name, Password };

struct LoginResult {
    LoginOutcome outcome = LoginOutcome::EmptyName;
    // What the panel shows the operator; empty on success.
    QString message;
    LoginFocus focus = LoginFocus::None;
    // The transformed upper-cased name the user was looked up under (at most
    // 60 letters); empty when the check stopped before the lookup.
    std::string key;
};

// Checks the texts of the name box and the password box against dm.users.
// Names and passwords are upper-cased (a to z only) and transformed before
// they are compared; a text with a character outside Windows-1252 matches no
// user and no password. Messages name the user as `nameText` shows it.
//
// Past an empty name, op.userName takes the upper-cased name (cut to 60)
// whatever the outcome; op.accessMarks takes the user's ACESSO (cut to 50)
// once the password matched, and is then tested: the code of its 7th
// character less 8, modulo 256, must be the code of the name's initial.
// dm.users is closed again on every outcome. A table that cannot be read
// raises.
//
// On success the caller hides the panel and then writes the stamps.
LoginResult checkLogin(const QString& nameText, const QString& passwordText, data::DataModule& dm,
                       OperatorState& op);

using Clock = std::function<QDateTime()>;

// After a successful check: the logon stamp with `key` and op.userName, then
// the last-activity stamp, in `suiteFolder` (with its trailing separator).
// Each stamp reads `clock` once. An error raises; when the logon stamp
// fails, the last-activity stamp is not written.
void writeLoginStamps(const std::string& key, const OperatorState& op, const QString& suiteFolder,
                      const Clock& clock, platform::Separators separators);

} // namespace operator_access
