// Reading the rows of a cached dataset: one pass from the client library's
// message buffer into the cache's values, and the release of the rows a
// re-read replaces.
#include "dataset.h"

#include "platform/codec.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QEvent>
#include <QThread>
#include <QTime>

#include <limits>
#include <memory>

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

QTime timeOf(uint32_t tenThousandths) {
    return QTime::fromMSecsSinceStartOfDay(int(tenThousandths / 10));
}

// The texts of one column that were read last, by a hash of their bytes:
// the suite's columns repeat their values (account codes, payment means,
// stations), and equal values then share one QString instead of each row
// holding a copy.
class RecentTexts {
  public:
    QString text(std::string_view bytes) {
        uint32_t h = 2166136261u; // FNV-1a
        for (const char c : bytes)
            h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        Slot& slot = slots_[h % kSlots];
        if (slot.used && slot.hash == h && platform::equalsCp1252(bytes, slot.text)) return slot.text;
        slot.text = platform::fromCp1252(bytes);
        slot.hash = h;
        slot.used = true;
        return slot.text;
    }

  private:
    static constexpr uint32_t kSlots = 61;
    struct Slot {
        QString text;
        uint32_t hash = 0;
        bool used = false;
    };
    Slot slots_[kSlots];
};

// Integers as int where they fit (every integer column of the suite),
// decimals as qint64 units of their scale, text as the Windows-1252 bytes
// decoded, an empty column as an invalid QVariant.
inline QVariant valueOf(Decode how, const fb::Column& c, const unsigned char* msg, RecentTexts* texts) {
    if (fb::message::isNull(msg, c)) return {};
    switch (how) {
    case Decode::Integer: {
        const int64_t v = fb::message::integer(msg, c);
        return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()
                   ? QVariant(int(v))
                   : QVariant(qint64(v));
    }
    case Decode::Scaled:
        return QVariant(qint64(fb::message::integer(msg, c)));
    case Decode::Text:
        return QVariant(texts->text(fb::message::text(msg, c)));
    case Decode::Date:
        return QVariant(QDate::fromJulianDay(fb::message::days(msg, c) + kFirebirdDayZero));
    case Decode::Time:
        return QVariant(timeOf(fb::message::timeOfDay(msg, c)));
    case Decode::Timestamp:
        return QVariant(QDateTime(QDate::fromJulianDay(fb::message::days(msg, c) + kFirebirdDayZero),
                                  timeOf(fb::message::timeOfDay(msg, c))));
    case Decode::Double:
        return QVariant(fb::message::real(msg, c));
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
    explicit ReleasedRows(std::function<void()> release) : release_(std::move(release)) {}

  protected:
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User) return QObject::event(e);
        release_ = nullptr;
        delete this;
        return true;
    }

  private:
    std::function<void()> release_; // owns the rows
};

} // namespace

class Dataset::Reader final : public fb::RowReader {
  public:
    Reader(Dataset& dataset, qsizetype expectedRows) : dataset_(dataset) { rows.reserve(expectedRows); }

    void columns(const std::vector<fb::Column>& columns) override {
        columns_ = columns;
        decoding_.clear();
        fields.clear();
        texts_.clear();
        for (const fb::Column& c : columns_) {
            Field f = fieldOf(c);
            const ColumnFormat fmt = dataset_.shape_.formats.value(f.name.toUpper());
            f.displayFormat = fmt.display;
            f.editMask = fmt.editMask;
            fields.push_back(std::move(f));
            decoding_.push_back(decodingOf(c));
            texts_.push_back(decoding_.back() == Decode::Text ? std::make_unique<RecentTexts>() : nullptr);
        }
    }

    void row(const unsigned char* message) override {
        const qsizetype n = qsizetype(columns_.size());
        Row& row = rows.emplace_back();
        row.id = dataset_.store_.takeId();
        row.values = QVector<QVariant>(n);
        QVariant* out = row.values.data();
        for (std::size_t i = 0; i < std::size_t(n); ++i)
            out[i] = valueOf(decoding_[i], columns_[i], message, texts_[i].get());
    }

    QVector<Field> fields;
    QVector<Row> rows;

  private:
    Dataset& dataset_;
    std::vector<fb::Column> columns_;
    std::vector<Decode> decoding_;
    std::vector<std::unique_ptr<RecentTexts>> texts_;
};

QVector<Dataset::Row> Dataset::readRows() {
    Reader reader(*this, store_.size());
    db_.connection().read(sql_.toStdString(), params_, reader);
    shape_.columns = std::move(reader.fields);
    return std::move(reader.rows);
}

void Dataset::releaseLater(QVector<Row>&& rows) {
    // Without the application's event loop there is no later: they go now.
    QCoreApplication* app = QCoreApplication::instance();
    if (rows.isEmpty() || !app || QThread::currentThread() != app->thread()) return;
    auto* holder = new ReleasedRows([held = std::move(rows)] {});
    holder->setParent(app); // whatever is still held goes with the application
    QCoreApplication::postEvent(holder, new QEvent(QEvent::User), ReleasedRows::kPriority);
}

} // namespace data
