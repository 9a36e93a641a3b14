// The frame log's file access on every platform it builds for: real files in
// a temporary folder.
#include "frames/frame_log.h"
#include "frames/frame_log_file.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

// Appends frames to real files and reads the bytes back. FrameLog chooses folder and file name
// from meter and mode, and reports failures through a callback; AppendToFile writes to the one
// path it is given and returns the outcome. The fixture gives each test its own folder and removes
// it afterwards. How the file is shared with other programs is tested separately for Windows and
// for the other platforms.
const std::string FrameA = "\x02\nADCO 012345678901 E\r\r\x03";
const std::string FrameB = "\x02\nBASE 001234567 0\r\r\x03";

class LogFolder : public testing::Test {
protected:
    // The clock's tick count goes into the name, so that tests do not meet each other's files.
    LogFolder()
        : folder_(std::filesystem::temp_directory_path() /
                  ("qualven-log-" +
                   std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))) {
        std::filesystem::create_directories(folder_);
    }
    ~LogFolder() override {
        // Passing an error code keeps the removal from throwing, which in a destructor would end
        // the whole test program. A folder that cannot be removed is left behind.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    static std::string Contents(const std::filesystem::path& file) {
        // Binary mode keeps CR LF as it is on Windows, so the comparison is byte for byte. A
        // missing file reads as an empty string.
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path folder_;
};

TEST_F(LogFolder, FramesBackToBackInTheMeterAndModeFile) {
    std::vector<std::string> failures;
    frames::FrameLog log(folder_, [&](const std::string& text) { failures.push_back(text); });

    EXPECT_TRUE(log.Append(FrameA, tic::Meter::Meter1, tic::Mode::Historique));
    EXPECT_TRUE(log.Append(FrameB, tic::Meter::Meter1, tic::Mode::Historique));
    // Without a meter the file name has no number: TICSTAND rather than TIC1STAND.
    EXPECT_TRUE(log.Append(FrameB, tic::Meter::None, tic::Mode::Standard));

    // The test does not create this folder; the log has to. The second frame follows the first
    // with nothing in between.
    EXPECT_EQ(Contents(folder_ / "enregistrements" / "TIC1HISTO.txt"), FrameA + FrameB);
    EXPECT_EQ(Contents(folder_ / "enregistrements" / "TICSTAND.txt"), FrameB);
    EXPECT_TRUE(failures.empty());
}

TEST_F(LogFolder, FolderInTheWayReported) {
    // The temporary stream is closed at the end of this statement, so the file already blocks the
    // folder's name when the log is used.
    std::ofstream(folder_ / "enregistrements") << "a file, not a folder";
    std::vector<std::string> failures;
    frames::FrameLog log(folder_, [&](const std::string& text) { failures.push_back(text); });

    EXPECT_FALSE(log.Append(FrameA, tic::Meter::Meter2, tic::Mode::Standard));
    // One failed append must give one report, not one for the folder and another for the file.
    EXPECT_EQ(failures.size(), 1u);
}

#if defined(_WIN32)
// Another program's handle on the log, with its access and sharing.
class OtherHandle {
public:
    // Shares everything, so a refusal can only come from the sharing that the log asks for.
    // OPEN_ALWAYS creates the file, empty, if it is missing.
    OtherHandle(const std::filesystem::path& file, DWORD access)
        : handle_(::CreateFileW(file.c_str(), access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    // A copy would close the same handle twice.
    OtherHandle(const OtherHandle&) = delete;
    OtherHandle& operator=(const OtherHandle&) = delete;
    ~OtherHandle() {
        if (handle_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle_);
    }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    std::string ReadAll() const {
        ::SetFilePointer(handle_, 0, nullptr, FILE_BEGIN);
        // Reads at most 4096 bytes, ample for one frame; the text is then cut to what was read.
        std::string text(4096, '\0');
        DWORD read = 0;
        ::ReadFile(handle_, text.data(), static_cast<DWORD>(text.size()), &read, nullptr);
        text.resize(read);
        return text;
    }

private:
    HANDLE handle_;
};

// The log's own handle lets readers in and keeps writers out: a frame is
// appended while a viewer holds the file open for reading, and refused while
// another program holds it open for writing.
TEST_F(LogFolder, SharedWithReadersWhileAFrameIsWritten) {
    const auto file = folder_ / "TIC1HISTO.txt";
    const OtherHandle reader(file, GENERIC_READ);
    ASSERT_TRUE(reader.Valid());

    const auto result = frames::detail::AppendToFile(file, FrameA);

    EXPECT_TRUE(result.saved) << result.reason;
    // Read through the handle opened before the append, so the reader sees new data without
    // reopening.
    EXPECT_EQ(reader.ReadAll(), FrameA);
}

TEST_F(LogFolder, RefusedWhileAnotherProgramWritesTheFile) {
    const auto file = folder_ / "TIC1HISTO.txt";
    const OtherHandle writer(file, GENERIC_WRITE);
    ASSERT_TRUE(writer.Valid());

    const auto result = frames::detail::AppendToFile(file, FrameA);

    EXPECT_FALSE(result.saved);
    EXPECT_FALSE(result.reason.empty());
    // The writer's handle created the file empty, so a size of zero shows that the refused frame
    // left no part behind.
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
}
#else
TEST_F(LogFolder, ReadableWhileAFrameIsWritten) {
    const auto file = folder_ / "TIC1HISTO.txt";
    // Creates the file and closes it at once, so that the reader can be opened before the append.
    std::ofstream(file) << "";
    std::ifstream reader(file, std::ios::binary);

    const auto result = frames::detail::AppendToFile(file, FrameA);

    EXPECT_TRUE(result.saved) << result.reason;
    const std::string seen{std::istreambuf_iterator<char>(reader),
                           std::istreambuf_iterator<char>()};
    EXPECT_EQ(seen, FrameA);
}
#endif

} // namespace
