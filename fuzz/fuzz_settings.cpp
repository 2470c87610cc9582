// The settings file reader on any file. It never fails but with its own
// error; every value it keeps fits its place, does not start with a blank,
// and is bytes of the file itself, unchanged.
#include "fuzz_check.h"
#include "platform/codec.h"
#include "settings/shared_settings.h"

#include <QFile>
#include <QTemporaryDir>

using settings::SharedSettings;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static QTemporaryDir dir;
    const QString folder = dir.path() + "/";
    {
        QFile file(folder + "TRIVANEL.INI");
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        if (file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size)) std::abort();
    }
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    SharedSettings s;
    const settings::SettingsLoad load = s.load(folder);
    FUZZ_CHECK(load.fileFound, "the file was written");
    FUZZ_CHECK(!load.error || !load.error->isEmpty(), "an error says what it is");
    for (int i = 0; i < SharedSettings::kLabelCount; ++i) {
        const std::string_view label = SharedSettings::labels()[std::size_t(i)];
        const QString value = s.value(QString::fromLatin1(label.data(), qsizetype(label.size())));
        const qsizetype capacity = i == 94 ? 60 : 30;
        FUZZ_CHECK(value.size() <= capacity, "value too long: " + value);
        FUZZ_CHECK(!value.startsWith(' '), "blanks before a value are removed: " + value);
        const auto stored = platform::toCp1252(value);
        FUZZ_CHECK(stored && bytes.find(*stored) != std::string::npos, "a value not in the file: " + value);
    }
    FUZZ_CHECK(s.centralServer() == s.value("IP DO SERVIDOR CENTRAL.........................:"),
               "the central server is label 1");
    return 0;
}
