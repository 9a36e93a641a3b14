/*
 * Appends bytes to a file with Win32 calls and turns a failing call's error code into UTF-8 text.
 * AppendToFile opens, writes and closes within one call, so no handle outlives it, and the first
 * failure decides the result.
 */
#include "frame_log_file.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <algorithm>
#include <string>
#include <windows.h>

namespace reading::detail {

namespace {

// Converts in two passes: the first call only measures, the second fills the sized string. As the
// length is given, no terminating zero is counted; a size of 0 leaves the result empty.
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
        // Cuts the message's closing period and line break: "Access is denied.\r\n" becomes
        // "Access is denied".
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

FileAppendResult AppendToFile(const std::filesystem::path& file, std::string_view bytes) {
    // Others may read the log while a frame is written, but not write it.
    const HANDLE handle = ::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return Failure(::GetLastError());
    }

    DWORD writeError = ERROR_SUCCESS;
    while (!bytes.empty()) {
        // WriteFile counts in a DWORD, so a large rest goes in pieces of 1 GiB at most: 1.5 GiB
        // takes at least two rounds.
        const DWORD toWrite = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), toWrite, &written, nullptr)) {
            writeError = ::GetLastError();
            break;
        }
        bytes.remove_prefix(written);
    }

    // Closed after a failed write too; writeError was saved before, since CloseHandle may change
    // the last error.
    const DWORD closeError = ::CloseHandle(handle) ? ERROR_SUCCESS : ::GetLastError();
    if (writeError != ERROR_SUCCESS) {
        return Failure(writeError);
    }
    if (closeError != ERROR_SUCCESS) {
        return Failure(closeError);
    }
    return {};
}

} // namespace reading::detail
