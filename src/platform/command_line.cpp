/*
 * Sorts the arguments into the program's own switches, Qt options it lets pass, and anything else,
 * and yields a single request. SwitchName matches the program's switches after any of three prefix
 * characters. QtOptionName strips one or two dashes for Qt's options. ReadCommandLine walks the
 * list once and settles the request at the end.
 */
#include "platform/command_line.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace korvane::platform {

namespace {

// Qt's own options, as a session manager or a user may pass them to any Qt program; those in
// the first list take the next argument as their value.
constexpr std::array<std::string_view, 14> kQtOptionsWithValue = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
    "style",       "stylesheet",         "name",          "title"};
// Qt options that take no value.
constexpr std::array<std::string_view, 2> kQtFlags = {"reverse", "widgetcount"};

template <std::size_t N>
bool Contains(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    // Goes through unsigned char because std::tolower of a negative char is undefined.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The name of one of the program's switches ("-install", "/INSTALL", "\install"), lower case;
// empty for anything else.
std::string SwitchName(std::string_view argument) {
    if (argument.size() < 2) return {};
    if (argument.front() != '-' && argument.front() != '/' && argument.front() != '\\') return {};
    // Only the first character is stripped: --install yields -install, which matches no switch.
    return Lower(argument.substr(1));
}

// "-platform" or "--platform": the Qt option's name, else empty.
std::string_view QtOptionName(std::string_view argument) {
    if (argument.size() < 2 || argument.front() != '-') return {};
    // Example: --platform and -platform both give platform, and -- gives an empty name.
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    return argument;
}

}  // namespace

CommandLine ReadCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool version = false;
    bool unknown = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const std::string name = SwitchName(argument);
        // Help is --help, or -h, -help or -? with any of the three prefixes and in any case.
        if (argument == "--help" || name == "h" || name == "help" || name == "?") {
            line.request = CommandLine::Request::Help;
            // Returns at once, so no argument after it is looked at, unknown ones included.
            return line;
        }
        if (argument == "--version" || name == "version") {
            version = true;
            // Version is only marked and reading goes on, so a later help still wins.
            continue;
        }
        if (name == "install" || name == "uninstall" || name == "silent") continue;
        const std::string_view qtOption = QtOptionName(argument);
        if (Contains(kQtFlags, qtOption)) continue;
        // The value is skipped only when an argument follows; a trailing -platform falls through
        // and counts as unknown.
        if (Contains(kQtOptionsWithValue, qtOption) && i + 1 < arguments.size()) {
            ++i;
            continue;
        }
        // Only the first unknown argument is kept for the message.
        if (!unknown) line.unknown = argument;
        unknown = true;
    }
    // Version beats unknown: -bogus --version yields Version, with unknown still set to -bogus.
    if (version)
        line.request = CommandLine::Request::Version;
    else if (unknown)
        line.request = CommandLine::Request::Unknown;
    return line;
}

std::string ProgramUsage() {
    return "Usage: korvane [-install | -uninstall] [-silent]\n"
           "       korvane --version | --help\n"
           "\n"
           "Without a switch korvane runs as the service (when systemd starts it) or as the\n"
           "tray program of the user's session.\n"
           "\n"
           "  -install     install and enable the systemd unit Korvane.service (needs root)\n"
           "  -uninstall   stop, disable and remove the unit (needs root)\n"
           "  -silent      with -install or -uninstall: no message on success\n"
           "  --version    print the version and end\n"
           "  -h, --help   print this help and end\n"
           "\n"
           "The switches may also start with \"/\" and are matched without regard to case.\n"
           "The running copy is controlled with korvanectl(1); see korvane(1).\n";
}

}  // namespace korvane::platform
