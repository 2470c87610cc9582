// A free statement on the connection whose text is set before each use.
#pragma once

#include "data/database.h"

#include <QVariant>

namespace data {

class Query {
  public:
    explicit Query(Database& db) : db_(db) {}

    void setSql(const QString& sql) { sql_ = sql; }
    const QString& sql() const { return sql_; }
    void open();
    void close() {
        result_ = {};
        open_ = false;
    }
    bool active() const { return open_; }
    // The first row's column by name; 0 when it is empty, as the suite reads a missing largest key.
    qint64 asInteger(const QString& column) const;

  private:
    Database& db_;
    QString sql_;
    fb::Result result_;
    bool open_ = false;
};

} // namespace data
