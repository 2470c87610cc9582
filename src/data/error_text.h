// What the operator reads when something fails, made in this one place: a
// sentence in Portuguese that says what happened, naming the table, column or
// file where the error names one, then on the lines under it the words of the
// server (or of the data layer) for whoever gives support, marked as such
// (platform::forSupport): a box shows them only under its details. Firebird's errors
// come named by the client layer (fb::Failure, told apart there by their codes,
// never by their English text, with the operating system's error numbers and
// the classes of SQLSTATE sorted there too); here each kind becomes its
// sentence, in one visit.
#pragma once

#include <QString>

#include <stdexcept>

namespace data {

// Every failure of the data layer itself (the client layer's are
// fb::ClientError), already in the operator's words. The one the program acts
// on is RowChanged: the row a change was meant for is no longer the row this
// workstation read (changed, deleted or replaced elsewhere, or the server
// already holds the same new row), which the operator settles.
class DataError : public std::runtime_error {
  public:
    enum class Kind { Other, RowChanged };
    explicit DataError(const QString& text, Kind kind = Kind::Other)
        : std::runtime_error(text.toStdString()), text_(text), kind_(kind) {}
    const QString& text() const { return text_; }
    bool rowChanged() const { return kind_ == Kind::RowChanged; }

  private:
    QString text_;
    Kind kind_;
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
DataError pairRefused(const std::exception& e, const QString& server, const QString& file, bool fromFile);

// The data layer's refusals whose English words the suite's documentation
// quotes. Each is a Portuguese sentence with the quoted words on the line
// under it, exactly as quoted, marked for support.
DataError recordChanged();                     // "Record not found or changed by another user"
DataError mustApplyUpdates();                  // "Must apply updates before refreshing data"
DataError requiredField(const QString& field); // "Field '%s' must have a value"
QString notAnInteger(const QString& value);    // "'%s' is not a valid integer value"
QString deleteRecordQuestion();                // "Delete record?"

} // namespace data
