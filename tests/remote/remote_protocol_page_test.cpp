// docs/protocol.md is all a front-end's author reads: its table of command names must hold every
// command the core dispatches, and nothing else.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "core/ui_commands.h"
#include "tray/tray_view.h"

namespace korvane::remote {
namespace {

// The rows of the table under `heading`: first cell (its backticked name) -> the whole row.
std::map<std::string, std::string> TableRows(const std::string& heading) {
    std::ifstream page(KORVANE_SOURCE_DIR "docs/protocol.md");
    EXPECT_TRUE(page) << "docs/protocol.md";
    std::map<std::string, std::string> rows;
    bool inside = false;
    const std::regex row(R"(^\| `([^`]+)` \|.*)");
    for (std::string line; std::getline(page, line);) {
        if (line.starts_with("#")) {
            inside = line == heading;
            continue;
        }
        std::smatch match;
        if (!inside || !std::regex_match(line, match, row)) continue;
        EXPECT_TRUE(rows.emplace(match[1], line).second) << "listed twice: " << match[1];
    }
    return rows;
}

TEST(ProtocolPageTest, TheCommandTableListsExactlyTheCommandsTheCoreRuns) {
    const std::map<std::string, std::string> rows = TableRows("#### Command names");
    std::set<std::string> inCode;
    for (std::string_view name : core::UiCommandNames()) inCode.emplace(name);
    ASSERT_FALSE(inCode.empty());
    for (const std::string& name : inCode)
        EXPECT_TRUE(rows.contains(name)) << name << " is missing from docs/protocol.md";
    for (const auto& [name, line] : rows)
        EXPECT_TRUE(core::UiCommandFromName(name)) << name << " is on the page but not a command";
}

TEST(ProtocolPageTest, TheTrayCommandNamesEveryMenuItem) {
    const std::map<std::string, std::string> rows = TableRows("#### Command names");
    ASSERT_TRUE(rows.contains("TrayMenuItemClick"));
    for (const auto& [item, name] : tray::kTrayMenuItemNames)
        EXPECT_NE(rows.at("TrayMenuItemClick").find("`" + std::string(name) + "`"),
                  std::string::npos)
            << name;
}

}  // namespace
}  // namespace korvane::remote
