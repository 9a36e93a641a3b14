#include "shared_library.h"

#include <cerrno>
#include <dlfcn.h>
#include <sys/stat.h>

namespace adapter {

namespace {

// dlopen gives only a text; a named file that does not exist, or a bare name
// that no search folder holds, is what "not found" means here.
bool Missing(const std::string& file, const std::string& reason) {
    if (file.find('/') != std::string::npos) {
        struct stat status {};
        return ::stat(file.c_str(), &status) != 0 && errno == ENOENT;
    }
    return reason.find("No such file or directory") != std::string::npos;
}

} // namespace

SharedLibrary::SharedLibrary(const std::string& file)
    : handle_(::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
        const char* reason = ::dlerror();
        failure_ = reason != nullptr ? reason : "unknown failure";
        notFound_ = Missing(file, failure_);
    }
}

SharedLibrary::~SharedLibrary() {
    if (handle_ != nullptr)
        ::dlclose(handle_);
}

void* SharedLibrary::Symbol(const char* name) const {
    return handle_ == nullptr ? nullptr : ::dlsym(handle_, name);
}

} // namespace adapter
