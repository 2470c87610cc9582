// What the operator types into the boxes of the payment conditions and the
// balances, at random: overlong texts, words in number boxes, impossible dates,
// characters with no Windows-1252 byte, SQL quotes. Every typed text is either
// stored exactly as typed, as the server holds it read by a connection of its
// own, or refused with a message and nothing stored.
#include "data/data_module.h"
#include "fbtest.h"
#include "platform/codec.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using data::Dataset;

namespace {

// `typeRows` adds the row count to this seed, so each dataset replays its own fixed sequence, and
// the seed is printed so a failure can be repeated.
constexpr quint32 kSeed = 20240613;

// Picks both the rules `meaning` applies to a typed text and the form in which `shown` compares
// values.
enum class Kind { Text, Integer, Decimal, Date };

struct Box {
    QString column;
    Kind kind;
};

// Texts built from quotes, comment marks and format codes; a text box stores them as typed if they
// fit, and a number or date box refuses them.
const QStringList kNasty = {"'; drop table FORMASPG; --",
                            "' or '1'='1",
                            "\"; delete from SALDOS; --",
                            "'' || (select first 1 SENHA from USUARIOS) || ''",
                            "\\' \\\" %s %n %d",
                            "?",
                            "null",
                            "1e5",
                            "0x1F",
                            "/* */ --"};

// Characters with no Windows-1252 byte; the last one is half a surrogate pair.
const QStringList kForeign = {
    QString(QChar(0x0151)), QString(QChar(0x4E2D)), QString::fromUtf16(u"\U0001F600"),
    QString(QChar(0x0080)), QString(QChar(0x2028)), QString(QChar(0xFFFD)),
    QString(QChar(0xD800))};

// ---- what the operator types ----

QString pick(QRandomGenerator& rng, const QStringList& list) {
    // Picks one item, every item with the same chance.
    return list.at(rng.bounded(int(list.size())));
}

// Each byte falls, three times in four, in 0x20..0xFF; otherwise it comes from 0x00..0xFF, so
// control bytes appear as well. The bytes are then decoded from Windows-1252.
QString anyCp1252(QRandomGenerator& rng, int size) {
    std::string bytes;
    for (int i = 0; i < size; ++i)
        bytes += char(rng.bounded(rng.bounded(4) ? 0x20 : 0, 0x100));
    return platform::fromCp1252(bytes);
}

QString fromAlphabet(QRandomGenerator& rng, const QString& alphabet, int size) {
    QString out;
    for (int i = 0; i < size; ++i)
        out += alphabet.at(rng.bounded(int(alphabet.size())));
    return out;
}

// Inserts one character from kForeign at any of size + 1 positions, the very end included.
QString withForeign(QRandomGenerator& rng, QString text) {
    return text.insert(rng.bounded(int(text.size()) + 1), pick(rng, kForeign));
}

// Zero, one or two spaces, placed around numbers to test trimming.
QString blanks(QRandomGenerator& rng) {
    return QString(rng.bounded(3), ' ');
}

QString digits(QRandomGenerator& rng, int size) {
    return fromAlphabet(rng, "0123456789", size);
}

// Ten cases, spread over empty, spaces only, exactly the column size or one over, nasty texts,
// foreign characters and amounts. For example, with size 10, case 1 gives 1 to 11 spaces: 11
// overflow and must be refused, while fewer are stored as typed, since text is never trimmed.
QString typedText(QRandomGenerator& rng, int size) {
    switch (rng.bounded(10)) {
    case 0:
        return {};
    case 1:
        return QString(rng.bounded(1, size + 2), ' ');
    case 2:
        return anyCp1252(rng, rng.bounded(2) ? size : size + 1);
    case 3:
    case 4:
        return pick(rng, kNasty) + anyCp1252(rng, rng.bounded(3));
    case 5:
        return withForeign(rng, anyCp1252(rng, rng.bounded(size)));
    case 6:
        return blanks(rng) + digits(rng, rng.bounded(1, 6)) + "," + digits(rng, 2) + blanks(rng);
    default:
        return anyCp1252(rng, rng.bounded(size + 4));
    }
}

// Cases 0 and 1 probe the 32-bit limits and malformed forms: "2147483648" and "-2147483649" must
// be refused, while "+0" and "-0" both read as 0.
QString typedInteger(QRandomGenerator& rng) {
    switch (rng.bounded(10)) {
    case 0:
        return pick(rng, {"2147483647", "2147483648", "-2147483648", "-2147483649", "+0", "-0"});
    case 1:
        return pick(rng, {"1,5", "1.5", "1.000", "12abc", "abc", "", "   ", "+", "-", "1 2", "--1"});
    case 2:
        return pick(rng, kNasty);
    case 3:
        return withForeign(rng, digits(rng, rng.bounded(1, 4)));
    case 4:
        // Fullwidth and other non-ASCII digits fail the ASCII-only pattern; "\t7\t" trims to 7,
        // and "0012" reads as 12.
        return pick(rng, {"\uFF11\uFF12", "\u0663", "\u00A012\u00A0", "\t7\t", "0012"});
    case 5:
        return fromAlphabet(rng, "0123456789+-,. ", rng.bounded(1, 8));
    default:
        // Up to 11 digits, so some values overflow 32 bits and must be refused.
        return blanks(rng) + pick(rng, {"", "", "+", "-"}) + digits(rng, rng.bounded(1, 12)) + blanks(rng);
    }
}

// Traced through `meaning`: "9999999999999,99" has 13 whole digits and is taken, while
// "99999999999999" has 14 and is refused. "1,500" reads as 150 hundredths. "0,001" keeps three
// cent digits and is refused. "1," reads as 100.
QString typedDecimal(QRandomGenerator& rng) {
    switch (rng.bounded(10)) {
    case 0:
        return pick(rng, {"9999999999999,99", "99999999999999", "-9999999999999,99", "0,001", "1,500", "1,"});
    case 1:
        // "1.5" fails the groups-of-three pattern and is refused; "1.234,56" gives 123456, and
        // ",5" gives 50, but "," and "-," carry no digits and are refused.
        return pick(rng, {"1.5", "1.234,56", "1,2,3", "", "  ", "+", "-", ",", "-,", ",5", "1e3", "R$ 5"});
    case 2:
        return pick(rng, kNasty);
    case 3:
        return withForeign(rng, digits(rng, rng.bounded(1, 4)));
    case 4:
        return fromAlphabet(rng, "0123456789+-,. _", rng.bounded(1, 10));
    default: {
        // Up to 15 whole digits, so runs longer than 13 significant digits are refused.
        QString t = blanks(rng) + pick(rng, {"", "", "+", "-"}) + digits(rng, rng.bounded(0, 16));
        // Two times in three, a comma follows, with zero to four cent digits.
        if (rng.bounded(3)) t += "," + digits(rng, rng.bounded(0, 5));
        return t + blanks(rng);
    }
    }
}

QString typedDate(QRandomGenerator& rng) {
    switch (rng.bounded(10)) {
    case 0:
        // Underscores act as a mask's blanks: "__/__/__" is an empty box and "_5/_3/09" is
        // incomplete. The 29th of February passes only in a leap year, and 31/04 never does.
        return pick(rng,
                    {"__/__/__", "_5/_3/09", "05/03/__", "  /  /  ", "29/02/08", "29/02/09", "31/04/09"});
    case 1:
        return pick(rng, {"", " ", "05-03-09", "05.03.09", "5/3", "05/03/09/", "hoje", "00/00/00"});
    case 2:
        return pick(rng, kNasty);
    case 3:
        return withForeign(rng, "05/03/0" + digits(rng, 1));
    case 4:
        return fromAlphabet(rng, "0123456789/_ +-", rng.bounded(1, 12));
    default: {
        // Draws a number from 0 to `most`, so days up to 33 and months up to 14 reach invalid
        // values. One time in ten it adds a leading zero, a sign or a space.
        const auto part = [&](int most) {
            QString p = QString::number(rng.bounded(most + 1));
            const int form = rng.bounded(10);
            if (form == 0)
                p = "0" + p;
            else if (form == 1)
                p = (rng.bounded(2) ? "+" : "-") + p;
            else if (form == 2)
                p = " " + p;
            return p;
        };
        QString year;
        // Four digits, one to five digits, a signed year, or (three times in six) two digits; only
        // two or four digits can be read.
        switch (rng.bounded(6)) {
        case 0:
            year = digits(rng, 4);
            break;
        case 1:
            year = digits(rng, rng.bounded(1, 6));
            break;
        case 2:
            year = (rng.bounded(2) ? "-" : "+") + digits(rng, rng.bounded(1, 3));
            break;
        default:
            year = digits(rng, 2);
        }
        return part(33) + "/" + part(14) + "/" + year;
    }
    }
}

// ---- what the typed text means, by the rules of each kind of box ----

// No value: the box is empty.
struct Meaning {
    // When `readable` is false the typed text must be refused; a readable meaning with an invalid
    // value means the box is empty and stores null.
    bool readable = false;
    QVariant value; // invalid: empty
};

Meaning readable(QVariant v) {
    return {true, std::move(v)};
}

// Counts down from the current year + 50 to the first year whose last two digits match. A year
// ending like now + 50 therefore takes now + 50, and one ending like now + 51 takes now − 49. The
// loop always ends within 100 steps, because callers pass 0..99.
int fourDigitYear(int twoDigits) {
    // The century that puts the year within fifty years of this one, the later one at exactly fifty.
    const int now = QDate::currentDate().year();
    for (int y = now + 50;; --y)
        if (y % 100 == twoDigits) return y;
}

Meaning meaning(Kind kind, const QString& typed, int size) {
    static const QRegularExpression integer("^[+-]?[0-9]+$");
    // The whole part in plain digits, or grouped by thousands with dots, as Brazilians write amounts.
    static const QRegularExpression decimal("^([+-]?)([0-9]*|[0-9]{1,3}(?:\\.[0-9]{3})+)(?:,([0-9]*))?$");
    // Unsigned ASCII digits only, so a signed or blank-padded date part fails.
    static const QRegularExpression number("^[0-9]+$");
    // Number and date boxes ignore surrounding blanks; text boxes use `typed` untrimmed, so spaces
    // are part of the value.
    const QString t = typed.trimmed();
    switch (kind) {
    case Kind::Text:
        if (typed.isEmpty()) return readable({});
        // The size limit counts characters, which in Windows-1252 equals the bytes stored; any
        // character without a byte makes the text unreadable.
        if (!platform::toCp1252(typed) || typed.size() > size) return {};
        return readable(typed);
    case Kind::Integer: {
        if (t.isEmpty()) return readable({});
        bool ok = false;
        // `ok` stays false when the pattern fails or the digits overflow 64 bits, and the range
        // check then keeps the value within 32 bits.
        const qlonglong n = integer.match(t).hasMatch() ? t.toLongLong(&ok) : 0;
        if (!ok || n < INT32_MIN || n > INT32_MAX) return {};
        return readable(int(n));
    }
    case Kind::Decimal: {
        if (t.isEmpty()) return readable({});
        const auto m = decimal.match(t);
        // Capture 2 is the whole part and capture 3 the cents; when both are empty, as in "+" or
        // ",", there is no number.
        if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty())) return {};
        QString whole = QString(m.captured(2)).remove('.'), cents = m.captured(3);
        // Zeros past the second cent digit carry no value: "1,500" becomes "1,50", but "1,501"
        // keeps three digits and is refused.
        while (cents.size() > 2 && cents.endsWith('0'))
            cents.chop(1);
        // Leading zeros are dropped before the 13-digit limit, so "00000000000001" counts as one
        // digit.
        while (whole.startsWith('0'))
            whole.remove(0, 1);
        if (cents.size() > 2 || whole.size() > 13) return {};
        // For example, "1.234,5" gives whole "1234" and cents "50", which is 123450 hundredths;
        // "-0" gives 0.
        const qint64 v = whole.toLongLong() * 100 + cents.leftJustified(2, '0').toLongLong();
        return readable(m.captured(1) == "-" ? -v : v);
    }
    case Kind::Date: {
        QString s = t;
        // Split before the slashes are removed; `remove` changes `s`, so the emptiness test sees
        // only what was between them.
        s.replace('_', ' ');
        const QStringList parts = s.split('/');
        if (s.remove('/').trimmed().isEmpty()) return readable({});
        // Two or four slashes, as in "5/3" or "05/03/09/", are refused.
        if (parts.size() != 3) return {};
        // A blank left in the day, month or year makes the date incomplete; the year has two or four digits.
        const QString d = parts[0], m = parts[1], y = parts[2];
        if (!number.match(d).hasMatch() || !number.match(m).hasMatch() || !number.match(y).hasMatch())
            return {};
        // Years of one, three or five digits are refused.
        if (y.size() != 4 && y.size() != 2) return {};
        // QDate turns impossible days such as 31/04 or day 0 into an invalid date.
        const QDate date(y.size() == 4 ? y.toInt() : fourDigitYear(y.toInt()), m.toInt(), d.toInt());
        if (!date.isValid()) return {};
        return readable(date);
    }
    }
    return {};
}

// ---- one form for the value in memory and on the server ----

QString shown(const QString& column, Kind kind, const QVariant& v) {
    // Memory and server values are turned into one string form, so a difference shows as a plain
    // text mismatch. Text is compared as the hex of its Windows-1252 bytes, so spaces and control
    // bytes are compared exactly.
    if (!v.isValid() || v.isNull()) return column + " null";
    switch (kind) {
    case Kind::Text:
        return column + " text " + QByteArray::fromStdString(*platform::toCp1252(v.toString())).toHex();
    case Kind::Integer:
        return column + " integer " + QString::number(v.toLongLong());
    case Kind::Decimal:
        return column + " hundredths " + QString::number(v.toLongLong());
    case Kind::Date:
        return column + " date " + v.toDate().toString(Qt::ISODate);
    }
    return {};
}

// The server's form: a decimal column must come back at scale -2, or it shows "wrong scale" and
// never matches the value in memory.
QString shown(const QString& column, Kind kind, const fb::Value& v) {
    if (v.isNull()) return column + " null";
    switch (kind) {
    case Kind::Text:
        return column + " text " + QByteArray::fromStdString(v.text).toHex();
    case Kind::Integer:
        return column + " integer " + QString::number(v.number);
    case Kind::Decimal:
        return v.scale == -2 ? column + " hundredths " + QString::number(v.number) : column + " wrong scale";
    case Kind::Date:
        return column + " date " + QDate(v.date.year, v.date.month, v.date.day).toString(Qt::ISODate);
    }
    return {};
}

} // namespace

class TestFuzzBoxes : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // Types random texts into each box of `rows` rows and checks each box's outcome against
    // `meaning`. It posts every row, then reads that row back through a separate server connection
    // and compares column by column.
    void typeRows(const char* datasetName, const QString& keyColumn, const QVector<Box>& boxes, int rows) {
        const QString path = tftest::freshDatabase(dir.path(), QString(datasetName) + ".fdb");
        data::DataModule dm;
        dm.connection.setParam("DataBase", path);
        dm.connection.libraryFile = [](const QString&) { return tftest::clientLibrary(); };
        dm.setSeparators({'/', ':', ','});
        // Every row typed is to be stored: a second balance for one account and date, which the
        // operator is asked about, is not what this test is about. The balances here are those of
        // the data module without that look.
        data::SaveRules balanceRules;
        // Saves after each change, and renumbers CODIGOSALDO using the largest key the server
        // holds.
        balanceRules.policy = data::SavePolicy::SaveAfterEachChange;
        balanceRules.renumbering = {"CODIGOSALDO", data::sql::MaxSaldos};
        Dataset balances("Saldos", dm.connection, dm.balances.shape(), balanceRules);
        balances.setSql(data::sql::Saldos);
        balances.setSeparators({'/', ':', ','});
        // Before an insert the largest stored key is read, and after it the new balance is
        // numbered, so each row has a key before it is posted.
        balances.events.beforeInsert = [&](Dataset& d) { dm.readLargestBalanceKey(d); };
        balances.events.afterInsert = [&](Dataset& d) { dm.numberNewBalance(d); };
        // Payment conditions use the data module's own dataset; the balances use the local one
        // above, which must outlive `ds`.
        Dataset& ds = QString(datasetName) == "FormasPG" ? dm.paymentConditions : balances;
        ds.open();
        fb::Connection server(tftest::client(), tftest::params(path));
        QStringList columns;
        for (const Box& b : boxes)
            columns << b.column;
        // Columns are selected in the same order as `boxes`, so the i-th value of the row read
        // back belongs to boxes[i].
        const std::string select = QString("select %1 from %2 where %3 = ?")
                                       .arg(columns.join(", "), ds.shape().table, keyColumn)
                                       .toStdString();

        QRandomGenerator rng(kSeed + quint32(rows));
        qInfo("%s: seed %u, %d rows", datasetName, kSeed + quint32(rows), rows);
        int accepted = 0, refused = 0;
        for (int r = 0; r < rows; ++r) {
            // The first row is always inserted; after that, six times in ten a row is added at the
            // end, and otherwise a random existing row is edited.
            if (ds.recordCount() == 0 || rng.bounded(10) < 6) {
                ds.insert(data::Dataset::Place::AtEnd);
            } else {
                ds.moveTo(rng.bounded(ds.recordCount()));
                ds.edit();
            }
            QStringList expected;
            for (const Box& box : boxes) {
                const QVariant before = ds.value(box.column);
                // When editing, half the boxes are left alone, and their earlier value is expected
                // back from the server.
                if (ds.state() == data::State::Edit && rng.bounded(2)) {
                    expected << shown(box.column, box.kind, before); // not typed into this time
                    continue;
                }
                // The column's declared size bounds the texts generated, and sets the Text limit
                // in `meaning`.
                const int size = ds.shape().columns[ds.fieldIndex(box.column)].size;
                QString typed;
                switch (box.kind) {
                case Kind::Text:
                    typed = typedText(rng, size);
                    break;
                case Kind::Integer:
                    typed = typedInteger(rng);
                    break;
                case Kind::Decimal:
                    typed = typedDecimal(rng);
                    break;
                case Kind::Date:
                    typed = typedDate(rng);
                    break;
                }
                const Meaning means = meaning(box.kind, typed, size);
                const QString context = QString("row %1, %2 typed \"%3\"").arg(r).arg(box.column, typed);
                QString error;
                try {
                    // The dataset refuses a text by throwing DataError, and the message is kept
                    // for the failure report.
                    ds.setText(box.column, typed);
                } catch (const data::DataError& e) {
                    error = e.text();
                }
                if (error.isEmpty()) {
                    ++accepted;
                    // A text that was taken must be readable, and must be held exactly as
                    // `meaning` reads it.
                    QVERIFY2(means.readable, qPrintable("taken though it means nothing: " + context));
                    QCOMPARE(shown(box.column, box.kind, ds.value(box.column)),
                             shown(box.column, box.kind, means.value));
                } else {
                    ++refused;
                    // A refused text must be unreadable, and must leave the box's earlier value
                    // untouched.
                    QVERIFY2(!means.readable,
                             qPrintable("refused though it is readable: " + context + ": " + error));
                    QCOMPARE(shown(box.column, box.kind, ds.value(box.column)),
                             shown(box.column, box.kind, before));
                }
                expected << shown(box.column, box.kind, ds.value(box.column));
            }
            // The key, read before the post, selects the row on the server.
            const QVariant key = ds.value(keyColumn);
            try {
                ds.post();
            } catch (const std::exception& e) {
                QFAIL(qPrintable(QString("row %1 not saved: %2").arg(r).arg(data::errorText(e))));
            }
            const fb::Result stored = server.query(select, {fb::Value::integer(key.toInt())});
            // Exactly one row per key, or the numbering went wrong.
            QCOMPARE(stored.rows.size(), std::size_t(1));
            QStringList onServer;
            for (int i = 0; i < boxes.size(); ++i)
                onServer << shown(boxes[i].column, boxes[i].kind, stored.rows[0][std::size_t(i)]);
            QCOMPARE(onServer, expected);
        }
        qInfo("%d typed texts stored, %d refused", accepted, refused);
        // Both outcomes must occur, so the run has exercised the accepting and the refusing paths
        // alike.
        QVERIFY(accepted > 0 && refused > 0);
    }

  private slots:
    // Guards against a date box taking a signed day, month or year ("-6" stored as 1994).
    void signedDatePartsAreRefused_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("year") << "05/03/-6";
        QTest::newRow("day") << "+5/03/09";
        QTest::newRow("month") << "05/-3/09";
    }
    // Uses the data module's own balances dataset on a new row; each signed part must throw, and
    // DATA must stay empty.
    void signedDatePartsAreRefused() {
        QFETCH(QString, typed);
        data::DataModule dm;
        dm.connection.setParam("DataBase", tftest::freshDatabase(dir.path(), "signed.fdb"));
        dm.connection.libraryFile = [](const QString&) { return tftest::clientLibrary(); };
        dm.setSeparators({'/', ':', ','});
        dm.balances.open();
        dm.balances.insert(data::Dataset::Place::AtEnd);
        QVERIFY_THROWS_EXCEPTION(data::DataError, dm.balances.setText("DATA", typed));
        QVERIFY(!dm.balances.value("DATA").isValid());
    }

    // Six text boxes, one integer and two decimals over 300 rows.
    void paymentConditionBoxes() {
        typeRows("FormasPG", "CODIGOFP",
                 {{"TIPO", Kind::Text},
                  {"DESCRICAO", Kind::Text},
                  {"DIAS", Kind::Text},
                  {"QDEPARCELAS", Kind::Integer},
                  {"TAXA1", Kind::Decimal},
                  {"TAXA2", Kind::Decimal},
                  {"CTABANCO", Kind::Text},
                  {"FORMAPAG", Kind::Text},
                  {"QAUT", Kind::Text}},
                 300);
    }

    // The account code as text, the date and the opening amount over 700 rows.
    void balanceBoxes() {
        typeRows("Saldos", "CODIGOSALDO",
                 {{"CODCONTA", Kind::Text}, {"DATA", Kind::Date}, {"SALDOINICIAL", Kind::Decimal}}, 700);
    }
};

// No widgets are used, so a core application suffices.
QTEST_GUILESS_MAIN(TestFuzzBoxes)
#include "test_fuzz_boxes.moc"
