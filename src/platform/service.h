#pragma once
// Service mode: the program installed as the systemd unit Korvane.service, running as root
// from system start. -install / -uninstall write or remove the unit and tell systemctl
// (enable; disable --now).
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/messages.h"

namespace korvane::platform {

inline constexpr const char* kServiceDisplayName = "Korvane";
// The account the service runs as (the system's own account).
inline constexpr const char* kServiceAccount = "root";
// The exit status of a start the service cannot recover from by itself (settings it refuses):
// the unit does not restart it, and systemd shows it as failed.
inline constexpr int kExitRefusedSettings = 78;

class ServiceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The service name: the display name with every blank replaced by "_".
std::string ServiceNameOf(const std::string& displayName);

struct ServiceSwitches {
    bool install = false;
    bool uninstall = false;
    bool silent = false;
};
// Switches among the arguments (without the program name): whole arguments, any letter case,
// prefixed by "-", "/" or "\".
ServiceSwitches ParseServiceSwitches(const std::vector<std::string>& arguments);

// $KORVANE_SYSTEMD_DIR, else /etc/systemd/system.
std::filesystem::path SystemdFolder();
// Where packages put their units (/usr/lib/systemd/system, /lib/systemd/system); none when
// $KORVANE_SYSTEMD_DIR names a folder of its own.
std::vector<std::filesystem::path> SystemdVendorFolders();

// Runs systemctl with these arguments and returns its exit status.
using SystemctlRunner = std::function<int(const std::vector<std::string>& arguments)>;
// The systemctl found on PATH, or an empty function where there is none.
SystemctlRunner FindSystemctl();

// The unit file: automatic start at boot, headless as root with only the right to change
// routes, the program's full path without arguments; its lists folder (empty: Lists/ beside
// the program) stays writable.
std::string ServiceUnitText(const std::filesystem::path& program,
                            const std::filesystem::path& listsFolder = {});

class SystemdService {
  public:
    // An empty `systemctl` means no service manager to tell: only the unit file is written.
    // A unit in one of `vendorFolders` is the package's: it counts as installed, and is
    // enabled and disabled but never written or removed.
    SystemdService(std::string displayName, std::filesystem::path folder, SystemctlRunner systemctl,
                   std::vector<std::filesystem::path> vendorFolders = {});

    // The unit -install writes.
    std::filesystem::path UnitFile() const;
    // The package's unit, when there is one.
    std::optional<std::filesystem::path> PackagedUnitFile() const;
    // The account of the installed unit (its User=, root when absent; -install's unit before
    // the package's); none when not installed.
    std::optional<std::string> Account() const;

    // Both throw ServiceError with the reason; a failed install leaves no unit behind.
    void Install(const std::filesystem::path& program,
                 const std::filesystem::path& listsFolder = {});
    void Uninstall();

  private:
    void Systemctl(const std::vector<std::string>& arguments);

    std::string displayName_;
    std::string serviceName_;
    std::filesystem::path folder_;
    SystemctlRunner systemctl_;
    std::vector<std::filesystem::path> vendorFolders_;
};

// The user the program runs as.
std::string CurrentUserName();

// Service mode: with an install or uninstall switch, or when the service is installed and its
// account is the user the program runs as (letter case ignored).
bool DetectServiceMode(const ServiceSwitches& switches, const SystemdService& service,
                       const std::string& userName);

// Carries out -install or -uninstall (one of them is given) with their messages; true when
// it succeeded.
bool RunServiceSwitches(const ServiceSwitches& switches, SystemdService& service,
                        const std::filesystem::path& program, Messages& messages,
                        const std::filesystem::path& listsFolder = {});

// The failure message of the switch given, "Service "Korvane" failed to ... with error: ...".
void ReportServiceSwitchFailure(const ServiceSwitches& switches, const std::string& reason,
                                Messages& messages);

}  // namespace korvane::platform
