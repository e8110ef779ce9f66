#pragma once
// The plug-ins read the list file when they are told of a switch. A list the updater could not
// write (a full disk) is written first, so that every activation and deactivation tries again.
#include <functional>
#include <string>
#include <utility>

#include "plugins/plugin_caller.h"

namespace korvane::core {

class ListFirstPlugins : public plugins::PluginCaller {
  public:
    ListFirstPlugins(plugins::PluginCaller& plugins, std::function<void()> writeUnsavedList)
        : plugins_(plugins), writeUnsavedList_(std::move(writeUnsavedList)) {}

    void CallEnabledPlugins(plugins::PluginEntry entry, bool whiteListOn,
                            const std::string& adapterAddress) override {
        writeUnsavedList_();
        plugins_.CallEnabledPlugins(entry, whiteListOn, adapterAddress);
    }

  private:
    plugins::PluginCaller& plugins_;
    std::function<void()> writeUnsavedList_;
};

}  // namespace korvane::core
