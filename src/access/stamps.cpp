#include "stamps.h"

#include "platform/codec.h"
#include "platform/own_files.h"

#include <stdexcept>

namespace operator_access {

namespace {

constexpr qsizetype kNameCapacity = 60;

QString twoDigits(int v) {
    return QString::number(v).rightJustified(2, '0');
}

QString dateLine(const QDate& d, QChar sep) {
    const int year = (d.year() % 100 + 100) % 100;
    return twoDigits(d.day()) + sep + twoDigits(d.month()) + sep + twoDigits(year);
}

QString timeLine(const QTime& t, QChar sep) {
    return twoDigits(t.hour()) + sep + twoDigits(t.minute()) + sep + twoDigits(t.second());
}

std::string encoded(const QString& text, const QString& path) {
    auto bytes = platform::toCp1252(text);
    if (!bytes) {
        throw std::runtime_error(("Não foi possível gravar o arquivo " + path +
                                  ": o texto contém um caractere fora do Windows-1252")
                                     .toStdString());
    }
    return *bytes;
}

// Replaces the file at `path` with `lines`, each followed by CR LF. The suite
// folder is shared: the name may hold a link or a hard link planted by another
// operator, so a new file takes its place instead of being written through it.
void writeStamp(const QString& path, const std::string& lines) {
    const QString error = platform::replaceFile(path, QByteArray(lines.data(), qsizetype(lines.size())));
    if (!error.isEmpty())
        throw std::runtime_error(("Não foi possível gravar o arquivo " + path + ".\r" + error).toStdString());
}

std::string clockLines(const QDateTime& now, platform::Separators separators, const QString& path) {
    return encoded(dateLine(now.date(), separators.date) + "\r\n" + timeLine(now.time(), separators.time) +
                       "\r\n",
                   path);
}

} // namespace

void writeActivityStamp(const QString& suiteFolder, const QDateTime& now, platform::Separators separators) {
    const QString path = suiteFolder + "ULTATIV.DWX";
    writeStamp(path, clockLines(now, separators, path));
}

void writeLogonStamp(const QString& suiteFolder, const std::string& transformedName, const QString& loginName,
                     const QDateTime& now, platform::Separators separators) {
    const QString path = suiteFolder + "LOGON.DWX";
    std::string lines = transformedName.substr(0, kNameCapacity) + "\r\n";
    lines += encoded(loginName.left(kNameCapacity), path) + "\r\n";
    lines += clockLines(now, separators, path);
    writeStamp(path, lines);
}

} // namespace operator_access
