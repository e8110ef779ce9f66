/*
 * Starts a program as a child process with an environment the test chooses, writes its standard
 * output and error to files, and lets tests wait for it, signal it and read what it printed. The
 * constructor merges this process's environment with the overrides, then forks and execs. Wait
 * polls waitpid and caches the exit status in status_. Signal and the destructor check status_ so
 * they never touch a child that was already reaped. RunProgram wraps one run with a timeout, and
 * WaitForFile polls for a file the program is expected to create.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace korvane::test {

namespace {

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Follows the shell convention of 128 plus the signal number, so SIGKILL (9) gives 137; any other
// status gives -1.
int ExitStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

ProgramRun::ProgramRun(const std::vector<std::string>& command, const Environment& environment,
                       const std::filesystem::path& outputFolder)
    : out_(outputFolder / "stdout"), err_(outputFolder / "stderr") {
    std::filesystem::create_directories(outputFolder);
    std::map<std::string, std::string> variables;
    // Entries without '=' are skipped.
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // The overrides are applied after the inherited copy, so they win; nullopt erases the
    // variable. Because the names are keys of a std::map, envp comes out sorted by name.
    for (const auto& [name, value] : environment) {
        if (value) {
            variables[name] = *value;
        } else {
            variables.erase(name);
        }
    }
    std::vector<std::string> envText;
    for (const auto& [name, value] : variables) envText.push_back(name + "=" + value);
    std::vector<char*> envp, argv;
    // envp and argv point into envText and words, which must stay alive until execve.
    for (auto& text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);
    // The command is copied because argv needs mutable char*, which data() on a const string does
    // not give.
    std::vector<std::string> words = command;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The files are opened in the child after fork and truncated, so each run starts with
        // empty output.
        const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Exit code 126 means the output files could not be opened; 127 means execve failed.
        // execve does not search PATH, so argv[0] must be a path.
        if (out < 0 || err < 0) _exit(126);
        dup2(out, 1);
        dup2(err, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
}

ProgramRun::~ProgramRun() {
    // Only a child that was never reaped is killed, then waited for so no zombie is left.
    if (!status_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

std::optional<int> ProgramRun::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Checks every 20 ms; a zero timeout still checks once. Once cached, status_ makes later calls
    // return at once.
    while (!status_) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = ExitStatus(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
}

void ProgramRun::Signal(int number) {
    if (!status_) kill(pid_, number);
}

std::string ProgramRun::Out() const { return ReadFile(out_); }
std::string ProgramRun::Err() const { return ReadFile(err_); }

ProgramResult RunProgram(const std::vector<std::string>& command, const Environment& environment,
                         const std::filesystem::path& outputFolder,
                         std::chrono::milliseconds timeout) {
    ProgramRun run(command, environment, outputFolder);
    ProgramResult result;
    // A timeout gives -1. The output read here is whatever was written so far, and the destructor
    // then kills the program.
    result.status = run.Wait(timeout).value_or(-1);
    result.out = run.Out();
    result.err = run.Err();
    return result;
}

bool WaitForFile(const std::filesystem::path& file, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The file is checked before the deadline, so a file that already exists succeeds even with a
    // zero timeout.
    while (!std::filesystem::exists(file)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::filesystem::path BuiltProgram(const std::string& name) {
    // KORVANE_PROGRAM_DIR comes from the build as a compile-time macro.
    return std::filesystem::path(KORVANE_PROGRAM_DIR) / name;
}

}  // namespace korvane::test
