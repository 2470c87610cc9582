#include "fb.h"

#include <firebird/Interface.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstring>
#include <mutex>

using namespace Firebird;

namespace fb {

namespace {

using MasterFn = IMaster* (*)();

// The system's loader. `path` is UTF-8; a bare file name uses the system's search.
#ifdef _WIN32
std::wstring toWide(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string toUtf8(const wchar_t* wide, int length) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

void* openLibrary(const std::string& path) {
    const std::wstring wide = toWide(path);
    // A library given by its folder finds the libraries it needs in that folder first.
    const bool inFolder = wide.find_first_of(L"\\/") != std::wstring::npos;
    return LoadLibraryExW(wide.c_str(), nullptr, inFolder ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
}

// The system's reason for the last failure, in Brazilian Portuguese where the
// system has the text in it.
std::string lastLibraryError() {
    const DWORD code = GetLastError();
    wchar_t* text = nullptr;
    const DWORD flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD length = 0;
    for (DWORD language : {DWORD(MAKELANGID(LANG_PORTUGUESE, SUBLANG_PORTUGUESE_BRAZILIAN)), DWORD(0)}) {
        length =
            FormatMessageW(flags, nullptr, code, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        if (length > 0) break;
    }
    std::string why = length > 0 ? toUtf8(text, static_cast<int>(length)) : std::string("erro desconhecido");
    if (text) LocalFree(text);
    while (!why.empty() &&
           (why.back() == '\n' || why.back() == '\r' || why.back() == ' ' || why.back() == '.'))
        why.pop_back();
    return why + " (código " + std::to_string(code) + ")";
}

void* librarySymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void closeLibrary(void* handle) {
    FreeLibrary(static_cast<HMODULE>(handle));
}
#else
void* openLibrary(const std::string& path) {
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

std::string lastLibraryError() {
    // Only the window's thread loads the library.
    const char* why = dlerror(); // NOLINT(concurrency-mt-unsafe)
    return why ? why : "erro desconhecido";
}

void* librarySymbol(void* handle, const char* name) {
    return dlsym(handle, name);
}

void closeLibrary(void* handle) {
    dlclose(handle);
}
#endif

bool isLostConnectionCode(long code) {
    switch (code) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_lost_db_connection:
    case isc_conn_lost:
    case isc_att_shutdown:
    case isc_shutdown:
        return true;
    default:
        return false;
    }
}

ErrorKind kindOf(const std::vector<StatusItem>& status) {
    for (const StatusItem& item : status) {
        if (isLostConnectionCode(item.code)) return ErrorKind::LostConnection;
    }
    for (const StatusItem& item : status) {
        if (item.code == isc_lock_timeout) return ErrorKind::LockTimeout;
    }
    for (const StatusItem& item : status) {
        const long c = item.code;
        if (c == isc_unique_key_violation || c == isc_no_dup) return ErrorKind::UniqueViolation;
        if (c == isc_update_conflict || c == isc_deadlock || c == isc_lock_conflict)
            return ErrorKind::UpdateConflict;
    }
    return ErrorKind::Other;
}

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

Error::Error(const std::string& message, long code, std::string sqlState, ErrorKind kind,
             std::vector<StatusItem> status)
    : std::runtime_error(message), code_(code), sqlState_(std::move(sqlState)), kind_(kind),
      status_(std::move(status)) {}

bool Error::has(long code) const {
    for (const StatusItem& item : status_)
        if (item.code == code) return true;
    return false;
}

Error statusError(const std::string& message, const intptr_t* v, std::size_t length) {
    std::vector<StatusItem> items;
    std::string sqlState;
    const auto current = [&]() -> StatusItem& {
        if (items.empty()) items.emplace_back(); // arguments before any code: keep them all the same
        return items.back();
    };
    // A text argument without its text (a null pointer) reads as empty.
    const auto text = [](intptr_t p) {
        // A status vector holds its texts' addresses as integers.
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
    };
    std::size_t i = 0;
    while (v && i < length && v[i] != isc_arg_end) {
        const intptr_t arg = v[i];
        const std::size_t size = arg == isc_arg_cstring ? 3 : 2;
        if (length - i < size) break; // the vector ends inside this argument
        const intptr_t value = v[i + 1];
        switch (arg) {
        case isc_arg_gds:
            items.push_back({static_cast<long>(value), {}, {}, 0});
            break;
        case isc_arg_sql_state:
            sqlState = text(value);
            break;
        case isc_arg_string:
        case isc_arg_interpreted:
            current().strings.push_back(text(value));
            break;
        case isc_arg_cstring: {
            // A status vector holds its texts' addresses as integers.
            // NOLINTNEXTLINE(performance-no-int-to-ptr)
            const auto* chars = reinterpret_cast<const char*>(v[i + 2]);
            current().strings.push_back(
                chars && value > 0 ? std::string(chars, static_cast<std::size_t>(value)) : std::string());
            break;
        }
        case isc_arg_number:
            current().numbers.push_back(static_cast<long>(value));
            break;
        case isc_arg_unix:
        case isc_arg_win32:
            current().osError = static_cast<long>(value);
            current().osSystem = arg == isc_arg_win32 ? OsErrorSystem::Windows : OsErrorSystem::Unix;
            break;
        default:
            break;
        }
        i += size;
    }
    const long first = items.empty() ? 0 : items.front().code;
    const ErrorKind kind = kindOf(items);
    return Error(message, first, std::move(sqlState), kind, std::move(items));
}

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

// ---- Client ----

std::shared_ptr<Client> Client::load(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<Client>> loaded;
    std::lock_guard lock(mutex);
    if (auto existing = loaded[path].lock()) return existing;
    void* handle = openLibrary(path);
    if (!handle) {
        throw Error(path + ": " + lastLibraryError(), 0, "", ErrorKind::Library, {{0, {path}, {}, 0}});
    }
    auto fn = reinterpret_cast<MasterFn>(librarySymbol(handle, "fb_get_master_interface"));
    if (!fn) {
        closeLibrary(handle);
        throw Error(path + ": no fb_get_master_interface", 0, "", ErrorKind::NotAClientLibrary,
                    {{0, {path}, {}, 0}});
    }
    std::shared_ptr<Client> client(new Client(handle, fn(), path));
    loaded[path] = client;
    return client;
}

Client::Client(void* handle, IMaster* master, std::string path)
    : handle_(handle), master_(master), path_(std::move(path)) {}

Client::~Client() {
    // The library stays loaded: the engine keeps threads of its own that
    // must not lose their code under them.
    (void)handle_;
}

IUtil* Client::util() const {
    return master_->getUtilInterface();
}

// ---- Connection ----

Connection::Connection(std::shared_ptr<Client> client, ConnectParams params)
    : client_(std::move(client)), params_(std::move(params)) {}

Connection::~Connection() {
    close();
}

void Connection::open() {
    if (attachment_) return;
    IMaster* master = client_->master();
    attachment_ = guarded(master, [&](ThrowStatusWrapper* st) {
        IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(st, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(st, isc_dpb_user_name, params_.user.c_str());
        dpb->insertString(st, isc_dpb_password, params_.password.c_str());
        if (!params_.role.empty()) dpb->insertString(st, isc_dpb_sql_role_name, params_.role.c_str());
        dpb->insertInt(st, isc_dpb_sql_dialect, params_.dialect);
#ifdef _WIN32
        // The file name and the other texts here are UTF-8; without this tag the
        // Windows client would read them in the system's ANSI code page.
        dpb->insertTag(st, isc_dpb_utf8_filename);
#endif
        IProvider* prov = master->getDispatcher();
        IAttachment* att = nullptr;
        try {
            att = prov->attachDatabase(st, params_.database.c_str(), dpb->getBufferLength(st),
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
}

void Connection::dropStatements() noexcept {
    for (auto& [sql, prepared] : statements_) {
        if (prepared.output) prepared.output->release();
        prepared.statement->release();
    }
    statements_.clear();
}

void Connection::close() noexcept {
    if (!attachment_) return;
    dropStatements();
    ThrowStatusWrapper st(client_->master()->getStatus());
    try {
        attachment_->detach(&st);
    } catch (const FbException&) {
        // A broken link cannot be detached politely; dropping the handle is all that is left.
        attachment_->release();
    }
    st.dispose();
    attachment_ = nullptr;
}

Connection::Prepared& Connection::prepare(ITransaction* tra, const std::string& sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second;
    Prepared p;
    guarded(client_->master(), [&](ThrowStatusWrapper* st) {
        p.statement = attachment_->prepare(st, tra, 0, sql.c_str(), params_.dialect,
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
    return statements_.emplace(sql, std::move(p)).first->second;
}

Transaction Connection::begin(bool readOnly) {
    open();
    IMaster* master = client_->master();
    try {
        ITransaction* tra = guarded(master, [&](ThrowStatusWrapper* st) {
            IXpbBuilder* tpb = master->getUtilInterface()->getXpbBuilder(st, IXpbBuilder::TPB, nullptr, 0);
            tpb->insertTag(st, isc_tpb_read_committed);
            tpb->insertTag(st, isc_tpb_rec_version);
            tpb->insertTag(st, isc_tpb_wait);
            if (!readOnly && lockTimeout_ > 0) tpb->insertInt(st, isc_tpb_lock_timeout, lockTimeout_);
            tpb->insertTag(st, readOnly ? isc_tpb_read : isc_tpb_write);
            ITransaction* t = nullptr;
            try {
                t = attachment_->startTransaction(st, tpb->getBufferLength(st), tpb->getBuffer(st));
            } catch (...) {
                tpb->dispose();
                throw;
            }
            tpb->dispose();
            return t;
        });
        return Transaction(*this, tra);
    } catch (const Error& e) {
        if (e.kind() == ErrorKind::LostConnection) close();
        throw;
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

Transaction::Transaction(Transaction&& other) noexcept : con_(other.con_), tra_(other.tra_) {
    other.tra_ = nullptr;
}

Transaction::~Transaction() {
    rollback();
}

Result Transaction::query(const std::string& sql, const std::vector<Value>& params) {
    Result result;
    ResultReader reader(con_->client_->master()->getUtilInterface(), result);
    read(sql, params, reader);
    return result;
}

void Transaction::read(const std::string& sql, const std::vector<Value>& params, RowReader& reader) {
    IMaster* master = con_->client_->master();
    try {
        guarded(master, [&](ThrowStatusWrapper* st) {
            const Connection::Prepared& p = con_->prepare(tra_, sql);
            if (!p.output) throw Error("statement returns no rows: " + sql, 0, "", ErrorKind::Other);
            InMessage in;
            buildInput(st, master->getUtilInterface(), p.statement, params, in);
            reader.columns(p.columns);
            std::vector<unsigned char> buf(p.messageLength);
            IResultSet* rs = p.statement->openCursor(st, tra_, in.meta, in.buffer.data(), p.output, 0);
            try {
                while (rs->fetchNext(st, buf.data()) == IStatus::RESULT_OK)
                    reader.row(buf.data());
                rs->close(st);
            } catch (...) {
                rs->release();
                throw;
            }
        });
    } catch (const Error& e) {
        if (e.kind() == ErrorKind::LostConnection) {
            rollback();
            con_->close();
        }
        throw;
    }
}

uint64_t Transaction::execute(const std::string& sql, const std::vector<Value>& params) {
    IMaster* master = con_->client_->master();
    try {
        return guarded(master, [&](ThrowStatusWrapper* st) {
            IStatement* stmt = con_->prepare(tra_, sql).statement;
            InMessage in;
            buildInput(st, master->getUtilInterface(), stmt, params, in);
            stmt->execute(st, tra_, in.meta, in.buffer.data(), nullptr, nullptr);
            return static_cast<uint64_t>(stmt->getAffectedRecords(st));
        });
    } catch (const Error& e) {
        if (e.kind() == ErrorKind::LostConnection) {
            rollback();
            con_->close();
        }
        throw;
    }
}

void Transaction::commit() {
    if (!tra_) return;
    IMaster* master = con_->client_->master();
    try {
        guarded(master, [&](ThrowStatusWrapper* st) { tra_->commit(st); });
        tra_ = nullptr;
    } catch (const Error& e) {
        if (e.kind() == ErrorKind::LostConnection) {
            rollback();
            con_->close();
        }
        throw;
    }
}

void Transaction::rollback() noexcept {
    if (!tra_) return;
    ThrowStatusWrapper st(con_->client_->master()->getStatus());
    try {
        tra_->rollback(&st);
    } catch (const FbException&) {
        // The server is gone or the transaction already ended: only the handle is left to drop.
        tra_->release();
    }
    st.dispose();
    tra_ = nullptr;
}

} // namespace fb
