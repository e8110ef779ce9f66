#pragma once
// The program's three ways to run, chosen by main() from its switches and the service mode.
#include <filesystem>

#include "platform/service.h"

namespace korvane::app {

// -install / -uninstall: boxes on a screen, else lines on standard output (success) and
// standard error (failure). Returns the exit status: 0 when done.
int RunSwitches(const platform::ServiceSwitches& switches, platform::SystemdService& service,
                const std::filesystem::path& programFile, int& argc, char** argv);

// Service mode: headless on a Qt Core event loop, reporting to systemd.
int RunService(const std::filesystem::path& programFile, int& argc, char** argv);

// Tray mode: the settings window and the tray icon of the user's session.
int RunTray(const std::filesystem::path& programFile, int& argc, char** argv);

}  // namespace korvane::app
