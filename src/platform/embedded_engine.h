// Several copies of the program on one workstation, each opening the suite
// folder's own database with Firebird's embedded engine.
//
// The embedded engine reads firebird.conf from its root folder: the one named
// by the environment variable FIREBIRD, else the installed one. Under the
// installed configuration (ServerMode Super) the first process takes the
// database file for itself and a second one is refused ("Database already
// opened with engine instance, incompatible with current"). Under ServerMode
// SuperClassic processes share the file through Firebird's lock manager. The
// program therefore runs the engine from a root of its own: links to every
// installed Firebird file but firebird.conf, and a firebird.conf that is the
// installed one with ServerMode SuperClassic. A process under the installed
// configuration (isql-fb, for instance) is still refused while a copy runs,
// and the other way round.
#pragma once

#include <QString>

namespace platform {

// Prepares that root in `folder` and points FIREBIRD at it. Must run before
// the client library is loaded; the client keeps the root it found at load.
// Leaves everything alone when FIREBIRD is already set (the administrator's
// own choice) or when no installed Firebird root is known. Answers the root
// now in use by this process, empty when it did nothing.
QString shareEmbeddedEngine(const QString& folder);

// Where the program keeps that root: a folder of the user's runtime
// directory, which only the user can write.
QString embeddedEngineFolder();

} // namespace platform
