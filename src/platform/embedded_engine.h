// Several copies of the program on one workstation, each opening the suite
// folder's own database with Firebird's embedded engine.
//
// The embedded engine reads firebird.conf from its root folder: the one named
// by the environment variable FIREBIRD, else the installed one. Under the
// installed configuration (ServerMode Super) the first process takes the
// database file for itself and a second one is refused ("Database already
// opened with engine instance, incompatible with current"). Under ServerMode
// SuperClassic processes share the file through Firebird's lock manager,
// whose files lie in the folder named by FIREBIRD_LOCK (else /tmp/firebird,
// which Firebird gives to its group "firebird", or, without that group, to the
// first user alone). The program therefore runs the engine from a root of its
// own: links to every installed Firebird file but firebird.conf, and a
// firebird.conf that is the installed one with ServerMode SuperClassic; and it
// keeps the lock files beside the database, in the suite folder's
// "firebird-lock", shared by the suite's group. Every process that opens the
// database this way must use that same lock folder: two lock managers on one
// file would each think they own it. A process under the installed
// configuration (isql-fb, for instance) is refused while a copy runs, and the
// other way round.
#pragma once

#include <QString>

namespace platform {

// Prepares that root in `folder` and points FIREBIRD at it, and FIREBIRD_LOCK
// at `lockFolder` unless already set; a lock folder inside `folder` is made
// for the user alone and the engine then runs ServerMode Super. Must run before the client library is
// loaded; the client keeps the root it found at load. Leaves everything alone
// when FIREBIRD is already set (the administrator's own choice), when no
// installed Firebird root is known, when `folder` is empty or not the user's
// own (a folder it makes or finds must belong to the user, be no link and let
// nobody else in), or when the lock folder cannot be made or used: the engine
// then runs the installed way, alone on the database. Answers the root now in
// use by this process, empty when it did nothing (standard error says why
// when a folder was refused).
QString shareEmbeddedEngine(const QString& folder, const QString& lockFolder);

// The two steps of shareEmbeddedEngine. The first makes and fills the root
// and the lock folder and answers what it made (an empty folder when it did
// nothing); the second points the engine at it only when the root is still
// that very folder and still the user's alone, and answers the root now in
// use. Between the two, nothing the process relies on is read from the root.
struct EngineRoot {
    QString folder;     // empty: nothing was prepared
    QString lockFolder; // empty: FIREBIRD_LOCK was already set
    quint64 device = 0, inode = 0;
};
EngineRoot prepareEngineRoot(const QString& folder, const QString& lockFolder);
QString useEngineRoot(const EngineRoot& root);

// Where the program keeps that root: "firebird" in the operator's own data
// folder (ownDataFolder(), made with access for the operator alone).
// Empty, with the reason on standard error, when that folder is not the
// user's alone: there is no other place to fall back to.
QString embeddedEngineFolder();

// The lock folder of the database in `suiteFolder` (which ends with a separator).
QString embeddedLockFolder(const QString& suiteFolder);

// The lock folder this program's engine uses for `suiteFolder`: the one above
// while nobody but this user can write the suite folder; otherwise "lock"
// inside `engineFolder` (the user's alone). Another user can then neither
// plant links at the lock and trace files' names nor map and scribble the lock
// tables; and since another user's engine would keep its own lock tables,
// an engine with a private lock folder takes the database for itself
// (shareEmbeddedEngine: ServerMode Super) rather than share it unsafely. A
// shared suite folder's database is meant to be reached through a server.
QString programLockFolder(const QString& suiteFolder, const QString& engineFolder);

// Why `path` is not a folder of the effective user's alone (no link, owner,
// no access for group or others); empty when it is.
QString notOwnPrivateFolder(const QString& path);

} // namespace platform
