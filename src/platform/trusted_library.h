// A shared library of the program's own, loaded only when nobody else could
// have put code into it: a regular file (no link followed) that belongs to
// root or to this user and that neither its group nor others may write.
// The file is opened once and loaded through that open file, so what was
// checked is what runs.
#pragma once

#include <memory>
#include <string>

namespace m640::platform {

class TrustedLibrary {
  public:
    // The library at `path`, or nullptr with the reason in `why`.
    static std::unique_ptr<TrustedLibrary> Open(const std::string& path, std::string* why);
    ~TrustedLibrary();
    TrustedLibrary(const TrustedLibrary&) = delete;
    TrustedLibrary& operator=(const TrustedLibrary&) = delete;

    // The address of an exported symbol, or nullptr.
    void* Symbol(const char* name) const;

  private:
    explicit TrustedLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace m640::platform
