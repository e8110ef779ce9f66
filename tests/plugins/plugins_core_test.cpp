// The whole core with plug-ins that crash, through the real plug-in runner: the start-up
// activation that calls a crashing plug-in at every start no longer takes the program (and
// with it the wall's holder) down.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "../core/core_rig.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_runner.h"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;

TEST(PluginsCore, APluginCrashingAtTheStartUpActivationLeavesTheWallUpAndTheProgramRunning) {
    CoreRig rig;
    rig.pluginRunner = fs::path(KORVANE_PROGRAM_DIR) / plugins::kPluginRunnerFile;
    for (const char* library : {"segfaulting.so", "crash_on_load.so"}) {
        const fs::path installed = rig.dir / "program" / library;
        fs::copy_file(fs::path(KORVANE_TEST_LIBRARY_DIR) / library, installed);
        fs::permissions(installed, fs::perms(0755));
    }
    rig.Put("Version", "1.2b");
    rig.Put("GatewayAddress", "10.20.30.1");
    rig.Put("ActivateOnStartup", 1u);
    rig.registry.WriteDword(platform::Hive::LocalMachine, plugins::PluginKeyPath("Segfaulting"),
                            "Activated", 1);
    rig.WriteSubnetList();

    ASSERT_TRUE(rig.Start());
    // The library that crashes while it is described is left out, and the user is told.
    EXPECT_EQ(rig.core->controls().listboxPlugins, std::vector<std::string>{"Segfaulting"});
    ASSERT_EQ(rig.messages.shown.size(), 1u);
    EXPECT_THAT(rig.messages.shown[0].text, HasSubstr("crash_on_load.so не загружен"));

    rig.refreshTimer.Fire();  // the start-up activation calls TurnWorldOff

    EXPECT_TRUE(rig.Activated());
    EXPECT_THAT(rig.ipHelper.RouteTexts(),
                Contains(HasSubstr("10.50.0.0/255.255.0.0 via 10.20.30.1")));
    ASSERT_EQ(rig.messages.shown.size(), 2u);
    EXPECT_EQ(rig.messages.shown[1].text,
              "Плагин Segfaulting (segfaulting.so): вызов TurnWorldOff завершился аварийно "
              "(сигнал 11, Segmentation fault).");

    // The program still answers and switches; the plug-in fails again, alone.
    EXPECT_EQ(rig.core->HandleControlMessage(core::kRequestDeactivate).number,
              core::kAnswerDeactivated);
    EXPECT_FALSE(rig.Activated());
    ASSERT_EQ(rig.messages.shown.size(), 3u);
    EXPECT_THAT(rig.messages.shown[2].text, HasSubstr("вызов TurnWorldOn завершился аварийно"));
}

}  // namespace
}  // namespace korvane::test
