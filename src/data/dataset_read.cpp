// Reading the rows of a cached dataset: one pass from the client library's
// message buffer into the cache's cells, on the connection's thread as each
// row is fetched, and the release of the rows a re-read replaces.
#include "dataset.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QEvent>
#include <QThread>
#include <QTime>

#include <limits>

namespace data {

namespace {

// How one column's stored value becomes a value of the cache.
enum class Decode { Integer, Scaled, Text, Date, Time, Timestamp, Double, Unsupported };

// Firebird counts days from 17 November 1858, the day QDate numbers 2400001.
constexpr qint64 kFirebirdDayZero = 2400001;

Field fieldOf(const fb::Column& c) {
    Field f;
    f.name = QString::fromStdString(c.name);
    switch (c.type) {
    case fb::ColumnType::Integer:
        f.type = FieldType::Integer;
        break;
    case fb::ColumnType::Numeric:
        f.type = FieldType::Decimal;
        break;
    case fb::ColumnType::Text:
        f.type = FieldType::Text;
        break;
    case fb::ColumnType::Date:
        f.type = FieldType::Date;
        break;
    case fb::ColumnType::Time:
        f.type = FieldType::Time;
        break;
    case fb::ColumnType::Timestamp:
        f.type = FieldType::Timestamp;
        break;
    default:
        f.type = FieldType::Other;
    }
    f.size = int(c.length);
    f.scale = c.scale;
    f.required = !c.nullable;
    return f;
}

Decode decodingOf(const fb::Column& c) {
    switch (c.type) {
    case fb::ColumnType::Integer:
        return Decode::Integer;
    case fb::ColumnType::Numeric:
        return Decode::Scaled;
    case fb::ColumnType::Text:
        return Decode::Text;
    case fb::ColumnType::Date:
        return Decode::Date;
    case fb::ColumnType::Time:
        return Decode::Time;
    case fb::ColumnType::Timestamp:
        return Decode::Timestamp;
    case fb::ColumnType::Double:
        return Decode::Double;
    default:
        return Decode::Unsupported;
    }
}

int msecsOf(uint32_t tenThousandths) {
    return int(tenThousandths / 10);
}

// Puts column `col` of the fetched message `msg` into cell (`row`, `col`):
// integers as int where they fit (every integer column of the suite),
// decimals as qint64 units of their scale, text as its Windows-1252 bytes,
// dates as their day number, times as milliseconds, an empty column as an
// empty cell.
inline void put(StoredRows& rows, int row, int col, Decode how, const fb::Column& c,
                const unsigned char* msg) {
    if (fb::message::isNull(msg, c)) {
        rows.putEmpty(row, col);
        return;
    }
    switch (how) {
    case Decode::Integer: {
        const int64_t v = fb::message::integer(msg, c);
        if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
            rows.putInt(row, col, int(v));
        else
            rows.putLong(row, col, v);
        return;
    }
    case Decode::Scaled:
        rows.putLong(row, col, fb::message::integer(msg, c));
        return;
    case Decode::Text:
        rows.putText(row, col, fb::message::text(msg, c));
        return;
    case Decode::Date:
        rows.putDate(row, col, fb::message::days(msg, c) + kFirebirdDayZero);
        return;
    case Decode::Time:
        rows.putTime(row, col, msecsOf(fb::message::timeOfDay(msg, c)));
        return;
    case Decode::Timestamp:
        rows.putDateTime(row, col, qint32(fb::message::days(msg, c) + kFirebirdDayZero),
                         msecsOf(fb::message::timeOfDay(msg, c)));
        return;
    case Decode::Double:
        rows.putDouble(row, col, fb::message::real(msg, c));
        return;
    case Decode::Unsupported:
        break;
    }
    throw fb::ClientError::unsupported("unsupported column type in result");
}

// Holds the rows a re-read replaced until the event loop has handled what
// is waiting, the repaint of the new rows included; then frees them.
class ReleasedRows : public QObject {
  public:
    static constexpr int kPriority = Qt::LowEventPriority - 1; // after the repaint requests
    explicit ReleasedRows(StoredRows rows) : rows_(std::move(rows)) {}

  protected:
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User) return QObject::event(e);
        delete this;
        return true;
    }

  private:
    StoredRows rows_;
};

} // namespace

// Decodes each row on the connection's thread, as it is fetched, into rows
// of its own; the dataset takes them, with the columns, once the read ended.
class Dataset::Reader final : public fb::RowReader {
  public:
    explicit Reader(int expectedRows) : expectedRows_(expectedRows) {}

    void columns(const std::vector<fb::Column>& columns) override {
        columns_ = columns;
        decoding_.clear();
        for (const fb::Column& c : columns_)
            decoding_.push_back(decodingOf(c));
        rows = StoredRows(int(columns_.size()));
        rows.reserve(expectedRows_);
    }

    void row(const unsigned char* message) override {
        const int r = rows.appendRow();
        const int n = int(columns_.size());
        for (int i = 0; i < n; ++i)
            put(rows, r, i, decoding_[std::size_t(i)], columns_[std::size_t(i)], message);
    }

    void end() override { rows.squeeze(); }

    // The columns as fields, with the formats kept for them.
    QVector<Field> fields(const QHash<QString, ColumnFormat>& formats) const {
        QVector<Field> out;
        for (const fb::Column& c : columns_) {
            Field f = fieldOf(c);
            const ColumnFormat fmt = formats.value(f.name.toUpper());
            f.displayFormat = fmt.display;
            f.editMask = fmt.editMask;
            out.push_back(std::move(f));
        }
        return out;
    }

    StoredRows rows;

  private:
    int expectedRows_;
    std::vector<fb::Column> columns_;
    std::vector<Decode> decoding_;
};

StoredRows Dataset::readRows() {
    Reader reader(store_.size());
    db_.connection().read(sql_.toStdString(), params_, reader);
    shape_.columns = reader.fields(shape_.formats);
    return std::move(reader.rows);
}

void Dataset::releaseLater(StoredRows&& rows) {
    // Without the application's event loop there is no later: they go now.
    QCoreApplication* app = QCoreApplication::instance();
    if (rows.isEmpty() || !app || QThread::currentThread() != app->thread()) return;
    auto* holder = new ReleasedRows(std::move(rows));
    holder->setParent(app); // whatever is still held goes with the application
    QCoreApplication::postEvent(holder, new QEvent(QEvent::User), ReleasedRows::kPriority);
}

} // namespace data
