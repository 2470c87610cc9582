// A small table for the data layer's own pieces: ITENS, a number (its key),
// a text of up to 10 characters and an amount in hundredths, on a fresh
// database (embedded, or on the test server), with its columns as a dataset
// would read them.
#pragma once

#include "data/database.h"
#include "data/field.h"
#include "data/table_shape.h"
#include "fbtest.h"

#include <QVector>

namespace tftest {

inline data::Field column(const QString& name, data::FieldType type, int size = 0, int scale = 0) {
    data::Field f;
    f.name = name;
    f.type = type;
    f.size = size;
    f.scale = scale;
    return f;
}

struct ItemTable {
    QString path;     // the database file
    QString location; // where the test's own connections open it: the file, or the file on the test server
    data::Database db;
    QVector<data::Field> fields{column("N", data::FieldType::Integer),
                                column("NOME", data::FieldType::Text, 10),
                                column("VALOR", data::FieldType::Decimal, 0, -2)};

    // A database of its own in `dir`; `rows`: the insert statements of the rows it starts with.
    // `through` ("127.0.0.1/<port>:", a proxy to the test server, say): `db` reaches the database
    // on the test server that way, and the test's own connections directly. Empty: every
    // connection opens the file with the embedded engine.
    ItemTable(const QString& dir, const QString& rows, const QString& through = {})
        : path(freshDatabase(dir, nextName())), location(through.isEmpty() ? path : serverPrefix() + path) {
        db.setParam("DataBase", through + path);
        db.libraryFile = [](const QString&) { return clientLibrary(); };
        exec("create table ITENS (N integer not null primary key, NOME varchar(10), VALOR numeric(15,2));\n" +
             rows);
    }
    // Runs `script` on a connection of its own, as another workstation.
    void exec(const QString& script) const {
        fb::Connection con(client(), params(location));
        runScript(con, script);
    }
    static QString nextName() {
        static int made = 0;
        return QString("itens-%1.fdb").arg(++made);
    }
    // The table as a dataset would hold it: changes find their row by N.
    data::TableShape shape() const {
        data::TableShape shape("ITENS", data::UpdateRule::KeyColumns, {"N"});
        shape.columns = fields;
        return shape;
    }
    // "N|NOME|VALOR" for each row, by number.
    QStringList rows() const { return serverRows(location, "select N, NOME, VALOR from ITENS order by N"); }
};

} // namespace tftest
