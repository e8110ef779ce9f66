#pragma once
// The real korvane program as a user meets it: started with an environment of the test's
// choosing, its standard output and error kept in files, stopped by signal or waited for.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvane::test {

// Variables to set; nullopt removes one from the environment this process passes on.
using Environment = std::map<std::string, std::optional<std::string>>;

class ProgramRun {
  public:
    // Runs `command` (the program first), its output under `outputFolder`.
    ProgramRun(const std::vector<std::string>& command, const Environment& environment,
               const std::filesystem::path& outputFolder);
    ~ProgramRun();  // kills a program still running
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // The exit status (128 + signal for a killed program); nullopt when it still runs after
    // `timeout`.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    void Signal(int number);
    std::string Out() const;
    std::string Err() const;

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path out_, err_;
};

// Runs to the end (killed after `timeout`); the exit status, -1 when it had to be killed.
struct ProgramResult {
    int status = -1;
    std::string out, err;
};
ProgramResult RunProgram(const std::vector<std::string>& command, const Environment& environment,
                         const std::filesystem::path& outputFolder,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Polls until `file` exists; false after `timeout`.
bool WaitForFile(const std::filesystem::path& file, std::chrono::milliseconds timeout);

// The program built with the tests, in the complete program folder.
std::filesystem::path BuiltProgram(const std::string& name);

}  // namespace korvane::test
