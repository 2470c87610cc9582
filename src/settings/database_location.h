// Where the database client library and the database lie: the folder named in
// the suite's "CaminhoGDS.txt" and the central server named in the settings.
#pragma once

#include <QString>

namespace settings {

// The client library folder: the first line of "CaminhoGDS.txt" in
// `suiteFolder` (which ends with a separator), its first 100 characters taken
// as they stand, without the line end. Empty when the file is missing or its
// first line is empty. Throws std::runtime_error naming the file when it
// exists but cannot be opened or read. On Linux the suite folder is shared by
// the operators of a group, so the file is also refused, with a message that
// says what the administrator should change, when it is a symbolic link or when
// anyone but root or this user can write it. On Windows, where operators may
// write in the suite folder, throws IgnoredFile (file_owner.h) when the file's
// owner is neither an administrator, the system nor the installer service.
QString readClientFolder(const QString& suiteFolder);

// On Linux, opens `libraryFile` once and checks that open file; answers the
// name through which the loader loads exactly it ("/proc/self/fd/N": the
// file stays open for the process's life, as the library stays loaded).
// Throws std::runtime_error, in Portuguese, naming the library, the file
// `namedIn` that named it and what to change, when the path is not a full
// path of this computer (a relative or a Windows-style path), when a name on
// its way is missing, or when anyone but root or this user can change the file
// or a folder on its way. A bare library name (the system's search) is
// answered as it is. On Windows `libraryFile` is answered, kept open so that
// no one changes it, after the same owner check as CaminhoGDS.txt's
// (IgnoredFile when it fails).
QString checkClientLibrary(const QString& libraryFile, const QString& namedIn);

// The client library as the suite names it: "gds32.dll" for an empty folder,
// otherwise the folder, a backslash when it lacks one and holds fewer than 100
// characters, then "GDS32.DLL".
QString clientLibraryText(const QString& folder);

// The library file this platform loads for a client library text: the default
// "gds32.dll" is "libfbclient.so.2" from the system's library search; any other
// text is "libfbclient.so.2" in the folder the text names. On Windows the text
// itself: "gds32.dll" from the client in the program's own folder when it
// carries one (windowsClientLibraryFile), else from the system's search; any
// other text is the file it names.
QString clientLibraryFile(const QString& libraryText);

// The subfolder of the program's folder that holds the Firebird client the
// Windows program is shipped with.
inline const QString kBundledClientFolder = QStringLiteral("firebird");

// On Windows, the file loaded for the default "gds32.dll": "gds32.dll" in the
// subfolder above when `programFolder` has it, so that the client shipped with
// the program comes before Windows' own search; otherwise the text as it is.
// A folder named by "CaminhoGDS.txt" never reaches this choice.
QString windowsClientLibraryFile(const QString& libraryText, const QString& programFolder);

// "<server>:C:\trivanel\dados\trivanel.bd", as the client library expects it.
QString serverDatabasePath(const QString& centralServer);

// What the connection opens: with a server part (the text before the first
// colon) the path as it is, for the server to resolve; without one, the path
// part as a file of this computer's suite folder, "c:\trivanel\" (any letter
// case) standing for `suiteFolder` and its backslashes written with the
// separator `suiteFolder` ends with.
QString databaseToOpen(const QString& serverDatabasePath, const QString& suiteFolder);

} // namespace settings
