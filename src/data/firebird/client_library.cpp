// Loading the client library: the system's loader on each platform, and the
// one Client per library path that every connection of the process shares.
#include "fb.h"

#include <firebird/Interface.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <map>
#include <mutex>
#include <string_view>

using namespace Firebird;

namespace fb {

namespace {

using MasterFn = IMaster* (*)();

// The system's loader. `path` is UTF-8; a bare file name uses the system's search.
#ifdef _WIN32
std::wstring toWide(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string toUtf8(const wchar_t* wide, int length) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

// The library openLibrary() tried last, which the system's reason for a
// failure names (Client::load holds its lock over both calls).
std::string& triedLibrary() {
    static std::string path;
    return path;
}

void* openLibrary(const std::string& path) {
    triedLibrary() = path;
    const std::wstring wide = toWide(path);
    // A library given by its folder finds the libraries it needs in that folder first.
    const bool inFolder = wide.find_first_of(L"\\/") != std::wstring::npos;
    return LoadLibraryExW(wide.c_str(), nullptr, inFolder ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
}

// The system's reason for the last failure, in Brazilian Portuguese where the
// system has the text in it, naming the library where the text has a place for it.
std::string lastLibraryError() {
    const DWORD code = GetLastError();
    wchar_t* text = nullptr;
    const DWORD flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD length = 0;
    for (DWORD language : {DWORD(MAKELANGID(LANG_PORTUGUESE, SUBLANG_PORTUGUESE_BRAZILIAN)), DWORD(0)}) {
        length =
            FormatMessageW(flags, nullptr, code, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        if (length > 0) break;
    }
    std::string why = length > 0 ? withFileInsert(toUtf8(text, static_cast<int>(length)), triedLibrary())
                                 : std::string("erro desconhecido");
    if (text) LocalFree(text);
    while (!why.empty() &&
           (why.back() == '\n' || why.back() == '\r' || why.back() == ' ' || why.back() == '.'))
        why.pop_back();
    return why + " (código " + std::to_string(code) + ")";
}

void* librarySymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void closeLibrary(void* handle) {
    FreeLibrary(static_cast<HMODULE>(handle));
}

std::string shownName(const std::string& path) {
    return path;
}
#else
void* openLibrary(const std::string& path) {
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

std::string lastLibraryError() {
    // Only the window's thread loads the library.
    const char* why = dlerror(); // NOLINT(concurrency-mt-unsafe)
    return why ? why : "erro desconhecido";
}

void* librarySymbol(void* handle, const char* name) {
    return dlsym(handle, name);
}

void closeLibrary(void* handle) {
    dlclose(handle);
}

// A library loaded through a descriptor the program opened and checked is
// named for the operator by the file that descriptor holds.
std::string shownName(const std::string& path) {
    constexpr std::string_view kDescriptors = "/proc/self/fd/";
    if (!path.starts_with(kDescriptors)) return path;
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0) return path;
    target.resize(static_cast<std::size_t>(n));
    return target;
}
#endif

} // namespace

std::shared_ptr<Client> Client::load(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<Client>> loaded;
    std::lock_guard lock(mutex);
    if (auto existing = loaded[path].lock()) return existing;
    void* handle = openLibrary(path);
    const std::string shown = shownName(path);
    if (!handle) {
        std::string why = lastLibraryError();
        for (std::size_t at = why.find(path); at != std::string::npos && shown != path;
             at = why.find(path, at))
            why.replace(at, path.size(), shown);
        throw ClientError::libraryNotLoaded(shown, why);
    }
    auto fn = reinterpret_cast<MasterFn>(librarySymbol(handle, "fb_get_master_interface"));
    if (!fn) {
        closeLibrary(handle);
        throw ClientError::notAClientLibrary(shown);
    }
    std::shared_ptr<Client> client(new Client(handle, fn(), path));
    loaded[path] = client;
    return client;
}

Client::Client(void* handle, IMaster* master, std::string path)
    : handle_(handle), master_(master), path_(std::move(path)) {}

Client::~Client() {
    // The library stays loaded: the engine keeps threads of its own that
    // must not lose their code under them.
    (void)handle_;
}

IUtil* Client::util() const {
    return master_->getUtilInterface();
}

} // namespace fb
