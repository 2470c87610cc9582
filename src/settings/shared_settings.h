// The suite's shared settings file, "TRIVANEL.INI", as this program reads it.
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace settings {

// What the window layer shows, before it ends the program with exit code 0,
// when the settings file is not in the program's folder.
inline constexpr QStringView kMissingSettingsMessage =
    u"Arquivo TRIVANEL.INI não encontrado. Execute o programa Volmira.exe para criá-lo.";

struct SettingsLoad {
    bool fileFound = false;
    // Why reading stopped early: an I/O error or a background colour that is
    // not an integer. The values read before that line are kept.
    std::optional<QString> error;
};

// The values of the settings file by label, and the program folder. One object
// for the whole run, filled once by load() and read-only afterwards.
//
// Each line of the file holds a 48-character label in positions 1 to 48, a
// separator in position 49 and the value in positions 50 to 109; the rest of a
// line is ignored.
class SharedSettings {
  public:
    static constexpr int kLabelCount = 110;
    static constexpr qsizetype kLabelLength = 48;

    // The labels the suite writes, in the suite's order; each exactly 48
    // characters, dots and colon included.
    static const std::array<std::string_view, kLabelCount>& labels();

    // Reads "TRIVANEL.INI" from `programFolder` (its first 100 characters, with
    // the trailing separator), and only from there. Starts from empty values.
    SettingsLoad load(const QString& programFolder);

    // The text stored for an exact label; empty when the file had no line with
    // it, when the label is not recognised, and for the background colour,
    // which is a number (see backgroundColour()).
    QString value(const QString& label) const;

    // The central database server's address: "IP DO SERVIDOR CENTRAL".
    QString centralServer() const;
    // "COR DE FUNDO DAS TELAS"; 0 until read.
    int32_t backgroundColour() const { return backgroundColour_; }
    QString programFolder() const { return programFolder_; }

  private:
    QString programFolder_;
    std::array<QString, kLabelCount> values_;
    int32_t backgroundColour_ = 0;
};

} // namespace settings
