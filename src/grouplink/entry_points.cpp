// The plug-in contract of Grouplink.so. The host loads the library for every single call, so
// the state below is built anew from the registry each time.
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "grouplink/address_group_update.h"
#include "grouplink/code_page.h"
#include "grouplink/config_dialog.h"
#include "grouplink/grouplink_version.h"
#include "grouplink/library_info.h"
#include "grouplink/plugin_messages.h"
#include "grouplink/plugin_settings.h"
#include "platform/program_layout.h"
#include "platform/registry.h"
#include "plugins/korvane_plugin.h"

namespace korvane::grouplink {
namespace {

// Holds every value the describing entry points return as C strings. The pointers stay valid
// because the single instance is a function-local static.
struct Library {
    LibraryInfo info;
    std::string version = GROUPLINK_FILE_VERSION;
    std::string dateTime = BuildStamp(__DATE__, __TIME__);
    std::string author = GROUPLINK_LEGAL_COPYRIGHT;
    std::string description = GROUPLINK_FILE_DESCRIPTION;
    // The registry key of the settings, derived from the library's name.
    std::string keyPath;
    PluginSettings settings;
};

// Finds the library's own file by asking the dynamic loader which loaded object holds GetName. It
// is empty when dladdr fails or when the path cannot be made absolute.
std::string OwnPath() {
    Dl_info dl{};
    if (!dladdr(reinterpret_cast<void*>(&GetName), &dl) || !dl.dli_fname) return {};
    std::error_code error;
    const auto path = std::filesystem::absolute(dl.dli_fname, error);
    return error ? std::string() : path.lexically_normal().string();
}

// A registry that cannot be opened becomes "no registry": loading then keeps the default settings
// and saving is skipped, so nothing is thrown out of a C entry point.
std::optional<platform::Registry> OpenRegistry() {
    try {
        return platform::Registry::FromEnvironment();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The host tells its lists folder in the environment; an older host does not.
std::string HostListsFolder() {
    // An unset or empty variable gives an empty string, and UpdateAddressGroup then uses Lists/ in
    // the plug-in folder. A set value gets a trailing slash, so /var/lists becomes /var/lists/.
    const char* folder = std::getenv(platform::kListsFolderVariable);
    if (!folder || !*folder) return {};
    std::string text = folder;
    if (!text.ends_with('/')) text += '/';
    return text;
}

Library& State() {
    // Built on the first call of any entry point. Later calls in the same load see the same
    // object, including settings changed by Config.
    static Library library = [] {
        Library loaded;
        loaded.info = DescribeLibrary(OwnPath());
        loaded.keyPath = SettingsKeyPath(loaded.info.name);
        if (auto registry = OpenRegistry())
            loaded.settings = LoadSettings(*registry, loaded.keyPath);
        return loaded;
    }();
    return library;
}

}  // namespace
}  // namespace korvane::grouplink

using korvane::grouplink::State;

extern "C" {

const char* GetName(void) { return State().info.name.c_str(); }
const char* GetDescription(void) { return State().description.c_str(); }
const char* GetDateTime(void) { return State().dateTime.c_str(); }
const char* GetVersion(void) { return State().version.c_str(); }
const char* GetAuthor(void) { return State().author.c_str(); }

int32_t Config(void) {
    using namespace korvane::grouplink;
    auto& library = State();
    PluginMessages messages;
    // Without a screen the dialog cannot run, so the reason is reported through PluginMessages
    // instead; the result is 1 either way.
    if (!HasDisplay()) {
        messages.Show({library.info.name + " Config... needs a display: open it from the "
                                           "settings window of the Korvane program.",
                       library.info.name, korvane::platform::MessageIcon::Error,
                       korvane::platform::MessageButtons::Ok});
        return 1;
    }
    ConfigDialog dialog(library.info.name, library.settings, messages);
    // Settings change in memory and in the registry only when the dialog is accepted; a cancel
    // keeps both as they were.
    if (dialog.exec() == QDialog::Accepted) {
        library.settings = dialog.Settings();
        if (auto registry = OpenRegistry())
            SaveSettings(*registry, library.keyPath, library.settings);
    }
    return 1;
}

int32_t Help(void) {
    korvane::grouplink::PluginMessages messages;
    messages.Show({"No Help available et!", State().info.name, korvane::platform::MessageIcon::None,
                   korvane::platform::MessageButtons::Ok});
    return 1;
}

// Activation and deactivation do the same; neither argument matters to this plug-in.
int32_t TurnWorldOff(uint8_t /*whiteListOn*/, const char* /*adapterAddress*/) {
    using namespace korvane::grouplink;
    auto& library = State();
    PluginMessages messages;
    try {
        // UpdateAddressGroup's result is passed through: 1 plus the IPv6 entries left out, or 0
        // after a failure it has already shown.
        return UpdateAddressGroup({.pluginFolder = library.info.folder,
                                   .filterSetName = library.settings.OutIPListFName,
                                   .groupName = library.settings.IPAddressGroup,
                                   .charset = ThreadAnsiCharset(),
                                   .caption = library.info.name,
                                   .listsFolder = HostListsFolder()},
                                  messages);
    } catch (const std::exception& error) {
        // Nothing may unwind through a C entry point into the host.
        messages.Show({error.what(), library.info.name, korvane::platform::MessageIcon::Error,
                       korvane::platform::MessageButtons::Ok});
        return 0;
    }
}

// An alias at the symbol level, so both exported names run the very same code.
int32_t TurnWorldOn(uint8_t whiteListOn, const char* adapterAddress)
    __attribute__((alias("TurnWorldOff")));

}  // extern "C"
