// Every try at a table's rows, as the server saw it: a trigger of the table
// notes the moment each update or deletion begins on a row, in a
// transaction of its own, so that a try the
// server then refuses (a row another transaction holds) is noted all the same.
// Made on a test's own database, before the connections it watches first use
// the table.
#pragma once

#include "fbtest.h"

#include <QDeadlineTimer>
#include <QList>
#include <QThread>

#include <memory>
#include <thread>

namespace tftest {

class RowTries {
  public:
    // Adds the table TF_TRIES and the trigger on `table` to the database at `location`.
    RowTries(const QString& location, const QString& table) : con_(client(), params(location)) {
        con_.execute("create table TF_TRIES (MS bigint)");
        con_.execute(
            QString("create trigger TF_TRIES_%1 for %1 before update or delete as begin "
                    "in autonomous transaction do insert into TF_TRIES values ("
                    "datediff(millisecond from timestamp '2000-01-01 00:00' to cast('now' as timestamp))); "
                    "end")
                .arg(table)
                .toStdString());
    }

    // The tries noted so far are forgotten.
    void clear() { con_.execute("delete from TF_TRIES"); }
    // The moment of each try since clear(), in milliseconds, in order.
    QList<qint64> moments() {
        QList<qint64> out;
        for (const fb::Row& r : con_.query("select MS from TF_TRIES order by MS").rows)
            out << qint64(r[0].number);
        return out;
    }
    // Waits until at least `count` tries were noted since clear(), up to `ms`.
    bool waitFor(int count, int ms = 30000) {
        for (QDeadlineTimer until(ms);; QThread::msleep(10)) {
            if (int(moments().size()) >= count) return true;
            if (until.hasExpired()) return false;
        }
    }

  private:
    fb::Connection con_;
};

// Another workstation's transaction that holds a row while this one sends:
// it commits on a thread of its own once this one tried the row (what the
// holder itself did is cleared from `tries` first). Join it after the send.
inline std::thread commitOnceTried(RowTries& tries, std::shared_ptr<fb::Transaction> held) {
    tries.clear();
    return std::thread([&tries, held = std::move(held)] {
        tries.waitFor(1);
        held->commit();
    });
}

} // namespace tftest
