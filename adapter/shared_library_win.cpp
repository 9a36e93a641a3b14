/*
 * Loads a library by its UTF-8 name and keeps the module handle until the destructor frees it. The
 * constructor does the work that can fail: it ends either with a handle or with failure_ holding
 * the system's text, and notFound_ set for the three codes that mean a missing file or folder.
 * Symbol and the destructor then only need to test handle_ for null.
 */
#include "shared_library.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace adapter {

namespace {

std::wstring Wide(const std::string& text) {
    // The first call has no buffer and only measures; the second converts into a string of exactly
    // that size. An empty text measures 0 and skips the second call.
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                              size);
    return result;
}

// The system's text for an error, in UTF-8 like every operator's text.
std::string SystemMessage(DWORD error) {
    wchar_t* message = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text;
    if (length > 0 && message != nullptr) {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(length),
                                               nullptr, 0, nullptr, nullptr);
        text.resize(static_cast<std::size_t>(size > 0 ? size : 0));
        if (size > 0)
            ::WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(length), text.data(), size,
                                  nullptr, nullptr);
    } else {
        text = "error " + std::to_string(error);
    }
    ::LocalFree(message);
    // System messages usually end in a line break: "Not found.\r\n" is cut back to "Not found.".
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

SharedLibrary::SharedLibrary(const std::string& file) {
    // A bare name such as "x.dll" is looked for in the default search folders, while "lib/x.dll"
    // holds a separator and goes to the loader without flags.
    const bool bareName = file.find_first_of("/\\:") == std::string::npos;
    // A missing library must not raise the system's own error dialog.
    DWORD previousMode = 0;
    ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    const HMODULE module = ::LoadLibraryExW(Wide(file).c_str(), nullptr,
                                            bareName ? LOAD_LIBRARY_SEARCH_DEFAULT_DIRS : 0);
    // Read before the error mode is restored, as that call could replace the thread's last error.
    const DWORD error = ::GetLastError();
    ::SetThreadErrorMode(previousMode, nullptr);
    handle_ = module;
    if (module == nullptr) {
        failure_ = SystemMessage(error);
        notFound_ = error == ERROR_MOD_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ||
                    error == ERROR_PATH_NOT_FOUND;
    }
}

SharedLibrary::~SharedLibrary() {
    if (handle_ != nullptr)
        ::FreeLibrary(static_cast<HMODULE>(handle_));
}

void* SharedLibrary::Symbol(const char* name) const {
    if (handle_ == nullptr)
        return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

} // namespace adapter
