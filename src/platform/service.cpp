/*
 * Implements the systemd service mode. Switches are parsed from the arguments, and a unit text is
 * built from kServiceUnitTemplate with the program path and lists folder escaped for systemd.
 * SystemdService writes or removes that unit and drives systemctl through an injected runner. It
 * treats a unit in a vendor folder as the package's, to enable or disable but never to write or
 * remove. RunServiceSwitches turns ServiceError into a message, and DetectServiceMode decides from
 * the switches and the unit's User= whether the program runs as the service.
 */
#include "platform/service.h"

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/service_unit_template.h"

namespace korvane::platform {

namespace {

// Goes through unsigned char so bytes above 127 are valid tolower arguments; used for switch names
// and account comparison.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// One ExecStart word: specifiers and variables are doubled; blanks, quotes and backslashes
// make it a quoted word.
std::string SystemdWord(const std::string& word) {
    std::string escaped;
    bool needsQuotes = word.empty();
    for (char c : word) {
        if (c == '%' || c == '$') escaped += c;
        if (c == '"' || c == '\\') escaped += '\\';
        if (std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\\' || c == '\'' ||
            c == ';')
            needsQuotes = true;
        escaped += c;
    }
    return needsQuotes ? '"' + escaped + '"' : escaped;
}

// A path in a unit's path list: specifiers doubled, quoted when it holds blanks.
std::string UnitPath(const std::string& path) {
    // Like SystemdWord, but only % is doubled, and neither ';' nor a backslash alone forces
    // quotes.
    std::string escaped;
    bool needsQuotes = false;
    for (char c : path) {
        if (c == '%') escaped += c;
        if (c == '"' || c == '\\') escaped += '\\';
        if (std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'')
            needsQuotes = true;
        escaped += c;
    }
    return needsQuotes ? '"' + escaped + '"' : escaped;
}

void Fill(std::string& text, const std::string& placeholder, const std::string& value) {
    // The search resumes after the inserted value, so a value containing the placeholder is not
    // filled again; every occurrence in the template is replaced.
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

// execv uses the exact path with no PATH search, which is why FindSystemctl hands over a full
// path.
int RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        execv(program.c_str(), argv.data());
        // Reached only when execv failed; _exit skips the copied atexit handlers and stdio
        // buffers, and 127 is the shell's status for a command that could not run.
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) < 0) return -1;
    // -1 stands for a failed fork or wait and for a child ended by a signal; otherwise systemctl's
    // own exit status is returned.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Report(Messages& messages, const std::string& text, MessageIcon icon) {
    Message message;
    message.text = text;
    message.caption = kServiceDisplayName;
    message.icon = icon;
    messages.Show(message);
}

}  // namespace

std::string ServiceNameOf(const std::string& displayName) {
    std::string name = displayName;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

ServiceSwitches ParseServiceSwitches(const std::vector<std::string>& arguments) {
    ServiceSwitches switches;
    for (const std::string& argument : arguments) {
        // Arguments shorter than two characters or without a switch prefix are skipped, as are
        // unknown names; several may be set, e.g. /INSTALL and -Silent set install and silent.
        if (argument.size() < 2 ||
            (argument[0] != '-' && argument[0] != '/' && argument[0] != '\\'))
            continue;
        std::string name = Lower(argument.substr(1));
        if (name == "install") switches.install = true;
        if (name == "uninstall") switches.uninstall = true;
        if (name == "silent") switches.silent = true;
    }
    return switches;
}

std::filesystem::path SystemdFolder() {
    const char* folder = std::getenv("KORVANE_SYSTEMD_DIR");
    return folder && *folder ? folder : "/etc/systemd/system";
}

std::vector<std::filesystem::path> SystemdVendorFolders() {
    const char* folder = std::getenv("KORVANE_SYSTEMD_DIR");
    // An override folder stands for a private tree, so no vendor folder is searched and no
    // packaged unit is ever found.
    if (folder && *folder) return {};
    return {"/usr/lib/systemd/system", "/lib/systemd/system"};
}

SystemctlRunner FindSystemctl() {
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to /usr/bin:/bin; empty entries are skipped rather than meaning the
    // current folder.
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) continue;
        std::string program = folder + "/systemctl";
        // The first executable systemctl wins; its full path is captured by value, so the runner
        // stays usable after this returns.
        if (access(program.c_str(), X_OK) == 0)
            return [program](const std::vector<std::string>& arguments) {
                return RunProgram(program, arguments);
            };
    }
    // An empty runner makes SystemdService skip every systemctl call.
    return {};
}

std::string ServiceUnitText(const std::filesystem::path& program,
                            const std::filesystem::path& listsFolder) {
    std::string text = kServiceUnitTemplate;
    Fill(text, "{program}", SystemdWord(program.string()));
    std::filesystem::path lists =
        listsFolder.empty() ? program.parent_path() / "Lists" : listsFolder;
    // A path with a trailing '/', e.g. /opt/k/Lists/, has no filename; its parent_path is
    // /opt/k/Lists.
    if (!lists.has_filename()) lists = lists.parent_path();  // no trailing '/'
    // "-": no error when the folder is missing.
    Fill(text, "{lists}", UnitPath("-" + lists.string()));
    return text;
}

SystemdService::SystemdService(std::string displayName, std::filesystem::path folder,
                               SystemctlRunner systemctl,
                               std::vector<std::filesystem::path> vendorFolders)
    : displayName_(std::move(displayName)),
      serviceName_(ServiceNameOf(displayName_)),
      folder_(std::move(folder)),
      systemctl_(std::move(systemctl)),
      vendorFolders_(std::move(vendorFolders)) {}

std::filesystem::path SystemdService::UnitFile() const {
    return folder_ / (serviceName_ + ".service");
}

std::optional<std::filesystem::path> SystemdService::PackagedUnitFile() const {
    std::error_code ignored;
    for (const std::filesystem::path& folder : vendorFolders_) {
        const std::filesystem::path unit = folder / (serviceName_ + ".service");
        // Errors from exists are ignored, so an unreadable vendor folder counts as holding no
        // unit; folders are tried in the given order.
        if (std::filesystem::exists(unit, ignored)) return unit;
    }
    return std::nullopt;
}

std::optional<std::string> SystemdService::Account() const {
    const auto read = [](const std::filesystem::path& unit) -> std::optional<std::string> {
        try {
            return ReadWholeFile(unit);
        } catch (const FileError&) {
            return std::nullopt;
        }
    };
    // -install's unit first: systemd takes it over the package's.
    std::optional<std::string> text = read(UnitFile());
    const std::optional<std::filesystem::path> packaged = PackagedUnitFile();
    if (!text && packaged) text = read(*packaged);
    if (!text) return std::nullopt;
    std::string account = "root";  // systemd's default for system units
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        // Only lines starting with User= count, and the last one wins, taken as written to the
        // line end.
        if (line.rfind("User=", 0) == 0) account = line.substr(5);
    }
    return account;
}

void SystemdService::Systemctl(const std::vector<std::string>& arguments) {
    if (!systemctl_) return;
    int status = systemctl_(arguments);
    if (status != 0) {
        std::string command = "systemctl";
        for (const std::string& argument : arguments) command += " " + argument;
        throw ServiceError(command + " failed with exit status " + std::to_string(status));
    }
}

void SystemdService::Install(const std::filesystem::path& program,
                             const std::filesystem::path& listsFolder) {
    // A unit already written by -install is refused before any packaged unit is considered.
    if (std::filesystem::exists(UnitFile()))
        throw ServiceError("the service is already installed (" + UnitFile().string() + ")");
    // The package's unit runs the package's program: enabled as it is, no copy beside it.
    if (PackagedUnitFile()) {
        Systemctl({"daemon-reload"});
        Systemctl({"enable", serviceName_ + ".service"});
        return;
    }
    try {
        std::filesystem::create_directories(folder_);
        WriteFileAtomically(UnitFile(), ServiceUnitText(program, listsFolder));
    } catch (const std::exception& error) {
        throw ServiceError(error.what());
    }
    try {
        Systemctl({"daemon-reload"});
        Systemctl({"enable", serviceName_ + ".service"});
    } catch (const ServiceError&) {
        std::error_code ignored;
        std::filesystem::remove(UnitFile(), ignored);
        if (systemctl_) systemctl_({"daemon-reload"});
        throw;
    }
}

void SystemdService::Uninstall() {
    if (!std::filesystem::exists(UnitFile())) {
        if (!PackagedUnitFile())
            throw ServiceError("the service is not installed (" + UnitFile().string() + ")");
        // The package's unit stays with the package; it no longer starts at boot.
        Systemctl({"disable", "--now", serviceName_ + ".service"});
        return;
    }
    // A running service is stopped with it: no wall left behind without its program.
    Systemctl({"disable", "--now", serviceName_ + ".service"});
    std::error_code error;
    // remove returns false without an error when the file is already gone; only a real error
    // throws.
    if (!std::filesystem::remove(UnitFile(), error) && error)
        throw ServiceError("cannot remove " + UnitFile().string() + ": " + error.message());
    Systemctl({"daemon-reload"});
}

std::string CurrentUserName() {
    // Falls back to the numeric uid when the user has no passwd entry.
    if (const passwd* user = getpwuid(geteuid())) return user->pw_name;
    return std::to_string(geteuid());
}

bool DetectServiceMode(const ServiceSwitches& switches, const SystemdService& service,
                       const std::string& userName) {
    // A switch always means service mode, even when nothing is installed yet.
    if (switches.install || switches.uninstall) return true;
    std::optional<std::string> account = service.Account();
    // Not installed means not service mode; otherwise the unit's account, root without a User=
    // line, is compared with the user.
    return account && Lower(*account) == Lower(userName);
}

void ReportServiceSwitchFailure(const ServiceSwitches& switches, const std::string& reason,
                                Messages& messages) {
    // install takes precedence in the text when both are set; with neither, it says uninstall.
    Report(messages,
           std::string("Service \"") + kServiceDisplayName + "\" failed to " +
               (switches.install ? "install" : "uninstall") + " with error: \"" + reason + "\"",
           MessageIcon::Error);
}

bool RunServiceSwitches(const ServiceSwitches& switches, SystemdService& service,
                        const std::filesystem::path& program, Messages& messages,
                        const std::filesystem::path& listsFolder) {
    try {
        // install wins when both switches are set; with neither set, Uninstall runs.
        if (switches.install) {
            service.Install(program, listsFolder);
        } else {
            service.Uninstall();
        }
    } catch (const ServiceError& error) {
        // Only ServiceError is reported here; other exception types propagate to the caller.
        ReportServiceSwitchFailure(switches, error.what(), messages);
        return false;
    }
    // silent hides only the success message; failures are always shown.
    if (!switches.silent)
        Report(messages,
               switches.install ? "Service installed successfully"
                                : "Service uninstalled successfully",
               MessageIcon::Information);
    return true;
}

}  // namespace korvane::platform
