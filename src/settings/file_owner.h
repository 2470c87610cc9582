// Whom a file of the suite folder belongs to, on Windows. There the installer
// lets operators write in c:\trivanel (their stamps, the recovery file), so an
// operator can also delete "CaminhoGDS.txt" and write a new one naming a
// library of their own. Writing the file does not change its owner to an
// administrator, so the file, and the library it names, count only when an
// administrator, the system or the installer service owns them.
#pragma once

#include <QString>

#include <stdexcept>

class QFile;

namespace settings {

// What the system says of a file's owner.
struct OwnerFacts {
    QString sid;                // as text, "S-1-5-32-544"; empty when it could not be read
    QString name;               // "DOMÍNIO\nome" as the system names it; may be empty
    bool administrator = false; // an account that belongs to the Administrators group
};

// The owners a file of the suite counts from: SYSTEM, the Administrators
// group, TrustedInstaller, or an account of this computer or its domain that
// is an administrator. Any other owner, or one that could not be read, could
// be an operator.
bool trustedOwner(const OwnerFacts& owner);

// The operator's text for `file` (CaminhoGDS.txt itself when `namedIn` is
// empty, otherwise the library that `namedIn` names) owned by `owner`, who is
// not trusted: the file is ignored, an operator could have placed it, and
// what the administrator does so that it counts.
QString untrustedOwnerMessage(const QString& file, const QString& namedIn, const OwnerFacts& owner);

// A file the program leaves aside, as if it were missing, telling the
// operator why (what(): the text above) and support whom it belongs to.
class IgnoredFile : public std::runtime_error {
  public:
    IgnoredFile(const QString& file, const QString& namedIn, const OwnerFacts& owner)
        : std::runtime_error(untrustedOwnerMessage(file, namedIn, owner).toStdString()), owner_(owner.sid) {}
    // For the box's details: the owner's SID, empty when it could not be read.
    QString ownerSid() const { return owner_; }

  private:
    QString owner_;
};

// What the program uses instead of an ignored client: `ownClient`, the
// client shipped with it, or, when empty, Windows' own search for gds32.dll.
QString ownClientNote(const QString& ownClient);

// The owner's SID for a box's details and standard error (platform::forSupport).
QString ownerForSupport(const QString& sid);

#ifdef _WIN32
// Opens `path` (CaminhoGDS.txt) for reading into `file`, shared with readers
// only, after checking the owner of that open file. Throws IgnoredFile when
// its owner is not trusted, std::runtime_error naming the file when it cannot
// be opened or its owner read.
void openOwnedByAdministrator(QFile& file, const QString& path);

// Opens the library `libraryFile`, named in `namedIn`, and keeps it open for
// the process's life, shared with readers only, so that no one writes,
// renames or deletes it before or after the loader maps it. Throws IgnoredFile
// when its owner is not trusted, std::runtime_error when it cannot be opened.
// A bare name (Windows' own search) is answered as it is.
void keepOwnedByAdministrator(const QString& libraryFile, const QString& namedIn);
#endif

} // namespace settings
