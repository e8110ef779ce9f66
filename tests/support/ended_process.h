#pragma once
// The id of a process that has ended for certain (a child already waited for), to name what a
// killed writer leaves behind.
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace korvane::test {

inline pid_t EndedProcessId() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// ".<file>.korvane-tmp.<pid>.Zz9Yy8": a temporary of a write whose process was killed.
inline std::string StaleTemporaryName(const std::string& file) {
    return "." + file + ".korvane-tmp." + std::to_string(EndedProcessId()) + ".Zz9Yy8";
}

}  // namespace korvane::test
