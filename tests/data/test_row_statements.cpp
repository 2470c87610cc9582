// The statements a dataset sends, on three columns made here: their text and
// their parameters, byte for byte as the server receives them.
#include "data/row_statements.h"

#include <QtTest>

namespace st = data::statements;
using data::Field;
using data::FieldType;

namespace {

// Three columns made here: an integer key, a text of size 10 and an amount at scale -2, so
// qint64(100) goes to the server as 100 at scale -2 and shows as "100e-2".
QVector<Field> columns() {
    QVector<Field> fields(3);
    fields[0].name = "CODIGO";
    fields[0].type = FieldType::Integer;
    fields[1].name = "NOME";
    fields[1].type = FieldType::Text;
    fields[1].size = 10;
    fields[2].name = "VALOR";
    fields[2].type = FieldType::Decimal;
    fields[2].scale = -2;
    return fields;
}

// A parameter as text, to compare a whole list in one line.
QString shown(const fb::Value& v) {
    // Text parameters are shown as the hex of their bytes, so trailing blanks and non-ASCII
    // characters are compared exactly; a scaled number shows as its integer, "e" and its scale,
    // for example qint64(-150) at scale -2 as "-150e-2".
    switch (v.kind) {
    case fb::Value::Kind::Null:
        return "null";
    case fb::Value::Kind::Text:
        return "'" + QByteArray::fromStdString(v.text).toHex() + "'";
    case fb::Value::Kind::Scaled:
        return QString("%1e%2").arg(v.number).arg(v.scale);
    default:
        return QString::number(v.number);
    }
}

// An empty list gives an empty string, which is what the rows with no parameters expect.
QString shown(const std::vector<fb::Value>& params) {
    QStringList out;
    for (const fb::Value& v : params)
        out << shown(v);
    return out.join(" ");
}

} // namespace

class TestRowStatements : public QObject {
    Q_OBJECT
  private slots:
    // A row is found by the columns asked for; an empty one by "is null", never by a parameter.
    void whereClauses_data() {
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<bool>("keyOnly");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("params");
        QTest::newRow("every column") << QVariantList{4, QString::fromUtf8("Açaí"), qint64(-150)} << false
                                      << "CODIGO = ? and NOME = ? and VALOR = ?" << "4 '41e761ed' -150e-2";
        // The empty NOME becomes "is null" and adds no parameter, so only two values follow: the
        // key and the amount.
        QTest::newRow("an empty column") << QVariantList{4, QVariant(), qint64(0)} << false
                                         << "CODIGO = ? and NOME is null and VALOR = ?" << "4 0e-2";
        QTest::newRow("trailing blanks kept") << QVariantList{4, "ab  ", QVariant()} << false
                                              << "CODIGO = ? and NOME = ? and VALOR is null" << "4 '61622020'";
        QTest::newRow("by the key") << QVariantList{4, "x", qint64(1)} << true << "CODIGO = ?" << "4";
        // An empty key is found with "is null" and no parameters at all, so the expected list is
        // "".
        QTest::newRow("an empty key") << QVariantList{QVariant(), "x", qint64(1)} << true << "CODIGO is null" << "";
    }
    void whereClauses() {
        QFETCH(QVariantList, values);
        QFETCH(bool, keyOnly);
        QFETCH(QString, sql);
        QFETCH(QString, params);
        std::vector<fb::Value> got;
        // The predicate picks the columns to compare: every column, or only column 0 when keyOnly
        // is set. Each one picked that is not empty appends its parameter to got, in column order.
        const QString where = st::where(
            columns(), QVector<QVariant>(values.begin(), values.end()), [&](int i) { return !keyOnly || i == 0; },
            got);
        QCOMPARE(where, sql);
        QCOMPARE(shown(got), params);
    }

    // An update sets only the columns that changed, before the where clause's parameters.
    void updateSetsOnlyWhatChanged_data() {
        QTest::addColumn<QVariantList>("to");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("params");
        // Each row is compared with from = {4, "a", 100}; here only NOME differs, so only NOME is
        // set.
        QTest::newRow("one column") << QVariantList{4, "b", qint64(100)}
                                    << "update CONTAS set NOME = ? where CODIGO = ?" << "'62' 4";
        QTest::newRow("emptied") << QVariantList{4, "a", QVariant()}
                                 << "update CONTAS set VALOR = ? where CODIGO = ?" << "null 4";
        QTest::newRow("a blank more") << QVariantList{4, "a ", qint64(100)}
                                      << "update CONTAS set NOME = ? where CODIGO = ?" << "'6120' 4";
        // CODIGO goes from 4 to 5 and VALOR from 100 to 101; the where clause still uses the old
        // key 4 taken from from.
        QTest::newRow("two columns") << QVariantList{5, "a", qint64(101)}
                                     << "update CONTAS set CODIGO = ?, VALOR = ? where CODIGO = ?" << "5 101e-2 4";
    }
    void updateSetsOnlyWhatChanged() {
        QFETCH(QVariantList, to);
        QFETCH(QString, sql);
        QFETCH(QString, params);
        const QVector<QVariant> from{4, "a", qint64(100)};
        std::vector<fb::Value> got;
        // The set parameters go into got first and the where clause's after them. The placeholders
        // are positional, so making these calls in the other order would bind the key to NOME.
        const QStringList sets = st::assignments(columns(), from, QVector<QVariant>(to.begin(), to.end()), got);
        const QString where = st::where(columns(), from, [](int i) { return i == 0; }, got);
        QCOMPARE(st::update("CONTAS", sets, where), sql);
        QCOMPARE(shown(got), params);
    }

    void insertAndDelete() {
        // Unlike the where clause, an insert takes one parameter per column, with a null sent as a
        // parameter.
        QCOMPARE(st::insert("CONTAS", columns()), "insert into CONTAS (CODIGO, NOME, VALOR) values (?, ?, ?)");
        QCOMPARE(shown(st::rowParameters(columns(), {7, QVariant(), qint64(1)})), "7 null 1e-2");
        QCOMPARE(st::remove("CONTAS", "CODIGO = ?"), "delete from CONTAS where CODIGO = ?");
    }
};

QTEST_GUILESS_MAIN(TestRowStatements)
#include "test_row_statements.moc"
