/*
 * Lets a test steer the scripted driver library running in its own process: two environment
 * variables name a script file and a call log, both kept in one temporary folder. Constructing a
 * StandIn creates the folder and publishes the paths; the test then writes a script, makes its
 * driver calls and reads the log back as lines, oldest first.
 */
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace standin {

inline void SetEnvironment(const char* name, const std::string& value) {
#if defined(_WIN32)
    ::SetEnvironmentVariableA(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

// Scripts the stand-in library and reads back the calls it received, through
// files in a fresh temporary folder, removed again at the end.
class StandIn {
public:
    StandIn()
        : folder_(std::filesystem::temp_directory_path() /
                  ("qualven-standin-" +
                   std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))) {
        std::filesystem::create_directories(folder_);
        // The variables belong to the whole process, so of two StandIn objects alive at once the
        // later one takes over both paths.
        SetEnvironment("QUALVEN_STANDIN_SCRIPT", (folder_ / "script.txt").string());
        SetEnvironment("QUALVEN_STANDIN_CALLS", (folder_ / "calls.txt").string());
        Script("");
    }
    // A copy would hold the same folder, and the first one destroyed would delete it under the
    // other.
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;
    ~StandIn() {
        SetEnvironment("QUALVEN_STANDIN_SCRIPT", "");
        SetEnvironment("QUALVEN_STANDIN_CALLS", "");
        // The error_code overload reports a failed removal instead of throwing, which in a
        // destructor would end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Replaces the devices and failures, and forgets the calls so far.
    void Script(const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the next driver call reads it.
        std::ofstream(folder_ / "script.txt", std::ios::binary | std::ios::trunc) << text;
        std::ofstream(folder_ / "calls.txt", std::ios::binary | std::ios::trunc);
    }

    std::vector<std::string> Calls() const {
        std::vector<std::string> lines;
        std::ifstream file(folder_ / "calls.txt", std::ios::binary);
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }

    const std::filesystem::path& Folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

} // namespace standin
