// The owner of an open file, read from its security descriptor, and whether
// that owner is an administrator of this computer.
#include "file_owner.h"

#include "data/firebird/fb.h"
#include "platform/messages.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <io.h>

#include <vector>

// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <lm.h>
#include <sddl.h>
// clang-format on

namespace settings {

namespace {

QString sidText(PSID sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return {};
    const QString result = QString::fromWCharArray(text);
    LocalFree(text);
    return result;
}

// "DOMÍNIO\nome", and whether the SID is a user's account.
QString accountName(PSID sid, bool& isUser) {
    wchar_t name[256] = {};
    wchar_t domain[256] = {};
    DWORD nameSize = 256;
    DWORD domainSize = 256;
    SID_NAME_USE use = SidTypeUnknown;
    isUser = false;
    if (!LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) return {};
    isUser = use == SidTypeUser;
    const QString account = QString::fromWCharArray(name);
    const QString where = QString::fromWCharArray(domain);
    return where.isEmpty() ? account : where + '\\' + account;
}

// Whether the account belongs, directly or through other groups, to this
// computer's Administrators group, as the system's list of its local groups says.
bool inAdministrators(const QString& account) {
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size)) return false;
    LOCALGROUP_USERS_INFO_0* groups = nullptr;
    DWORD read = 0;
    DWORD total = 0;
    const std::wstring name = account.toStdWString();
    if (NetUserGetLocalGroups(nullptr, name.c_str(), 0, LG_INCLUDE_INDIRECT, reinterpret_cast<LPBYTE*>(&groups),
                              MAX_PREFERRED_LENGTH, &read, &total) != NERR_Success)
        return false;
    bool found = false;
    for (DWORD i = 0; i < read && !found; ++i) {
        BYTE sid[SECURITY_MAX_SID_SIZE];
        DWORD sidSize = sizeof sid;
        wchar_t domain[256];
        DWORD domainSize = 256;
        SID_NAME_USE use;
        if (LookupAccountNameW(nullptr, groups[i].lgrui0_name, sid, &sidSize, domain, &domainSize, &use))
            found = EqualSid(sid, administrators) != 0;
    }
    NetApiBufferFree(groups);
    return found;
}

OwnerFacts ownerOf(HANDLE handle) {
    OwnerFacts facts;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return facts;
    if (owner && IsValidSid(owner)) {
        facts.sid = sidText(owner);
        bool isUser = false;
        facts.name = accountName(owner, isUser);
        facts.administrator = isUser && !facts.name.isEmpty() && inAdministrators(facts.name);
    }
    LocalFree(descriptor);
    return facts;
}

// The system's text for `error`, its inserts naming `file`.
QString systemText(DWORD error, const QString& file) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    const QString words = text ? QString::fromWCharArray(text).trimmed() : QString();
    if (text) LocalFree(text);
    const std::string named = fb::withFileInsert(words.toStdString(), file.toStdString());
    return QString("%1 (código %2)").arg(QString::fromStdString(named)).arg(error);
}

// Opened for reading and for its security descriptor; others may only read
// it while it stays open: no writing, renaming or deleting.
HANDLE openShared(const QString& path) {
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    return CreateFileW(name.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

void openOwnedByAdministrator(QFile& file, const QString& path) {
    HANDLE handle = openShared(path);
    if (handle == INVALID_HANDLE_VALUE) {
        throw std::runtime_error(QString("Não foi possível abrir o arquivo %1.\r%2")
                                     .arg(path, platform::forSupport(systemText(GetLastError(), path)))
                                     .toStdString());
    }
    const OwnerFacts owner = ownerOf(handle);
    if (!trustedOwner(owner)) {
        CloseHandle(handle);
        throw IgnoredFile(path, {}, owner);
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle)) {
        if (fd < 0) CloseHandle(handle);
        else _close(fd);
        throw std::runtime_error(QString("Não foi possível abrir o arquivo %1.").arg(path).toStdString());
    }
}

void keepOwnedByAdministrator(const QString& libraryFile, const QString& namedIn) {
    if (!libraryFile.contains('\\') && !libraryFile.contains('/')) return; // Windows' own search
    HANDLE handle = openShared(libraryFile);
    if (handle == INVALID_HANDLE_VALUE) {
        throw std::runtime_error(
            QString("A biblioteca cliente do banco de dados %1, indicada no arquivo %2, não pode ser aberta.\r%3")
                .arg(libraryFile, namedIn, platform::forSupport(systemText(GetLastError(), libraryFile)))
                .toStdString());
    }
    const OwnerFacts owner = ownerOf(handle);
    if (!trustedOwner(owner)) {
        CloseHandle(handle);
        throw IgnoredFile(libraryFile, namedIn, owner);
    }
    // Left open on purpose: the library stays loaded, and unchanged, for the process's life.
}

} // namespace settings
