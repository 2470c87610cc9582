// The journal of the changes that wait (pending_journal.h): what it writes,
// how it reads a journal back, and the lock that tells a live one from one
// its program left behind.
#include "data/pending_journal.h"

#include "data/dataset_report.h"
#include "platform/codec.h"
#include "platform/instance_lock.h"
#include "platform/messages.h"
#include "platform/own_files.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <optional>

namespace data {

namespace {

// Every journal is named with this prefix, a start stamp and the process id, then kSuffix;
// leftBehind finds journals by prefix and suffix, and lockOf swaps kSuffix for kLockSuffix to name
// the lock beside one.
const QString kPrefix = "ALTERACOES EM ESPERA ";
const QString kSuffix = ".txt";
const QString kLockSuffix = ".trava";

// ---- values, exactly, on one line ----
// Empty "-"; integer "i:"; a wide integer or a decimal's units "l:"; text
// "t:" and its Windows-1252 bytes with '%', '|', '=' and control bytes as
// "%XX"; date "d:yyyy-MM-dd"; time "h:hh:mm:ss.zzz"; date and time "s:"; a
// real "r:".

QString encodedBytes(const std::string& bytes) {
    // Each byte is kept as its own Windows-1252 character unless it is a control byte, DEL, or one
    // of '%', '|' and '=', which the line format uses. Those become '%' and two upper-case hex
    // digits, so byte 0x0A gives "%0A" and '|' gives "%7C".
    QString out;
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b == '%' || b == '|' || b == '=' || b == 0x7F)
            out += QString("%%1").arg(b, 2, 16, QChar('0')).toUpper();
        else
            out += platform::fromCp1252(std::string(1, ch));
    }
    return out;
}

// The text is turned back into Windows-1252 bytes, and each '%' must be followed by two hex digits
// that give one byte. A '%' among the last two bytes, as in "ab%0", or digits that do not read as
// hex make the whole text unreadable.
std::optional<std::string> decodedBytes(const QString& text) {
    const auto raw = platform::toCp1252(text);
    if (!raw) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < raw->size(); ++i) {
        if ((*raw)[i] != '%') {
            out += (*raw)[i];
            continue;
        }
        if (i + 2 >= raw->size()) return std::nullopt;
        bool ok = false;
        const int b = QString::fromLatin1(raw->substr(i + 1, 2)).toInt(&ok, 16);
        if (!ok) return std::nullopt;
        out += static_cast<char>(b);
        i += 2;
    }
    return out;
}

// A double takes 17 significant digits so that the number read back is the same double. Any type
// not named here is written as text through its toString().
QString encodedValue(const QVariant& v) {
    if (isEmptyValue(v)) return "-";
    switch (v.typeId()) {
    case QMetaType::Int:
        return "i:" + QString::number(v.toInt());
    case QMetaType::LongLong:
        return "l:" + QString::number(v.toLongLong());
    case QMetaType::QDate:
        return "d:" + v.toDate().toString(Qt::ISODate);
    case QMetaType::QTime:
        return "h:" + v.toTime().toString("hh:mm:ss.zzz");
    case QMetaType::QDateTime:
        return "s:" + v.toDateTime().toString("yyyy-MM-ddThh:mm:ss.zzz");
    case QMetaType::Double:
        return "r:" + QString::number(v.toDouble(), 'g', 17);
    default: {
        const auto bytes = platform::toCp1252(v.toString());
        return "t:" + encodedBytes(bytes.value_or(std::string()));
    }
    }
}

// The first two characters pick the type. A body that does not read back, or an unknown tag,
// answers nullopt, which fails the whole row and so the whole entry rather than yield a wrong
// value.
std::optional<QVariant> decodedValue(const QString& text) {
    if (text == "-") return QVariant();
    const QString tag = text.left(2);
    const QString body = text.mid(2);
    bool ok = true;
    if (tag == "i:") {
        const int n = body.toInt(&ok);
        return ok ? std::optional<QVariant>(n) : std::nullopt;
    }
    if (tag == "l:") {
        const qlonglong n = body.toLongLong(&ok);
        return ok ? std::optional<QVariant>(qint64(n)) : std::nullopt;
    }
    if (tag == "d:") {
        const QDate d = QDate::fromString(body, Qt::ISODate);
        return d.isValid() ? std::optional<QVariant>(d) : std::nullopt;
    }
    if (tag == "h:") {
        const QTime t = QTime::fromString(body, "hh:mm:ss.zzz");
        return t.isValid() ? std::optional<QVariant>(t) : std::nullopt;
    }
    if (tag == "s:") {
        const QDateTime t = QDateTime::fromString(body, "yyyy-MM-ddThh:mm:ss.zzz");
        return t.isValid() ? std::optional<QVariant>(t) : std::nullopt;
    }
    if (tag == "r:") {
        const double d = body.toDouble(&ok);
        return ok ? std::optional<QVariant>(d) : std::nullopt;
    }
    if (tag == "t:") {
        const auto bytes = decodedBytes(body);
        return bytes ? std::optional<QVariant>(platform::fromCp1252(*bytes)) : std::nullopt;
    }
    return std::nullopt;
}

// An empty row gives an empty string. Every value writes at least "-", so decodedRow can take an
// empty string to mean no values at all.
QString encodedRow(const QVector<QVariant>& values) {
    QStringList parts;
    for (const QVariant& v : values)
        parts << encodedValue(v);
    return parts.join('|');
}

std::optional<QVector<QVariant>> decodedRow(const QString& text) {
    QVector<QVariant> values;
    if (text.isEmpty()) return values;
    for (const QString& part : text.split('|')) {
        const auto v = decodedValue(part);
        if (!v) return std::nullopt;
        values << *v;
    }
    return values;
}

QString kindWord(Change::Kind kind) {
    return kind == Change::Insert ? "I" : kind == Change::Update ? "U" : "D";
}

std::optional<Change::Kind> kindOf(const QString& word) {
    if (word == "I") return Change::Insert;
    if (word == "U") return Change::Update;
    if (word == "D") return Change::Delete;
    return std::nullopt;
}

// Columns are written in ascending order so that equal texts always give equal bytes, because
// write() compares the whole text with what it last wrote. Example: {2: "x", 0: "a"} gives
// "0=a|2=x".
QString encodedTexts(const QHash<int, QString>& typed) {
    QStringList parts;
    QList<int> cols = typed.keys();
    std::sort(cols.begin(), cols.end());
    for (const int col : cols)
        parts << QString("%1=%2").arg(col).arg(
            encodedBytes(platform::toCp1252(typed[col]).value_or(std::string())));
    return parts.join('|');
}

// Each part needs an '=' after a whole column number; a part without one, or with bytes that do
// not decode, fails the whole set.
std::optional<QHash<int, QString>> decodedTexts(const QString& text) {
    QHash<int, QString> typed;
    if (text.isEmpty()) return typed;
    for (const QString& part : text.split('|')) {
        const qsizetype eq = part.indexOf('=');
        bool ok = false;
        const int col = QStringView(part).left(eq).toInt(&ok);
        const auto bytes = eq < 0 || !ok ? std::nullopt : decodedBytes(part.mid(eq + 1));
        if (!bytes) return std::nullopt;
        typed[col] = platform::fromCp1252(*bytes);
    }
    return typed;
}

// "#<word> <rest>" lines of one entry, in order.
const QString kEntry = "#alteracao ";
const QString kRead = "#lida ";
const QString kLeft = "#nova ";
const QString kTyped = "#digitado ";

// The head line holds the dataset's name, the kind letter and the position; it is followed by the
// old values, the new values and the typed texts, each on its own line after its word.
QStringList entryLines(const JournalEntry& e) {
    const Change& c = e.change;
    return {kEntry + QString("%1 %2 %3").arg(e.dataset, kindWord(c.kind)).arg(c.position),
            kRead + encodedRow(c.oldValues), kLeft + encodedRow(c.newValues), kTyped + encodedTexts(c.typed)};
}

// The entry whose first line is lines[at], when all four of its lines are whole.
std::optional<JournalEntry> entryAt(const QStringList& lines, qsizetype at) {
    // Fewer than four lines left, as at the end of a file cut off while it was written, or a line
    // out of order yields nothing. The head must split on spaces into exactly three words.
    if (at + 3 >= lines.size() || !lines[at + 1].startsWith(kRead) || !lines[at + 2].startsWith(kLeft) ||
        !lines[at + 3].startsWith(kTyped))
        return std::nullopt;
    const QStringList head = lines[at].mid(kEntry.size()).split(' ');
    const auto kind = head.size() == 3 ? kindOf(head[1]) : std::nullopt;
    bool ok = false;
    const int position = head.value(2).toInt(&ok);
    const auto before = decodedRow(lines[at + 1].mid(kRead.size()));
    const auto after = decodedRow(lines[at + 2].mid(kLeft.size()));
    const auto typed = decodedTexts(lines[at + 3].mid(kTyped.size()));
    if (!kind || !ok || !before || !after || !typed) return std::nullopt;
    // Only the kind, values, typed texts and position come back: the row number is 0 and every
    // other field keeps its default, so the change is Unsent and has no reason.
    JournalEntry e{head[0], Change{*kind, 0, *before, *after, {}}};
    e.change.typed = *typed;
    e.change.position = position;
    return e;
}

QString fileName(const QString& stem) {
    return stem + kSuffix;
}

} // namespace

// The lock beside a journal, held while its program runs.
class PendingJournal::Lock : public platform::InstanceLock {
  public:
    using InstanceLock::InstanceLock;
};

namespace {

QString lockOf(const QString& journalPath) {
    return journalPath.chopped(kSuffix.size()) + kLockSuffix;
}

// Holds the lock of a journal an earlier run left, while its changes are taken: another copy of
// the program starting now leaves it alone. The lock a killed program left is taken over; one the
// system removed with its program is made again.
std::unique_ptr<platform::InstanceLock> holdLeft(const QString& journalPath) {
    using Mode = platform::InstanceLock::Mode;
    auto lock = std::make_unique<platform::InstanceLock>(lockOf(journalPath), Mode::TakeOver);
    if (!lock->held()) lock = std::make_unique<platform::InstanceLock>(lockOf(journalPath), Mode::Create);
    if (!lock->held()) return nullptr;
    return lock;
}

} // namespace

// The stem carries the start time to the second and the process id, so two copies started within
// the same second still write different files. Every change to a dataset's pending list rewrites
// the journal; an error that write() answers is not reported from here.
PendingJournal::PendingJournal(QString folder, QList<Dataset*> datasets)
    : folder_(std::move(folder)), datasets_(std::move(datasets)),
      stem_(kPrefix + QDateTime::currentDateTime().toString("yyyy-MM-dd hh-mm-ss") + " " +
            QString::number(QCoreApplication::applicationPid())) {
    for (Dataset* d : datasets_)
        connect(d, &Dataset::pendingChanged, this, [this] { write(); });
}

PendingJournal::~PendingJournal() = default; // a file left now is for the next start

// Empty while nothing is on disk, because written_ holds the bytes last written and is cleared
// when the file is removed.
QString PendingJournal::path() const {
    return written_.isEmpty() ? QString() : folder_ + fileName(stem_);
}

int PendingJournal::waiting() const {
    return waiting_;
}

QVector<JournalEntry> PendingJournal::collect() const {
    QVector<JournalEntry> entries;
    for (const Dataset* d : datasets_)
        for (const Change& c : d->pending())
            entries.push_back({d->name(), c});
    return entries;
}

Dataset* PendingJournal::dataset(const QString& name) const {
    for (Dataset* d : datasets_)
        if (d->name() == name) return d;
    return nullptr;
}

// No entries give no bytes, which write() takes to mean the file goes. Each block puts the report
// of a change, when its dataset is among those given, above its four journal lines. The text is
// stored in Windows-1252 when all of it fits, and in UTF-8 otherwise.
QByteArray PendingJournal::text(const QList<Dataset*>& datasets, const QVector<JournalEntry>& entries) {
    if (entries.isEmpty()) return {};
    QStringList blocks;
    for (const JournalEntry& e : entries) {
        const Dataset* d = nullptr;
        for (const Dataset* candidate : datasets)
            if (candidate->name() == e.dataset) d = candidate;
        QStringList lines;
        if (d) lines << changeReport(*d, e.change, e.change.reason(d->shape().table));
        lines << entryLines(e);
        blocks << lines.join("\r\n");
    }
    const QString header = "Tabelas Financeiras: alterações que esperam para ser gravadas no servidor.\r\n"
                           "O programa as oferece de novo quando é aberto.\r\n\r\n";
    const QString all = platform::plainMessage(header + blocks.join("\r\n\r\n") + "\r\n");
    const auto single = platform::toCp1252(all);
    return single ? QByteArray::fromStdString(*single) : all.toUtf8();
}

// Report lines between entries are passed over. An entry whose four lines are not whole or do not
// decode is dropped while the others are kept.
QVector<JournalEntry> PendingJournal::entriesOf(const QByteArray& bytes) {
    const QString all = platform::fromCp1252(bytes.toStdString());
    const QStringList lines = all.split("\r\n");
    QVector<JournalEntry> entries;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith(kEntry)) continue;
        if (auto e = entryAt(lines, i)) entries.push_back(*std::move(e));
    }
    return entries;
}

// The count of waiting changes is updated, and announced only when it moved, even when the file
// then cannot be written. Bytes equal to those last written are not written again.
QString PendingJournal::write() {
    const QVector<JournalEntry> entries = collect();
    if (waiting_ != entries.size()) {
        waiting_ = int(entries.size());
        emit waitingChanged(waiting_);
    }
    const QByteArray bytes = text(datasets_, entries);
    if (bytes == written_) return {};
    const QString file = folder_ + fileName(stem_);
    // With no changes left, the file and its lock both go, so this run holds a lock only while its
    // journal exists.
    if (bytes.isEmpty()) {
        QFile::remove(file); // a file of this program's own name, in the operator's own folder
        written_.clear();
        lock_.reset();
        return {};
    }
    // The lock is made before the first write, so another copy's leftBehind() passes over this
    // run's journal.
    if (!lock_) {
        lock_ = std::make_unique<Lock>(folder_ + stem_ + kLockSuffix);
        if (!lock_->held()) {
            lock_.reset();
            return "o arquivo de trava " + folder_ + stem_ + kLockSuffix + " não pôde ser criado";
        }
    }
    // written_ changes only on success, so a failed write is tried again at the next call even
    // with the same bytes.
    QString error = platform::replaceFile(file, bytes, platform::Durability::Synced);
    if (error.isEmpty()) written_ = bytes;
    return error;
}

// Journals are listed by name, hidden and system files too; since names start with the start
// stamp, older runs come first. A journal whose lock another holds is in use and is skipped, as is
// a file that cannot be read or one without a readable entry.
QVector<LeftJournal> PendingJournal::leftBehind(const QString& folder) {
    QVector<LeftJournal> out;
    const QStringList names = QDir(folder).entryList({kPrefix + "*" + kSuffix},
                                                     QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    QStringList shown;
    for (const QString& name : names) {
        if (platform::InstanceLock::heldByAnother(lockOf(folder + name))) continue;
        const auto bytes = platform::readOwnFile(folder + name);
        if (!bytes) continue;
        LeftJournal left{folder + name, {}, entriesOf(*bytes)};
        shown.clear();
        for (const QString& line : platform::fromCp1252(bytes->toStdString()).split("\r\n"))
            // Why it waited then is the server's story (kept in the file); what it holds is the operator's.
            if (!line.startsWith('#') && !line.startsWith("Motivo: ")) shown << line;
        // What remains after dropping journal lines and reasons begins with the header's three
        // lines, which are cut; the rest is joined and trimmed.
        left.report = shown.mid(3).join('\r').trimmed(); // after the header
        if (!left.entries.isEmpty()) out.push_back(left);
    }
    return out;
}

// Answers false with nothing taken when the lock cannot be held, the file cannot be read, or any
// entry names a dataset not here or one being edited.
bool PendingJournal::adopt(const LeftJournal& left) {
    const auto held = holdLeft(left.path);
    if (!held) return false;
    // Read again under the lock: another copy may have taken it meanwhile.
    const auto bytes = platform::readOwnFile(left.path);
    if (!bytes) return false;
    // Every change or none: one this run cannot take leaves the file where it is.
    const QVector<JournalEntry> entries = entriesOf(*bytes);
    for (const JournalEntry& e : entries) {
        const Dataset* d = dataset(e.dataset);
        if (!d || d->editing()) return false;
    }
    for (const JournalEntry& e : entries)
        dataset(e.dataset)->adopt(e.change);
    // Journalled here first: only then does the old file go.
    if (!write().isEmpty()) return false;
    QFile::remove(left.path);
    return true;
}

// The file is removed only when its lock can be held; otherwise it is left for the run that holds
// it.
void PendingJournal::dismiss(const LeftJournal& left) {
    const auto held = holdLeft(left.path);
    if (held) QFile::remove(left.path);
}

} // namespace data
