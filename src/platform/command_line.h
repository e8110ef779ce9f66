#pragma once
// The korvane command line as a whole: its own switches, the Qt options a desktop may hand to
// any Qt program, and what to do about anything else.
#include <string>
#include <vector>

namespace korvane::platform {

struct CommandLine {
    enum class Request { Run, Help, Version, Unknown };
    Request request = Request::Run;
    // With Unknown: the first argument the program does not take.
    std::string unknown;
};

// The arguments without the program name. Help and version win over everything else; an
// argument that is neither a switch of the program nor a Qt option is Unknown, so that a
// mistyped switch never starts the program.
CommandLine ReadCommandLine(const std::vector<std::string>& arguments);

// The help text of korvane, ending with a newline.
std::string ProgramUsage();

}  // namespace korvane::platform
