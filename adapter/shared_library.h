#pragma once

#include <string>

namespace adapter {

// A shared library (DLL) loaded at run time, one implementation per platform.
// The library stays loaded as long as this object lives.
class SharedLibrary {
public:
    // A file name without a folder is searched as the system searches
    // libraries (on Windows: the program's folder, then the system folders;
    // the current folder is not searched).
    explicit SharedLibrary(const std::string& file);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    ~SharedLibrary();

    bool Loaded() const { return handle_ != nullptr; }
    // The library was not found at all, as opposed to found but unusable.
    bool NotFound() const { return notFound_; }
    // The system's reason why loading failed.
    const std::string& Failure() const { return failure_; }

    // Address of an exported symbol, nullptr when the library has none.
    void* Symbol(const char* name) const;

private:
    void* handle_ = nullptr;
    bool notFound_ = false;
    std::string failure_;
};

} // namespace adapter
