/*
 * Implements the benchmark's readers of SALDOS. BareFetchLoop attaches to the database on its own
 * in its constructor and prepares its statement on the first read. Each read fetches every row's
 * message into a new copy, which then replaces the held one. SaldosReaders bundles that loop with
 * the data module's dataset, the client layer and a QSqlTableModel over a QIBASE connection named
 * after the path. run sends a Reader to the matching method, and each of those methods throws when
 * the row count differs from the expected one. fillSaldos has the server insert the rows itself in
 * one execute block.
 */
#include "readers.h"

#include <firebird/Interface.h>

#include <QCoreApplication>
#include <QSqlError>

#include <stdexcept>

using namespace Firebird;

namespace bench {

namespace {

// Turns a Firebird exception's status into readable text through the utility interface, bounded by
// the 1024-byte buffer, so that callers only ever see std::runtime_error.
std::runtime_error firebirdError(IMaster* master, const FbException& e) {
    char text[1024];
    master->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
    return std::runtime_error(text);
}

} // namespace

BareFetchLoop::BareFetchLoop(const QString& database, std::string sql)
    : client_(tftest::client()), sql_(std::move(sql)) {
    const fb::ConnectParams p = tftest::params(database);
    IMaster* master = client_->master();
    // ThrowStatusWrapper turns every failed call into an FbException, so the one catch below
    // covers a failure at any step; the status is disposed on both paths.
    ThrowStatusWrapper st(master->getStatus());
    try {
        IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&st, isc_dpb_user_name, p.user.c_str());
        dpb->insertString(&st, isc_dpb_password, p.password.c_str());
        dpb->insertString(&st, isc_dpb_sql_role_name, p.role.c_str()); // as the program connects
        // Dialect 3, the same dialect read passes to prepare.
        dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
        IProvider* provider = master->getDispatcher();
        attachment_ =
            provider->attachDatabase(&st, p.database.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
        provider->release();
        dpb->dispose();
    } catch (const FbException& e) {
        // The message is formatted before the status wrapper is disposed.
        auto error = firebirdError(master, e);
        st.dispose();
        throw error;
    }
    st.dispose();
}

// Releases in reverse order of acquisition (metadata, statement, attachment); failures are
// swallowed because a destructor must not throw.
BareFetchLoop::~BareFetchLoop() {
    ThrowStatusWrapper st(client_->master()->getStatus());
    try {
        if (output_) output_->release();
        if (statement_) statement_->free(&st);
        if (attachment_) attachment_->detach(&st);
    } catch (const FbException&) {
    }
    st.dispose();
}

// Each read starts a read-only, read-committed transaction and appends each fetched message to a
// local vector; copy_ is replaced only after the commit, so a failed read keeps the previous copy.
// For example, 1000 rows of a 40-byte message leave 40000 bytes in copy_.
std::size_t BareFetchLoop::read() {
    IMaster* master = client_->master();
    ThrowStatusWrapper st(master->getStatus());
    std::size_t rows = 0;
    std::vector<unsigned char> copy;
    try {
        if (!statement_) {
            // Prepared by the first read, as any reader's first read prepares its statement.
            ITransaction* tra = attachment_->startTransaction(&st, 0, nullptr);
            statement_ =
                attachment_->prepare(&st, tra, 0, sql_.c_str(), 3, IStatement::PREPARE_PREFETCH_METADATA);
            tra->commit(&st);
            output_ = statement_->getOutputMetadata(&st);
            // Sized to the output message so that one fetch fills exactly one row.
            buffer_.resize(output_->getMessageLength(&st));
        }
        IXpbBuilder* tpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0);
        tpb->insertTag(&st, isc_tpb_read_committed);
        tpb->insertTag(&st, isc_tpb_rec_version);
        tpb->insertTag(&st, isc_tpb_wait);
        tpb->insertTag(&st, isc_tpb_read);
        ITransaction* tra =
            attachment_->startTransaction(&st, tpb->getBufferLength(&st), tpb->getBuffer(&st));
        tpb->dispose();
        // No input message; output_ as the output format, so rows land in buffer_ laid out as it
        // describes.
        IResultSet* rs = statement_->openCursor(&st, tra, nullptr, nullptr, output_, 0);
        const std::size_t length = buffer_.size();
        // Any result other than RESULT_OK, such as no more data, ends the loop; errors throw
        // instead.
        while (rs->fetchNext(&st, buffer_.data()) == IStatus::RESULT_OK) {
            copy.insert(copy.end(), buffer_.data(), buffer_.data() + length);
            ++rows;
        }
        rs->close(&st);
        tra->commit(&st);
    } catch (const FbException& e) {
        auto error = firebirdError(master, e);
        st.dispose();
        throw error;
    }
    st.dispose();
    copy_ = std::move(copy);
    return rows;
}

// The trailing empty string is reached only for a value outside the enumerators.
const char* readerKey(Reader r) {
    switch (r) {
    case Reader::Floor:
        return "floor";
    case Reader::Client:
        return "client";
    case Reader::Open:
        return "open";
    case Reader::Refresh:
        return "refresh";
    case Reader::Model:
        return "model";
    }
    return "";
}

// Members are built in declaration order, so bare_ attaches before the Qt connection is opened
// here.
SaldosReaders::SaldosReaders(const QString& path, int rows)
    : rows_(rows), connectionName_("qibase-" + path), bare_(path, data::sql::Saldos.toStdString()) {
    configure(dm_, path);
    QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", connectionName_);
    db.setDatabaseName(path);
    db.setUserName("sysdba");
    db.setPassword("quartzvel");
    // A failed open throws with the driver's own text.
    if (!db.open()) throw std::runtime_error(db.lastError().text().toStdString());
    model_ = std::make_unique<QSqlTableModel>(nullptr, db);
    model_->setEditStrategy(QSqlTableModel::OnManualSubmit);
    model_->setTable("SALDOS");
}

SaldosReaders::~SaldosReaders() {
    // The model goes first: removeDatabase expects nothing still using the connection.
    model_.reset();
    QSqlDatabase::database(connectionName_, false).close();
    QSqlDatabase::removeDatabase(connectionName_);
}

void SaldosReaders::floor() {
    if (bare_.read() != std::size_t(rows_)) throw std::runtime_error("bare fetch loop: wrong row count");
}

void SaldosReaders::client() {
    // Freed on return, as the dataset's open() used to free it.
    const fb::Result r = dm_.connection.connection().query(data::sql::Saldos.toStdString());
    if (r.rows.size() != std::size_t(rows_)) throw std::runtime_error("client layer: wrong row count");
}

void SaldosReaders::open() {
    dm_.balances.open();
    if (dm_.balances.recordCount() != rows_) throw std::runtime_error("dataset: wrong row count");
}

void SaldosReaders::refresh() {
    dm_.balances.refresh();
    if (dm_.balances.recordCount() != rows_) throw std::runtime_error("dataset: wrong row count");
}

void SaldosReaders::afterRefresh() {
    // Dispatches the events already posted, without waiting for new ones.
    QCoreApplication::sendPostedEvents();
}

void SaldosReaders::releaseHeld() {
    bare_.release();
    // After clear, the constructor's setup is repeated, so the next model() selects SALDOS the
    // same way.
    model_->clear();
    model_->setEditStrategy(QSqlTableModel::OnManualSubmit);
    model_->setTable("SALDOS");
}

void SaldosReaders::connect() {
    dm_.connection.connection().open();
}

void SaldosReaders::closeDataset() {
    dm_.balances.close();
}

void SaldosReaders::model() {
    // select reads only a first batch; fetching until canFetchMore is false makes rowCount count
    // every row.
    if (!model_->select()) throw std::runtime_error(model_->lastError().text().toStdString());
    while (model_->canFetchMore())
        model_->fetchMore();
    if (model_->rowCount() != rows_) throw std::runtime_error("QSqlTableModel: wrong row count");
}

void SaldosReaders::run(Reader r) {
    switch (r) {
    case Reader::Floor:
        return floor();
    case Reader::Client:
        return client();
    case Reader::Open:
        return open();
    case Reader::Refresh:
        return refresh();
    case Reader::Model:
        return model();
    }
}

void fillSaldos(const QString& path, int rows) {
    // Row i gets account mod(i,9)+1 (i = 10 gives 2), a date mod(i,3650) days after the start
    // date, and balance i*1.25 (i = 4 gives 5.00).
    execute(path, QString("execute block as declare i int = 1; begin while (i <= %1) do begin "
                          "insert into SALDOS (CODIGOSALDO, CODCONTA, DATA, SALDOINICIAL) values (:i, "
                          "mod(:i, 9) + 1, dateadd(mod(:i, 3650) day to date '2015-01-01'), :i * 1.25); "
                          "i = i + 1; end end")
                      .arg(rows));
}

} // namespace bench
