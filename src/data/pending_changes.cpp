// The pending changes and the operator's typed texts (pending_changes.h).
#include "data/pending_changes.h"

#include "data/error_text.h"
#include "data/field_text.h"

namespace data {

bool textStands(const Field& f, const QString& text, const QVariant& value,
                const platform::Separators& seps) {
    try {
        return sameValue(valueFromText(f, text, seps), value);
    } catch (const DataError&) {
        return false; // a text the column refused stands for no value
    }
}

// Answers the first change with that row number, found by a linear scan of the list.
Change* PendingChanges::find(quint64 rowId) {
    for (Change& c : list_)
        if (c.rowId == rowId) return &c;
    return nullptr;
}

const Change* PendingChanges::find(quint64 rowId) const {
    for (const Change& c : list_)
        if (c.rowId == rowId) return &c;
    return nullptr;
}

// Every change of that row is removed, not only the first one found.
bool PendingChanges::drop(quint64 rowId) {
    return list_.removeIf([&](const Change& c) { return c.rowId == rowId; }) > 0;
}

void PendingChanges::clear() {
    list_.clear();
    typing_.clear();
}

// A server failure on a row held by another transaction gets rowHeldText, any other server failure
// gets errorText naming `table`; the data layer's own reason is already in words.
QString Change::reason(const QString& table) const {
    if (const auto* e = std::get_if<fb::ClientError>(&failure))
        return held == HeldRow::Held ? rowHeldText(*e) : errorText(*e, table);
    if (const auto* e = std::get_if<DataError>(&failure)) return e->text();
    return {};
}

QStringList PendingChanges::errors(const QString& table) const {
    QStringList out;
    for (const Change& c : list_)
        if (c.hasReason()) out << c.reason(table);
    return out;
}

PendingChanges::Texts PendingChanges::typedTexts(const Change* c) const {
    // Columns typed in the row being typed replace those of the change, and columns that only the
    // change has stay as they were.
    Texts texts = c ? c->typed : Texts();
    for (auto it = typing_.cbegin(); it != typing_.cend(); ++it)
        texts[it.key()] = it.value();
    return texts;
}

PendingChanges::Texts
PendingChanges::takeTyping(Texts earlier, const std::function<bool(int col, const QString& text)>& stands) {
    for (auto it = typing_.cbegin(); it != typing_.cend(); ++it)
        earlier[it.key()] = it.value();
    // The typing is cleared before the filter runs, so a text that no longer stands is dropped for
    // good rather than left for the row being typed.
    typing_.clear();
    earlier.removeIf([&](const Texts::iterator it) { return !stands(it.key(), it.value()); });
    return earlier;
}

} // namespace data
