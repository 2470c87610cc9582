#include "line_reader.h"

#include "platform/messages.h"

#include <algorithm>
#include <stdexcept>

namespace settings {

bool LineReader::next(QByteArray& line) {
    line.clear();
    // One byte beyond `keep_`, so a CR that ends a line of exactly `keep_` bytes
    // can still be told apart from the line's content.
    QByteArray kept;
    qsizetype total = 0;
    bool lastIsCr = false;
    bool any = false;
    char chunk[4096];
    for (;;) {
        const qint64 n = file_.readLine(chunk, sizeof chunk);
        if (n < 0) {
            if (file_.error() != QFileDevice::NoError) {
                throw std::runtime_error(
                    ("Erro ao ler o arquivo " + file_.fileName() + "." +
                     platform::forSupport("\r" + file_.errorString()))
                        .toStdString());
            }
            break;
        }
        if (n == 0) break;
        any = true;
        const bool endsLine = chunk[n - 1] == '\n';
        const qsizetype len = endsLine ? n - 1 : n;
        const qsizetype room = keep_ + 1 - kept.size();
        if (room > 0) kept.append(chunk, std::min(room, len));
        if (len > 0) lastIsCr = chunk[len - 1] == '\r';
        total += len;
        if (endsLine) break;
    }
    if (!any) return false;
    const qsizetype length = lastIsCr ? total - 1 : total;
    line = kept.left(std::min(length, keep_));
    return true;
}

} // namespace settings
