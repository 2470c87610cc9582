// The rows a cached dataset holds, packed: a row's values side by side, each
// in one 8-byte cell with a byte that says what it holds, and the texts of a
// column as their Windows-1252 bytes in one buffer of that column (equal texts
// put while the rows are filled share their bytes). A QVariant is made only when a
// value is asked for, and it is the very value that was put in: a value of a
// kind not packed here (a null string, a time zone, a character with no
// Windows-1252 byte...) is kept as the QVariant it is.
#pragma once

#include <QVariant>
#include <QVector>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace data {

// One row: its values by column, and an identity that stays with it while it is held.
struct StoredRow {
    QVector<QVariant> values;
    quint64 id = 0;
};

namespace detail {

// A growing array of trivially copyable elements: grown and squeezed in place
// where the allocator can (large blocks are remapped, never copied).
template <class T> class Flat {
  public:
    Flat() = default;
    Flat(Flat&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
        o.data_ = nullptr;
        o.size_ = o.capacity_ = 0;
    }
    Flat& operator=(Flat&& o) noexcept {
        if (this != &o) {
            std::free(data_);
            data_ = std::exchange(o.data_, nullptr);
            size_ = std::exchange(o.size_, 0);
            capacity_ = std::exchange(o.capacity_, 0);
        }
        return *this;
    }
    Flat(const Flat&) = delete;
    Flat& operator=(const Flat&) = delete;
    ~Flat() { std::free(data_); }

    std::size_t size() const { return size_; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    // Adds `n` elements, left for the caller to write; answers the first.
    T* extend(std::size_t n) {
        if (size_ + n > capacity_) reserve(std::max(size_ + n, capacity_ * 2));
        T* at = data_ + size_;
        size_ += n;
        return at;
    }
    void reserve(std::size_t n) {
        if (n <= capacity_) return;
        resize(n);
    }
    // `n` elements at `at` make room for as many, or go.
    void open(std::size_t at, std::size_t n) {
        extend(n);
        std::memmove(data_ + at + n, data_ + at, (size_ - n - at) * sizeof(T));
    }
    void close(std::size_t at, std::size_t n) {
        std::memmove(data_ + at, data_ + at + n, (size_ - n - at) * sizeof(T));
        size_ -= n;
    }
    void squeeze() {
        if (capacity_ > size_) resize(size_);
    }

  private:
    void resize(std::size_t n) {
        if (n == 0) {
            std::free(data_);
            data_ = nullptr;
        } else {
            void* grown = std::realloc(data_, n * sizeof(T));
            if (!grown) throw std::bad_alloc();
            data_ = static_cast<T*>(grown);
        }
        capacity_ = n;
    }
    T* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
};

} // namespace detail

class StoredRows {
  public:
    // What a cell holds.
    enum class Kind : quint8 { Empty, Int, Long, Date, Time, DateTime, Double, Text, Other };

    explicit StoredRows(int columns = 0);
    StoredRows(StoredRows&&) noexcept;
    StoredRows& operator=(StoredRows&&) noexcept;
    ~StoredRows();

    int columns() const { return columns_; }
    int size() const { return int(ids_.size()); }
    bool isEmpty() const { return ids_.size() == 0; }
    quint64 id(int row) const { return ids_[std::size_t(row)]; }
    // The row holding identity `id`; -1 when none does.
    int find(quint64 id) const;
    // The value of a cell as a QVariant: an invalid one for an empty cell.
    QVariant value(int row, int col) const;
    StoredRow row(int row) const;

    void set(int row, int col, const QVariant& v);
    // Takes the values and the identity of `values`.
    void setRow(int row, const StoredRow& values);
    // A row of as many values as the rows have columns (any number, into none).
    void insert(int at, const StoredRow& row);
    void append(const StoredRow& row) { insert(size(), row); }
    void remove(int at);
    // Gives the rows the identities `first`, `first` + 1, ... in order.
    void number(quint64 first);

    // ---- filling, as a read does: a row appended, then each of its cells written once ----
    void reserve(int rows);
    int appendRow() {
        cells_.extend(std::size_t(columns_));
        kinds_.extend(std::size_t(columns_));
        *ids_.extend(1) = 0;
        return int(ids_.size()) - 1;
    }
    void putEmpty(int row, int col) { put(row, col, Kind::Empty, 0); }
    void putInt(int row, int col, qint32 v) { put(row, col, Kind::Int, quint64(qint64(v))); }
    void putLong(int row, int col, qint64 v) { put(row, col, Kind::Long, quint64(v)); }
    void putDate(int row, int col, qint64 julianDay) { put(row, col, Kind::Date, quint64(julianDay)); }
    void putTime(int row, int col, int msecsSinceMidnight) {
        put(row, col, Kind::Time, quint64(qint64(msecsSinceMidnight)));
    }
    void putDateTime(int row, int col, qint32 julianDay, int msecsSinceMidnight) {
        put(row, col, Kind::DateTime, (quint64(quint32(julianDay)) << 32) | quint32(msecsSinceMidnight));
    }
    void putDouble(int row, int col, double v) {
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        put(row, col, Kind::Double, bits);
    }
    // Windows-1252 bytes; equal to a text put in the column before (of the
    // last few thousand distinct ones), it shares its bytes.
    void putText(int row, int col, std::string_view bytes);
    // Gives back what the buffers hold beyond the rows.
    void squeeze();
    // The bytes the texts of column `col` hold.
    std::size_t textBytes(int col) const;

  private:
    struct TextColumn;
    void put(int row, int col, Kind kind, quint64 payload) {
        const std::size_t at = std::size_t(row) * std::size_t(columns_) + std::size_t(col);
        cells_[at] = payload;
        kinds_[at] = kind;
    }
    // The bytes of a text cell.
    std::string_view textOf(int col, quint64 payload) const;
    // A text with no neighbour to share: its bytes appended to the column's.
    quint64 addText(int col, std::string_view bytes);
    std::optional<std::pair<Kind, quint64>> pack(int col, const QVariant& v);
    void putValue(std::size_t at, int col, const QVariant& v);

    int columns_ = 0;
    detail::Flat<quint64> cells_;                    // columns_ a row
    detail::Flat<Kind> kinds_;                       // columns_ a row
    detail::Flat<quint64> ids_;                      // one a row
    std::vector<std::unique_ptr<TextColumn>> texts_; // by column, made with its first text
    QVector<QVariant> others_;                       // the values kept whole
};

} // namespace data
