// The loaded client library, shared by every connection of the process.
// Loading it is in client_library.cpp.
#pragma once

#include <memory>
#include <string>

namespace Firebird {
class IMaster;
class IUtil;
} // namespace Firebird

namespace fb {

// The loaded client library. One per path for the whole process.
class Client {
  public:
    // Loads the library at `path` (a bare file name uses the system's search).
    // Throws Error{Library} when it cannot be loaded and Error{NotAClientLibrary}
    // when it is not a Firebird client; either carries the path as its argument.
    static std::shared_ptr<Client> load(const std::string& path);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    Firebird::IMaster* master() const { return master_; }
    Firebird::IUtil* util() const;
    const std::string& path() const { return path_; }

  private:
    Client(void* handle, Firebird::IMaster* master, std::string path);
    void* handle_;
    Firebird::IMaster* master_;
    std::string path_;
};

} // namespace fb
