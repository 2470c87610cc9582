// How the program speaks to the operator. The window layer shows real
// dialogs; tests record what would have been shown.
#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Words that are there for support, not for the operator: the server's own
// text, the platform's English sentence. They travel inside a message's text,
// between two marks no stored or typed text holds; a box shows them only
// under its details, standard error in line with the rest.
inline QString forSupport(const QString& words) {
    return QChar(0xFDD0) + words + QChar(0xFDD1);
}

// A message as a box shows it: the operator's words, and the words for
// support, each piece on lines of its own (carriage returns).
struct MessageParts {
    QString text;
    QString details;
};

inline MessageParts splitMessage(const QString& message) {
    MessageParts parts;
    QStringList pieces;
    QString* into = &parts.text;
    QString piece;
    for (QChar c : message) {
        if (c == QChar(0xFDD0)) {
            into = &piece;
        } else if (c == QChar(0xFDD1)) {
            while (piece.startsWith('\r'))
                piece.remove(0, 1);
            if (!piece.isEmpty()) pieces << piece;
            piece.clear();
            into = &parts.text;
        } else {
            *into += c;
        }
    }
    while (parts.text.endsWith('\r'))
        parts.text.chop(1);
    parts.details = pieces.join('\r');
    return parts;
}

// The whole message with the marks taken out: for standard error and files.
inline QString plainMessage(QString message) {
    return message.remove(QChar(0xFDD0)).remove(QChar(0xFDD1));
}

class Messages {
  public:
    virtual ~Messages() = default;
    // A modal message with OK. Lines are separated by a carriage return;
    // words marked forSupport() go to the box's details.
    virtual void show(const QString& text) = 0;
    // The answer Enter gives: "Não" wherever a hurried Enter must not set
    // anything going; "Sim" where no is the drastic answer (ending the program).
    enum class Default { No, Yes };
    // A modal yes/no question; true for yes.
    virtual bool ask(const QString& text, Default byDefault) = 0;
    bool ask(const QString& text) { return ask(text, Default::No); }
    // The platform's short warning sound for a refused key.
    virtual void beep() = 0;
};

} // namespace platform
