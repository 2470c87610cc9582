// The rows held, packed (stored_rows.h).
#include "data/stored_rows.h"

#include "platform/codec.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <array>
#include <limits>

namespace data {

namespace {

// A text cell: where its bytes start in the column's buffer, and how many there are.
constexpr int kLengthBits = 16;
// The low 16 bits of a text cell hold its length and the bits above hold its offset, so a packed
// text holds at most 65535 bytes.
constexpr std::size_t kLongestText = (std::size_t(1) << kLengthBits) - 1;

quint64 textCell(std::size_t offset, std::size_t length) {
    // For example, offset 3 and length 5 give (3 << 16) | 5 = 196613. textAt splits this back into
    // 3 and 5.
    return (quint64(offset) << kLengthBits) | quint64(length);
}

// The day numbers a DateTime cell holds, and the one Firebird's day 0 falls on at least.
bool fitsDateTime(const QDateTime& dt) {
    // Only local-time values with a valid date and time, and a Julian day from 0 up to the qint32
    // maximum, are packed. The comparison with a QDateTime rebuilt from the date and time alone
    // rejects any value that could not come back identical.
    if (dt.timeSpec() != Qt::LocalTime || !dt.date().isValid() || !dt.time().isValid()) return false;
    const qint64 jd = dt.date().toJulianDay();
    return jd >= 0 && jd <= std::numeric_limits<qint32>::max() &&
           QDateTime(dt.date(), dt.time()) == dt; // nothing else about it
}

} // namespace

struct StoredRows::TextColumn {
    // The texts put while filling, by a hash of their bytes (open addressing):
    // the suite's columns repeat their values (account codes, payment means,
    // stations), and each distinct text is then held once. A column of many
    // distinct texts starts the table afresh when it is full.
    struct Slot {
        quint64 cell = 0;
        uint32_t hash = 0;
        bool used = false;
    };
    // The table starts at 16 slots and doubles up to 4096, so its size is always a power of two
    // and `mask` works.
    static constexpr std::size_t kFirstSlots = 16, kMostSlots = 4096;
    // All of this column's texts are stored end to end here. Cells address them by offset and
    // length.
    detail::Flat<char> bytes;
    std::vector<Slot> table;
    std::size_t used = 0;

    // The slot where `hash` and `text` are, or the free one where they go.
    Slot& slotOf(uint32_t hash, std::string_view text) {
        const std::size_t mask = table.size() - 1;
        // Linear probing: the search starts at hash & mask and steps to the next slot, wrapping
        // around. It always ends, because makeRoom keeps the table at most half full.
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& s = table[i];
            if (!s.used || (s.hash == hash && textAt(s.cell) == text)) return s;
        }
    }
    std::string_view textAt(quint64 cell) const {
        return {bytes.data() + std::size_t(cell >> kLengthBits), std::size_t(cell & kLongestText)};
    }
    // Room for one more text: the table grows, or starts afresh once at its largest.
    void makeRoom() {
        if (table.empty()) {
            table.resize(kFirstSlots);
            return;
        }
        // The table grows once one more text would fill more than half of it. For example, with 16
        // slots and 8 used, the next text doubles the table to 32.
        if ((used + 1) * 2 <= table.size()) return;
        std::vector<Slot> old = std::exchange(table, std::vector<Slot>());
        used = 0;
        // At the largest size the table is emptied instead of grown. The texts already stored stay
        // in `bytes` and their cells stay valid. Only later repeats of those texts are stored
        // again.
        if (old.size() >= kMostSlots) {
            table.resize(old.size());
            return;
        }
        table.resize(old.size() * 2);
        // The kept slots are placed again by their stored hash, under the doubled mask.
        for (const Slot& s : old)
            if (s.used) {
                slotOf(s.hash, textAt(s.cell)) = s;
                ++used;
            }
    }
};

StoredRows::StoredRows(int columns) : columns_(columns) {
    texts_.resize(std::size_t(columns));
}

StoredRows::StoredRows(StoredRows&&) noexcept = default;
StoredRows& StoredRows::operator=(StoredRows&&) noexcept = default;
StoredRows::~StoredRows() = default;

int StoredRows::find(quint64 id) const {
    // A linear scan through the identities, answering the first match.
    for (std::size_t r = 0; r < ids_.size(); ++r)
        if (ids_[r] == id) return int(r);
    return -1;
}

std::string_view StoredRows::textOf(int col, quint64 cell) const {
    return texts_[std::size_t(col)]->textAt(cell);
}

QVariant StoredRows::value(int row, int col) const {
    // Cells are laid out row by row: row r, column c lies at r * columns_ + c.
    const std::size_t at = std::size_t(row) * std::size_t(columns_) + std::size_t(col);
    const quint64 cell = cells_[at];
    switch (kinds_[at]) {
    case Kind::Empty:
        return {};
    case Kind::Int:
        return QVariant(int(qint64(cell)));
    case Kind::Long:
        return QVariant(qint64(cell));
    case Kind::Date:
        return QVariant(QDate::fromJulianDay(qint64(cell)));
    case Kind::Time:
        return QVariant(QTime::fromMSecsSinceStartOfDay(int(qint64(cell))));
    case Kind::DateTime:
        // A DateTime cell holds the Julian day in its high 32 bits and the milliseconds since
        // midnight in its low 32 bits.
        return QVariant(QDateTime(QDate::fromJulianDay(qint64(cell >> 32)),
                                  QTime::fromMSecsSinceStartOfDay(int(cell & 0xFFFFFFFFu))));
    case Kind::Double: {
        double v;
        std::memcpy(&v, &cell, sizeof v);
        return QVariant(v);
    }
    case Kind::Text:
        return QVariant(platform::fromCp1252(textOf(col, cell)));
    case Kind::Other:
        // For Other, the cell is an index into others_.
        return others_[qsizetype(cell)];
    }
    return {};
}

StoredRow StoredRows::row(int row) const {
    StoredRow out;
    out.id = id(row);
    out.values.reserve(columns_);
    for (int c = 0; c < columns_; ++c)
        out.values.append(value(row, c));
    return out;
}

// This always appends the text, without looking for an earlier copy. An empty text takes no bytes
// and gets length 0 at the current end.
quint64 StoredRows::addText(int col, std::string_view bytes) {
    std::unique_ptr<TextColumn>& column = texts_[std::size_t(col)];
    if (!column) column = std::make_unique<TextColumn>();
    const std::size_t offset = column->bytes.size();
    if (!bytes.empty()) std::memcpy(column->bytes.extend(bytes.size()), bytes.data(), bytes.size());
    return textCell(offset, bytes.size());
}

void StoredRows::putText(int row, int col, std::string_view bytes) {
    // A text too long for a cell is kept decoded, as an Other value.
    if (bytes.size() > kLongestText) {
        const std::size_t at = std::size_t(row) * std::size_t(columns_) + std::size_t(col);
        others_.append(QVariant(platform::fromCp1252(bytes)));
        cells_[at] = quint64(others_.size() - 1);
        kinds_[at] = Kind::Other;
        return;
    }
    uint32_t h = 2166136261u; // FNV-1a
    for (const char c : bytes)
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    std::unique_ptr<TextColumn>& column = texts_[std::size_t(col)];
    if (!column) column = std::make_unique<TextColumn>();
    // makeRoom runs before slotOf so that a free slot is there to be found.
    column->makeRoom();
    TextColumn::Slot& slot = column->slotOf(h, bytes);
    // A text already seen reuses its earlier cell, so its bytes are held once per column.
    if (!slot.used) {
        slot = {addText(col, bytes), h, true};
        ++column->used;
    }
    put(row, col, Kind::Text, slot.cell);
}

// The cell of `v` where its kind lets it come back the same, a text's bytes
// added to column `col`; nothing where it must be kept whole.
std::optional<std::pair<StoredRows::Kind, quint64>> StoredRows::pack(int col, const QVariant& v) {
    // No cell is produced for an invalid date or time, a DateTime that fitsDateTime rejects, a
    // null or overlong string, a string that toCp1252 cannot encode, or any other type. putValue
    // then keeps such values whole.
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return std::pair{Kind::Empty, quint64(0)};
    case QMetaType::Int:
        return std::pair{Kind::Int, quint64(qint64(v.toInt()))};
    case QMetaType::LongLong:
        return std::pair{Kind::Long, quint64(v.toLongLong())};
    case QMetaType::QDate:
        if (!v.toDate().isValid()) break;
        return std::pair{Kind::Date, quint64(v.toDate().toJulianDay())};
    case QMetaType::QTime:
        if (!v.toTime().isValid()) break;
        return std::pair{Kind::Time, quint64(qint64(v.toTime().msecsSinceStartOfDay()))};
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        if (!fitsDateTime(dt)) break;
        return std::pair{Kind::DateTime, (quint64(dt.date().toJulianDay()) << 32) |
                                             quint32(dt.time().msecsSinceStartOfDay())};
    }
    case QMetaType::Double: {
        const double d = v.toDouble();
        quint64 bits;
        std::memcpy(&bits, &d, sizeof bits);
        return std::pair{Kind::Double, bits};
    }
    case QMetaType::QString: {
        const QString s = v.toString();
        if (s.isNull() || s.size() > qsizetype(kLongestText)) break;
        const auto bytes = platform::toCp1252(s);
        if (!bytes) break;
        // Unlike putText, this path appends the bytes without sharing them with earlier equal
        // texts.
        return std::pair{Kind::Text, addText(col, *bytes)};
    }
    default:
        break;
    }
    return std::nullopt;
}

void StoredRows::putValue(std::size_t at, int col, const QVariant& v) {
    if (const auto cell = pack(col, v)) {
        kinds_[at] = cell->first;
        cells_[at] = cell->second;
        return;
    }
    // Each value kept whole adds an entry to others_, and the cell holds that entry's index.
    others_.append(v);
    kinds_[at] = Kind::Other;
    cells_[at] = quint64(others_.size() - 1);
}

void StoredRows::set(int row, int col, const QVariant& v) {
    putValue(std::size_t(row) * std::size_t(columns_) + std::size_t(col), col, v);
}

void StoredRows::setRow(int row, const StoredRow& values) {
    ids_[std::size_t(row)] = values.id;
    for (int c = 0; c < columns_; ++c)
        set(row, c, values.values.value(c));
}

void StoredRows::insert(int at, const StoredRow& row) {
    // A store with no rows whose width differs from the row is remade with the row's column count,
    // so the first row inserted sets the width.
    if (ids_.size() == 0 && int(row.values.size()) != columns_) *this = StoredRows(int(row.values.size()));
    const std::size_t first = std::size_t(at) * std::size_t(columns_), n = std::size_t(columns_);
    // Room is made for one row's cells and kinds at its position, and setRow then fills them.
    cells_.open(first, n);
    kinds_.open(first, n);
    ids_.open(std::size_t(at), 1);
    setRow(at, row);
}

void StoredRows::remove(int at) {
    const std::size_t n = std::size_t(columns_);
    // Only the row's cells, kinds and identity go. Its text bytes and others_ entries stay where
    // they are.
    cells_.close(std::size_t(at) * n, n);
    kinds_.close(std::size_t(at) * n, n);
    ids_.close(std::size_t(at), 1);
}

void StoredRows::number(quint64 first) {
    // The identities become consecutive from `first`, in row order.
    for (std::size_t r = 0; r < ids_.size(); ++r)
        ids_[r] = first + r;
}

void StoredRows::reserve(int rows) {
    cells_.reserve(std::size_t(rows) * std::size_t(columns_));
    kinds_.reserve(std::size_t(rows) * std::size_t(columns_));
    ids_.reserve(std::size_t(rows));
}

std::size_t StoredRows::textBytes(int col) const {
    const std::unique_ptr<TextColumn>& column = texts_[std::size_t(col)];
    return column ? column->bytes.size() : 0;
}

void StoredRows::squeeze() {
    cells_.squeeze();
    kinds_.squeeze();
    ids_.squeeze();
    for (const std::unique_ptr<TextColumn>& column : texts_) {
        if (!column) continue;
        column->bytes.squeeze();
        // Cells keep pointing into `bytes`. With `used` reset, the next putText starts a new
        // 16-slot table, so texts added later are not matched with earlier ones.
        std::vector<TextColumn::Slot>().swap(column->table); // only filling shares texts
        column->used = 0;
    }
}

} // namespace data
