// The client layer at work: connections, transactions and statements, the
// input messages built from values and the rows decoded from output messages.
// Loading the library is in client_library.cpp, errors in errors.cpp.
#include "fb.h"
#include "worker.h"

#include <firebird/Interface.h>

#include <cstring>
#include <thread>

using namespace Firebird;

namespace fb {

namespace {

// How long closing a connection waits for its thread to end (detaching takes a
// moment on a live link; a dead one is cut at once).
constexpr std::chrono::milliseconds kWorkerEndBound{2000};

// The entries of a status vector that Firebird made, its end tag included.
// Only for Firebird's own vectors, which always end in the tag.
std::size_t statusLength(const intptr_t* v) {
    if (!v) return 0;
    std::size_t n = 0;
    while (v[n] != isc_arg_end)
        n += v[n] == isc_arg_cstring ? 3 : 2;
    return n + 1;
}

// Turns a Firebird status into our Error: Firebird's own text, and every code
// with the arguments that follow it up to the next code.
Error toError(IUtil* util, IStatus* status) {
    char buffer[2048];
    util->formatStatus(buffer, sizeof buffer, status);
    const intptr_t* v = status->getErrors();
    return statusError(buffer, v, statusLength(v));
}

// Runs `f` with a throwing status wrapper and converts Firebird's exception.
template <typename F> auto guarded(IMaster* master, F&& f) {
    ThrowStatusWrapper status(master->getStatus());
    try {
        if constexpr (std::is_void_v<decltype(f(&status))>) {
            f(&status);
            status.dispose();
        } else {
            auto r = f(&status);
            status.dispose();
            return r;
        }
    } catch (const FbException& e) {
        Error err = toError(master->getUtilInterface(), e.getStatus());
        status.dispose();
        // Made while its status lives, thrown once the status is disposed of.
        // NOLINTNEXTLINE(cert-err09-cpp,cert-err61-cpp,misc-throw-by-value-catch-by-reference)
        throw err;
    } catch (...) {
        status.dispose();
        throw;
    }
}

// Input message laid out from the values themselves; the server converts
// each to the type of the place it goes to.
struct InMessage {
    IMessageMetadata* meta = nullptr;
    std::vector<unsigned char> buffer;
    InMessage() = default;
    InMessage(const InMessage&) = delete; // owns its metadata
    InMessage& operator=(const InMessage&) = delete;
    ~InMessage() {
        if (meta) meta->release();
    }
};

void buildInput(ThrowStatusWrapper* st, IUtil* util, IStatement* stmt, const std::vector<Value>& params,
                InMessage& msg) {
    IMessageMetadata* described = stmt->getInputMetadata(st);
    const unsigned count = described->getCount(st);
    if (count != params.size()) {
        described->release();
        throw Error("statement expects " + std::to_string(count) + " parameters, got " +
                        std::to_string(params.size()),
                    0, "", ErrorKind::Other);
    }
    IMetadataBuilder* builder = described->getBuilder(st);
    described->release();
    for (unsigned i = 0; i < count; ++i) {
        const Value& p = params[i];
        switch (p.kind) {
        case Value::Kind::Null:
            builder->setType(st, i, SQL_VARYING + 1);
            builder->setLength(st, i, 1);
            builder->setCharSet(st, i, 0);
            break;
        case Value::Kind::Integer:
        case Value::Kind::Scaled:
            builder->setType(st, i, SQL_INT64 + 1);
            builder->setLength(st, i, sizeof(int64_t));
            builder->setScale(st, i, p.kind == Value::Kind::Scaled ? p.scale : 0);
            break;
        case Value::Kind::Text:
            builder->setType(st, i, SQL_VARYING + 1);
            builder->setLength(st, i, p.text.empty() ? 1u : static_cast<unsigned>(p.text.size()));
            builder->setCharSet(st, i, 0);
            break;
        case Value::Kind::Date:
            builder->setType(st, i, SQL_TYPE_DATE + 1);
            builder->setLength(st, i, sizeof(ISC_DATE));
            break;
        case Value::Kind::Time:
            builder->setType(st, i, SQL_TYPE_TIME + 1);
            builder->setLength(st, i, sizeof(ISC_TIME));
            break;
        case Value::Kind::Double:
            builder->setType(st, i, SQL_DOUBLE + 1);
            builder->setLength(st, i, sizeof(double));
            break;
        }
    }
    msg.meta = builder->getMetadata(st);
    builder->release();
    msg.buffer.assign(msg.meta->getMessageLength(st), 0);
    unsigned char* buf = msg.buffer.data();
    for (unsigned i = 0; i < count; ++i) {
        const Value& p = params[i];
        auto* nullFlag = reinterpret_cast<short*>(buf + msg.meta->getNullOffset(st, i));
        unsigned char* data = buf + msg.meta->getOffset(st, i);
        *nullFlag = p.isNull() ? -1 : 0;
        switch (p.kind) {
        case Value::Kind::Null:
            break;
        case Value::Kind::Integer:
        case Value::Kind::Scaled:
            std::memcpy(data, &p.number, sizeof(int64_t));
            break;
        case Value::Kind::Text: {
            const auto len = static_cast<uint16_t>(p.text.size());
            std::memcpy(data, &len, sizeof len);
            // A VARCHAR is its length and its bytes, no terminator.
            // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
            std::memcpy(data + sizeof len, p.text.data(), p.text.size());
            break;
        }
        case Value::Kind::Date: {
            ISC_DATE d = util->encodeDate(p.date.year, p.date.month, p.date.day);
            std::memcpy(data, &d, sizeof d);
            break;
        }
        case Value::Kind::Time: {
            ISC_TIME t = util->encodeTime(p.time.hours, p.time.minutes, p.time.seconds, p.time.fractions);
            std::memcpy(data, &t, sizeof t);
            break;
        }
        case Value::Kind::Double:
            std::memcpy(data, &p.real, sizeof(double));
            break;
        }
    }
}

static_assert(message::Text == SQL_TEXT && message::Varying == SQL_VARYING && message::Short == SQL_SHORT &&
              message::Long == SQL_LONG && message::Float == SQL_FLOAT && message::DoubleType == SQL_DOUBLE &&
              message::DFloat == SQL_D_FLOAT && message::Timestamp == SQL_TIMESTAMP &&
              message::DateType == SQL_TYPE_DATE && message::TimeType == SQL_TYPE_TIME &&
              message::Int64 == SQL_INT64 && message::Boolean == SQL_BOOLEAN);

std::vector<Column> describe(ThrowStatusWrapper* st, IMessageMetadata* meta) {
    std::vector<Column> cols;
    const unsigned n = meta->getCount(st);
    cols.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        Column c;
        c.name = meta->getAlias(st, i);
        c.field = meta->getField(st, i);
        c.relation = meta->getRelation(st, i);
        c.nullable = meta->isNullable(st, i);
        c.scale = meta->getScale(st, i);
        c.length = meta->getLength(st, i);
        c.offset = meta->getOffset(st, i);
        c.nullOffset = meta->getNullOffset(st, i);
        c.sqlType = meta->getType(st, i) & ~1u;
        switch (c.sqlType) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
        case SQL_BOOLEAN:
            c.type = c.scale < 0 ? ColumnType::Numeric : ColumnType::Integer;
            break;
        case SQL_TEXT:
            c.type = ColumnType::Text;
            c.fixedLength = true;
            break;
        case SQL_VARYING:
            c.type = ColumnType::Text;
            break;
        case SQL_TYPE_DATE:
            c.type = ColumnType::Date;
            break;
        case SQL_TYPE_TIME:
            c.type = ColumnType::Time;
            break;
        case SQL_TIMESTAMP:
            c.type = ColumnType::Timestamp;
            break;
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            c.type = ColumnType::Double;
            break;
        default:
            c.type = ColumnType::Other;
        }
        cols.push_back(std::move(c));
    }
    return cols;
}

Value decode(IUtil* util, const Column& c, const unsigned char* buf) {
    if (message::isNull(buf, c)) return Value::null();
    switch (c.sqlType) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
        const int64_t v = message::integer(buf, c);
        return c.scale < 0 ? Value::scaled(v, c.scale) : Value::integer(v);
    }
    case SQL_BOOLEAN:
        return Value::integer(message::integer(buf, c));
    case SQL_TEXT:
    case SQL_VARYING:
        return Value::bytes(std::string(message::text(buf, c)));
    case SQL_TYPE_DATE: {
        unsigned y, m, dd;
        util->decodeDate(message::days(buf, c), &y, &m, &dd);
        return Value::ofDate({int(y), int(m), int(dd)});
    }
    case SQL_TYPE_TIME: {
        unsigned h, m, s, f;
        util->decodeTime(message::timeOfDay(buf, c), &h, &m, &s, &f);
        return Value::ofTime({int(h), int(m), int(s), int(f)});
    }
    case SQL_TIMESTAMP: {
        unsigned y, m, dd, h, mi, s, f;
        util->decodeDate(message::days(buf, c), &y, &m, &dd);
        util->decodeTime(message::timeOfDay(buf, c), &h, &mi, &s, &f);
        Value v = Value::ofDate({int(y), int(m), int(dd)});
        v.time = {int(h), int(mi), int(s), int(f)};
        return v;
    }
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        Value r;
        r.kind = Value::Kind::Double;
        r.real = message::real(buf, c);
        return r;
    }
    default:
        throw Error("unsupported column type in result", 0, "", ErrorKind::Other);
    }
}

// Decodes every row into values: the client layer's own result.
class ResultReader : public RowReader {
  public:
    ResultReader(IUtil* util, Result& result) : util_(util), result_(result) {}
    void columns(const std::vector<Column>& columns) override { result_.columns = columns; }
    void row(const unsigned char* message) override {
        Row row;
        row.reserve(result_.columns.size());
        for (const Column& c : result_.columns)
            row.push_back(decode(util_, c, message));
        result_.rows.push_back(std::move(row));
    }

  private:
    IUtil* util_;
    Result& result_;
};

} // namespace

Value Value::integer(int64_t v) {
    Value r;
    r.kind = Kind::Integer;
    r.number = v;
    return r;
}
Value Value::scaled(int64_t v, int s) {
    Value r;
    r.kind = Kind::Scaled;
    r.number = v;
    r.scale = s;
    return r;
}
Value Value::bytes(std::string v) {
    Value r;
    r.kind = Kind::Text;
    r.text = std::move(v);
    return r;
}
Value Value::ofDate(fb::Date v) {
    Value r;
    r.kind = Kind::Date;
    r.date = v;
    return r;
}
Value Value::ofTime(fb::Time v) {
    Value r;
    r.kind = Kind::Time;
    r.time = v;
    return r;
}

// ---- the session of a worker ----

namespace detail {

void Session::attach() {
    if (attachment) return;
    IMaster* master = client->master();
    IAttachment* made = guarded(master, [&](ThrowStatusWrapper* st) {
        IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(st, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(st, isc_dpb_user_name, params.user.c_str());
        dpb->insertString(st, isc_dpb_password, params.password.c_str());
        if (!params.role.empty()) dpb->insertString(st, isc_dpb_sql_role_name, params.role.c_str());
        dpb->insertInt(st, isc_dpb_sql_dialect, params.dialect);
        // A server that does not take the connection in time is given up; a busy
        // connection sends keepalive packets, so a dead peer shows as a failed read.
        dpb->insertInt(st, isc_dpb_connect_timeout, kConnectTimeoutSeconds);
        dpb->insertInt(st, isc_dpb_dummy_packet_interval, kKeepaliveSeconds);
#ifdef _WIN32
        // The file name and the other texts here are UTF-8; without this tag the
        // Windows client would read them in the system's ANSI code page.
        dpb->insertTag(st, isc_dpb_utf8_filename);
#endif
        IProvider* prov = master->getDispatcher();
        IAttachment* att = nullptr;
        try {
            att = prov->attachDatabase(st, params.database.c_str(), dpb->getBufferLength(st),
                                       dpb->getBuffer(st));
        } catch (...) {
            prov->release();
            dpb->dispose();
            throw;
        }
        prov->release();
        dpb->dispose();
        return att;
    });
    std::lock_guard lock(mutex);
    attachment = made;
    everOpen = true;
}

ITransaction* Session::readingTransaction() {
    if (reading) return reading;
    IMaster* master = client->master();
    reading = guarded(master, [&](ThrowStatusWrapper* st) {
        IXpbBuilder* tpb = master->getUtilInterface()->getXpbBuilder(st, IXpbBuilder::TPB, nullptr, 0);
        tpb->insertTag(st, isc_tpb_read_committed);
        tpb->insertTag(st, isc_tpb_rec_version);
        tpb->insertTag(st, isc_tpb_wait);
        tpb->insertTag(st, isc_tpb_read);
        ITransaction* t = nullptr;
        try {
            t = attachment->startTransaction(st, tpb->getBufferLength(st), tpb->getBuffer(st));
        } catch (...) {
            tpb->dispose();
            throw;
        }
        tpb->dispose();
        return t;
    });
    return reading;
}

void Session::detach() noexcept {
    for (auto& [sql, prepared] : statements) {
        if (prepared.output) prepared.output->release();
        prepared.statement->release();
    }
    statements.clear();
    if (reading) {
        ThrowStatusWrapper st(client->master()->getStatus());
        try {
            reading->commit(&st);
        } catch (const FbException&) {
            reading->release(); // gone with a broken link
        }
        st.dispose();
        reading = nullptr;
    }
    IAttachment* att;
    {
        std::lock_guard lock(mutex);
        att = attachment;
        attachment = nullptr;
    }
    if (!att) return;
    ThrowStatusWrapper st(client->master()->getStatus());
    try {
        att->detach(&st);
    } catch (const FbException&) {
        // A broken link cannot be detached politely; dropping the handle is all that is left.
        att->release();
    }
    st.dispose();
}

Prepared& Session::prepare(ITransaction* tra, const std::string& sql) {
    auto it = statements.find(sql);
    if (it != statements.end()) return it->second;
    Prepared p;
    guarded(client->master(), [&](ThrowStatusWrapper* st) {
        p.statement = attachment->prepare(st, tra, 0, sql.c_str(), params.dialect,
                                          IStatement::PREPARE_PREFETCH_METADATA);
        try {
            if (p.statement->getFlags(st) & IStatement::FLAG_HAS_CURSOR) {
                p.output = p.statement->getOutputMetadata(st);
                p.columns = describe(st, p.output);
                p.messageLength = p.output->getMessageLength(st);
            }
        } catch (...) {
            if (p.output) p.output->release();
            p.statement->release();
            throw;
        }
    });
    return statements.emplace(sql, std::move(p)).first->second;
}

} // namespace detail

std::function<void(Wait&)> waitHookHere(); // worker.cpp

// ---- Connection ----

Connection::Connection(std::shared_ptr<Client> client, ConnectParams params)
    : client_(std::move(client)), params_(std::move(params)) {}

Connection::~Connection() {
    close();
}

std::shared_ptr<detail::Worker> Connection::worker() {
    if (!worker_ || worker_->retired()) {
        worker_ = std::make_shared<detail::Worker>(client_, params_);
        worker_->start();
    }
    return worker_;
}

void Connection::run(const std::shared_ptr<detail::Worker>& worker,
                     const std::function<void(detail::Session&)>& work, bool commit) {
    if (detail::callsRefused()) {
        throw Error("the program is ending: nothing more is sent to the server", 0, "", ErrorKind::Stopped);
    }
    if (worker->retired())
        throw Error("the connection to the server was dropped", 0, "", ErrorKind::LostConnection);
    auto call = std::make_shared<detail::Call>(worker, work, commit);
    detail::watch(call);
    worker->post(call);
    if (const auto hook = waitHookHere()) hook(*call);
    call->waitPlainly();
    call->rethrow();
}

bool Connection::isOpen() const {
    if (!worker_ || worker_->retired()) return false;
    std::lock_guard lock(worker_->session().mutex);
    return worker_->session().attachment != nullptr;
}

void Connection::open() {
    if (isOpen()) return;
    run(worker(), [](detail::Session& s) { s.attach(); });
}

void Connection::close() noexcept {
    if (!worker_) return;
    const std::shared_ptr<detail::Worker> w = std::move(worker_);
    worker_.reset();
    if (w->retired()) return;
    bool detached = false;
    try {
        run(w, [](detail::Session& s) { s.detach(); });
        detached = true;
    } catch (const std::exception&) {
        // Not answered in time, or the program is ending: the link is cut instead.
    }
    w->retire(!detached);
    // Its thread detaches the attachment now; a link that is still there lets it in a moment, a dead
    // one is cut. Either way the caller goes on only once it ended, or after a bound.
    w->waitEnded(kWorkerEndBound);
}

Transaction Connection::begin(bool readOnly) {
    // A link made for an earlier action may have died since (a reset, a server restarted): its
    // failure at the first call of this one is tried once more, on a fresh connection.
    const bool wasOpen = isOpen();
    for (int attempt = 0;; ++attempt) {
        try {
            open();
            const std::shared_ptr<detail::Worker> w = worker_;
            if (readOnly) {
                // Once started, the reading transaction costs no call: a dead link shows at the read.
                auto reading = std::make_shared<std::pair<ITransaction*, bool>>(nullptr, false);
                run(w, [reading](detail::Session& s) {
                    reading->second = s.reading != nullptr; // no call now: the link is not tried
                    reading->first = s.readingTransaction();
                });
                return Transaction(*this, w, reading->first, true, wasOpen && reading->second && attempt == 0);
            }
            auto made = std::make_shared<ITransaction*>(nullptr);
            const int lockTimeout = lockTimeout_;
            run(w, [made, readOnly, lockTimeout](detail::Session& s) {
                IMaster* master = s.client->master();
                *made = guarded(master, [&](ThrowStatusWrapper* st) {
                    IXpbBuilder* tpb =
                        master->getUtilInterface()->getXpbBuilder(st, IXpbBuilder::TPB, nullptr, 0);
                    tpb->insertTag(st, isc_tpb_read_committed);
                    tpb->insertTag(st, isc_tpb_rec_version);
                    tpb->insertTag(st, isc_tpb_wait);
                    if (!readOnly && lockTimeout > 0) tpb->insertInt(st, isc_tpb_lock_timeout, lockTimeout);
                    tpb->insertTag(st, readOnly ? isc_tpb_read : isc_tpb_write);
                    ITransaction* t = nullptr;
                    try {
                        t = s.attachment->startTransaction(st, tpb->getBufferLength(st), tpb->getBuffer(st));
                    } catch (...) {
                        tpb->dispose();
                        throw;
                    }
                    tpb->dispose();
                    return t;
                });
            });
            return Transaction(*this, w, *made);
        } catch (const Error& e) {
            if (e.kind() != ErrorKind::LostConnection || !wasOpen || attempt > 0) throw;
        }
    }
}

Result Connection::query(const std::string& sql, const std::vector<Value>& params) {
    Transaction t = begin(true);
    Result r = t.query(sql, params);
    t.commit();
    return r;
}

void Connection::read(const std::string& sql, const std::vector<Value>& params, RowReader& reader) {
    Transaction t = begin(true);
    t.read(sql, params, reader);
    t.commit();
}

uint64_t Connection::execute(const std::string& sql, const std::vector<Value>& params) {
    Transaction t = begin(false);
    uint64_t n = t.execute(sql, params);
    t.commit();
    return n;
}

// ---- Transaction ----

Transaction::Transaction(Connection& con, std::shared_ptr<detail::Worker> worker, ITransaction* tra,
                         bool reading, bool mayBeStale)
    : con_(&con), worker_(std::move(worker)), tra_(tra), reading_(reading), mayBeStale_(mayBeStale) {}

Transaction::Transaction(Transaction&& other) noexcept
    : con_(other.con_), worker_(std::move(other.worker_)), tra_(other.tra_), reading_(other.reading_),
      mayBeStale_(other.mayBeStale_) {
    other.tra_ = nullptr;
}

void Transaction::renew() {
    Transaction fresh = con_->begin(true);
    worker_ = fresh.worker_;
    tra_ = fresh.tra_;
    fresh.tra_ = nullptr;
    mayBeStale_ = false;
}

Transaction::~Transaction() {
    rollback();
}

void Transaction::fail(const Error& e) {
    // The link is gone, and the transaction with it: the server rolls it back.
    if (e.linkFailed()) tra_ = nullptr;
}

Result Transaction::query(const std::string& sql, const std::vector<Value>& params) {
    Result result;
    ResultReader reader(con_->client_->master()->getUtilInterface(), result);
    read(sql, params, reader);
    return result;
}

namespace {

// Rows handed over per call: the worker's thread fetches them into one buffer,
// the caller's thread reads them from it while nothing else touches it.
constexpr std::size_t kRowsPerHandOver = 512;

// One read under way: its cursor lives on the worker's thread, its rows cross
// to the caller's in batches.
struct Fetched {
    IResultSet* cursor = nullptr; // open until the last row was fetched
    std::vector<Column> columns;
    unsigned messageLength = 0;
    std::vector<unsigned char> rows; // messageLength bytes each
};

// Fetches the next batch of rows; closes the cursor after the last one.
void fetchBatch(ThrowStatusWrapper* st, Fetched& out) {
    out.rows.clear();
    std::vector<unsigned char> buf(out.messageLength);
    try {
        for (std::size_t n = 0; n < kRowsPerHandOver; ++n) {
            if (out.cursor->fetchNext(st, buf.data()) != IStatus::RESULT_OK) {
                out.cursor->close(st);
                out.cursor = nullptr;
                return;
            }
            out.rows.insert(out.rows.end(), buf.begin(), buf.end());
        }
    } catch (...) {
        out.cursor->release();
        out.cursor = nullptr;
        throw;
    }
}

} // namespace

void Transaction::read(const std::string& sql, const std::vector<Value>& params, RowReader& reader) {
    auto out = std::make_shared<Fetched>();
    try {
        const auto open = [&] {
            ITransaction* tra = tra_;
            con_->run(worker_, [out, tra, sql, params](detail::Session& s) {
                IMaster* master = s.client->master();
                guarded(master, [&](ThrowStatusWrapper* st) {
                    const detail::Prepared& p = s.prepare(tra, sql);
                    if (!p.output) throw Error("statement returns no rows: " + sql, 0, "", ErrorKind::Other);
                    InMessage in;
                    buildInput(st, master->getUtilInterface(), p.statement, params, in);
                    out->columns = p.columns;
                    out->messageLength = p.messageLength;
                    out->cursor = p.statement->openCursor(st, tra, in.meta, in.buffer.data(), p.output, 0);
                    fetchBatch(st, *out);
                });
            });
        };
        try {
            open();
        } catch (const Error& e) {
            // Nothing reached the reader yet: a read is safely sent again.
            if (!mayBeStale_ || e.kind() != ErrorKind::LostConnection) throw;
            renew();
            open();
        }
        mayBeStale_ = false;
        reader.columns(out->columns);
        for (;;) {
            for (std::size_t at = 0; at < out->rows.size(); at += out->messageLength)
                reader.row(out->rows.data() + at);
            if (!out->cursor) break;
            con_->run(worker_, [out](detail::Session& s) {
                guarded(s.client->master(), [&](ThrowStatusWrapper* st) { fetchBatch(st, *out); });
            });
        }
    } catch (const Error& e) {
        fail(e);
        if (out->cursor) closeCursor(out);
        throw;
    } catch (...) {
        if (out->cursor) closeCursor(out);
        throw;
    }
}

void Transaction::closeCursor(const std::shared_ptr<void>& read) {
    auto out = std::static_pointer_cast<Fetched>(read);
    if (worker_->retired()) return; // gone with its link
    try {
        con_->run(worker_, [out](detail::Session& s) {
            ThrowStatusWrapper st(s.client->master()->getStatus());
            try {
                out->cursor->close(&st);
            } catch (const FbException&) {
                out->cursor->release();
            }
            out->cursor = nullptr;
            st.dispose();
        });
    } catch (const std::exception&) {
        // Not answered: the link was dropped, the cursor with it.
    }
}

uint64_t Transaction::execute(const std::string& sql, const std::vector<Value>& params) {
    uint64_t affected = 0;
    sendCounting(sql, params, &affected);
    return affected;
}

void Transaction::send(const std::string& sql, const std::vector<Value>& params) {
    sendCounting(sql, params, nullptr);
}

void Transaction::sendCounting(const std::string& sql, const std::vector<Value>& params, uint64_t* affected) {
    auto counted = std::make_shared<uint64_t>(0);
    ITransaction* tra = tra_;
    const bool count = affected != nullptr;
    mayBeStale_ = false;
    try {
        con_->run(worker_, [counted, count, tra, sql, params](detail::Session& s) {
            IMaster* master = s.client->master();
            guarded(master, [&](ThrowStatusWrapper* st) {
                IStatement* stmt = s.prepare(tra, sql).statement;
                InMessage in;
                buildInput(st, master->getUtilInterface(), stmt, params, in);
                stmt->execute(st, tra, in.meta, in.buffer.data(), nullptr, nullptr);
                // The count is an information request of its own, answered in a round trip.
                if (count) *counted = static_cast<uint64_t>(stmt->getAffectedRecords(st));
            });
        });
    } catch (const Error& e) {
        fail(e);
        throw;
    }
    if (affected) *affected = *counted;
}

void Transaction::commit() {
    if (reading_) tra_ = nullptr; // the kept reading transaction stays open
    if (!tra_) return;
    ITransaction* tra = tra_;
    try {
        con_->run(
            worker_,
            [tra](detail::Session& s) {
                guarded(s.client->master(), [&](ThrowStatusWrapper* st) { tra->commit(st); });
            },
            true);
        tra_ = nullptr;
    } catch (const Error& e) {
        fail(e);
        throw;
    }
}

void Transaction::rollback() noexcept {
    if (reading_) tra_ = nullptr; // the kept reading transaction stays open
    if (!tra_) return;
    ITransaction* tra = tra_;
    tra_ = nullptr;
    if (worker_->retired()) return; // gone with its link
    try {
        con_->run(worker_, [tra](detail::Session& s) {
            ThrowStatusWrapper st(s.client->master()->getStatus());
            try {
                tra->rollback(&st);
            } catch (const FbException&) {
                // The server is gone or the transaction already ended: only the handle is left to drop.
                tra->release();
            }
            st.dispose();
        });
    } catch (const std::exception&) {
        // Not answered: the link was dropped, and the server rolls the transaction back with it.
    }
}

} // namespace fb
