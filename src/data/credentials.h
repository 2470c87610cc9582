// The database user and password the program connects with. The suite's
// programs share one fixed pair; a pharmacy that changed its server's password
// gives its own pair to this program in a file only root can change and only
// root and the suite's group can read.
#pragma once

#include <QString>

#include <optional>
#include <string>

namespace data {

struct Credentials {
    std::string user;
    std::string password;
};

// The administrator's file: /etc/trivanel/banco.conf, or the file named by
// TRIVANEL_BANCO. Empty on Windows, where there is none.
QString administratorCredentialsFile();

// The pair in `path`, one "USUARIO=" line and one "SENHA=" line (Windows-1252
// bytes as they stand). Nothing when there is no file at `path`. Raises, in
// Portuguese, when the file is there but others could read or change it, is
// reached through a link, or lacks either line: a pair kept where others can
// read it is not used, and the built-in pair is not used in its place either.
std::optional<Credentials> administratorCredentials(const QString& path);

} // namespace data
