// What the operator reads when something fails, made in this one place: a
// sentence in Portuguese that says what happened, naming the table, column or
// file where the error names one, then on the lines under it the words of the
// server (or of the data layer) for whoever gives support, marked as such
// (platform::forSupport): a box shows them only under its details. Firebird's errors
// come named by the client layer (fb::Failure, told apart there by their codes,
// never by their English text); here each kind becomes its sentence.
#pragma once

#include <QString>

#include <stdexcept>

namespace data {

// The data layer's own failures that the program acts on; everything else is Other.
enum class Failure { Other, RecordChanged, MustApplyUpdates };

// Every failure of the data layer that the operator may read. `text` is
// already in the operator's words.
class Error : public std::runtime_error {
  public:
    explicit Error(const QString& text, Failure failure = Failure::Other)
        : std::runtime_error(text.toStdString()), text_(text), failure_(failure) {}
    const QString& text() const { return text_; }
    Failure failure() const { return failure_; }

  private:
    QString text_;
    Failure failure_;
};

// The operator's text of any error; `table`, when known, is the table the
// operator changed.
QString errorText(const std::exception& e, const QString& table = {});

// A change refused because another transaction held its row for longer than
// the wait: the sentence that says so, then the server's words.
QString rowHeldText(const std::exception& e);

// A server's refusal of the user and password, said with where they came
// from: the administrator's `file` gave them for `server` (`fromFile`), or
// the file gave none for it and the suite's built-in pair was refused.
Error pairRefused(const std::exception& e, const QString& server, const QString& file, bool fromFile);

// The data layer's refusals whose English words the suite's documentation
// quotes. Each is a Portuguese sentence with the quoted words on the line
// under it, exactly as quoted, marked for support.
Error recordChanged();                      // "Record not found or changed by another user"
Error mustApplyUpdates();                   // "Must apply updates before refreshing data"
Error requiredField(const QString& field);  // "Field '%s' must have a value"
QString notAnInteger(const QString& value); // "'%s' is not a valid integer value"
QString deleteRecordQuestion();             // "Delete record?"

} // namespace data
