// The database user and password the program connects with. The suite's
// programs share one fixed pair; the administrator's file gives a pair of its
// own to each server that needs one (the workstation's own server, whose pair
// the package makes at installation; a central server whose password was
// changed). Only root can change the file; only root and the suite's group
// can read it.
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

// The server of a database location as the program composes it, "server:path"
// with the server as TRIVANEL.INI writes it ("host", "host/port", "[v6 address]/port").
// Empty for a location without one (a file the embedded engine opens).
QString serverOf(const QString& database);

// The pair the file at `path` gives for `server`: after a line "SERVIDOR=" that
// names the server (letter case and surrounding blanks do not count) come one
// "USUARIO=" line and one "SENHA=" line (Windows-1252 bytes as they stand), up
// to the next "SERVIDOR=" line; lines starting with "#" are comments. Nothing
// when there is no file at `path` or it names no such server: that server gets
// the suite's pair. Raises, in Portuguese, when the file is there but others
// could read or change it or it is reached through a link (a pair kept where
// others can read it is not used, and the built-in pair is not used in its
// place either), and when it is ambiguous: a pair before any "SERVIDOR=" line,
// a server named twice, a group without either line.
std::optional<Credentials> administratorCredentials(const QString& path, const QString& server);

} // namespace data
