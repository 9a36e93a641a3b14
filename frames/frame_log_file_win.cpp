#include "frame_log_file.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <algorithm>
#include <string>
#include <windows.h>

namespace frames::detail {

namespace {

std::string Utf8(const wchar_t* text, int length) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(std::max(size, 0)), '\0');
    if (size > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
    }
    return result;
}

FileAppendResult Failure(DWORD error) {
    wchar_t* message = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string reason;
    if (length > 0 && message != nullptr) {
        DWORD kept = length;
        while (kept > 0 && (message[kept - 1] == L'\r' || message[kept - 1] == L'\n' ||
                            message[kept - 1] == L'.' || message[kept - 1] == L' ')) {
            --kept;
        }
        reason = Utf8(message, static_cast<int>(kept));
    } else {
        reason = "error " + std::to_string(error);
    }
    ::LocalFree(message);
    return {false, reason};
}

} // namespace

void PrepareFileWrites() {}

FileAppendResult AppendToFile(const std::filesystem::path& file, std::string_view bytes) {
    // Others may read the log while a frame is written, but not write it, so
    // the end found here stays the end until the handle is closed. Write
    // access (not append only) lets a torn frame be cut off again.
    const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return Failure(::GetLastError());
    }
    // A device, a pipe or a console in the log's place is refused.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        return {false, NotRegularFileReason};
    }

    LARGE_INTEGER end{};
    DWORD writeError = ::SetFilePointerEx(handle, LARGE_INTEGER{}, &end, FILE_END)
                           ? ERROR_SUCCESS
                           : ::GetLastError();
    std::size_t written = 0;
    while (writeError == ERROR_SUCCESS && written < bytes.size()) {
        const DWORD toWrite =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        DWORD put = 0;
        if (!::WriteFile(handle, bytes.data() + written, toWrite, &put, nullptr)) {
            writeError = ::GetLastError();
        } else if (put == 0) {
            writeError = ERROR_HANDLE_DISK_FULL;
        }
        written += put;
    }

    // A frame is in the log whole or not at all.
    DWORD cutError = ERROR_SUCCESS;
    if (writeError != ERROR_SUCCESS && written > 0) {
        if (!::SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle)) {
            cutError = ::GetLastError();
        }
    }

    const DWORD closeError = ::CloseHandle(handle) ? ERROR_SUCCESS : ::GetLastError();
    if (writeError != ERROR_SUCCESS) {
        FileAppendResult result = Failure(writeError);
        if (cutError != ERROR_SUCCESS) {
            result.reason += PartialFrameLeftReason + Failure(cutError).reason;
        }
        return result;
    }
    if (closeError != ERROR_SUCCESS) {
        return Failure(closeError);
    }
    return {};
}

// Others may not move or delete a file while it is open here, so it is
// opened for each append instead.
bool AppendingFile::IsOpenAt(const std::filesystem::path&) const {
    return false;
}

FileAppendResult AppendingFile::Open(const std::filesystem::path& file) {
    path_ = file;
    return {};
}

FileAppendResult AppendingFile::Append(std::string_view bytes) {
    return AppendToFile(path_, bytes);
}

void AppendingFile::Close() {}

} // namespace frames::detail
