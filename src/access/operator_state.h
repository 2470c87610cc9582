// Who operates the program and where: one object for the whole run, created
// at start-up and passed to whoever reads or sets it.
#pragma once

#include <QString>

namespace operator_access {

// Each text is cut to its capacity, in characters, without a message.
constexpr qsizetype kLogonNameCapacity = 60;
constexpr qsizetype kStationCodeCapacity = 2;
constexpr qsizetype kUserNameCapacity = 60;
constexpr qsizetype kAccessMarksCapacity = 50;

struct OperatorState {
    // The operating-system logon name, letter case as the system gives it.
    // Set by the workstation allocation; prefills the login's name box.
    QString logonName;
    // The first two characters of ESTACOES.ESTACAO of this workstation; empty
    // when the user has no workstation row.
    QString stationCode;
    // The name typed at login, upper-cased. Set by the login check; written to
    // the logon stamp. Empty while nobody logged in.
    QString userName;
    // USUARIOS.ACESSO of the logged-in user. Set and tested by the login check.
    QString accessMarks;
};

// The suite's upper-casing of names and passwords: a to z become A to Z and
// every other character, accented letters included, stays as it is.
inline QString upperAscii(QString text) {
    for (QChar& c : text)
        if (c >= u'a' && c <= u'z') c = QChar(char16_t(c.unicode() - u'a' + u'A'));
    return text;
}

} // namespace operator_access
