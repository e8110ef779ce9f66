// korvane-plugin-runner [--windows] [--lists <folder>] <folder> <file> <entry>
//                       [<whiteListOn> [<address>]]
//
// Makes one plug-in use for the program, which started it with a channel on descriptor 3:
// loads the library, makes the call, frees the library and sends the result. The plug-in's
// message boxes go back to the program, or, with --windows, are shown here; while this
// process runs an event loop (a box or the plug-in's dialog open) it tells the program that it
// is alive.
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QApplication>
#include <QString>
#include <QTimer>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "message_box/qt_messages.h"
#include "platform/child_process.h"
#include "platform/program_layout.h"
#include "plugins/contract_messages.h"
#include "plugins/korvane_plugin.h"
#include "plugins/plugin_runner.h"
#include "plugins/runner_channel.h"

namespace {

using namespace korvane;
constexpr int kChannel = platform::kChildChannelFd;
constexpr int kAliveIntervalMs = 250;

bool showsWindows = false;

// Plug-in texts are in the locale's charset; the program's boxes take UTF-8.
std::string Utf8(const char* text) {
    return text ? QString::fromLocal8Bit(text).toStdString() : "";
}

// The application object, made when the first window is needed; its event loop reports life.
void EnsureApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "korvane-plugin-runner";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    static QTimer alive;
    QObject::connect(&alive, &QTimer::timeout, [] { plugins::WriteRecord(kChannel, {"alive"}); });
    alive.start(kAliveIntervalMs);
    plugins::WriteRecord(kChannel, {"alive"});  // making the application took time too
}

int Usage() {
    std::fprintf(stderr,
                 "usage: korvane-plugin-runner [--windows] [--lists <folder>] <folder> <file> "
                 "<entry> [<whiteListOn> [<address>]]\n"
                 "Started by korvane, with its channel on descriptor 3.\n");
    return 2;
}

}  // namespace

extern "C" int32_t KorvaneShowMessage(const char* text, const char* caption, int32_t icon,
                                      int32_t buttons, int32_t defaultAnswer) {
    using namespace korvane::plugins;
    platform::Message message{Utf8(text), Utf8(caption), IconFromContract(icon),
                              ButtonsFromContract(buttons), AnswerFromContract(defaultAnswer)};
    if (showsWindows) {
        EnsureApplication();
        return ContractAnswer(message_box::QtMessages().Show(message));
    }
    WriteRecord(kChannel, {"box", message.text, message.caption, std::to_string(icon),
                           std::to_string(buttons), std::to_string(defaultAnswer)});
    RecordReader reader;
    const std::optional<ChannelRecord> answer = ReadRecord(kChannel, reader);
    // Without the program there is nobody to answer: the first button's answer.
    if (!answer || answer->size() != 2 || (*answer)[0] != "answer") {
        return ContractAnswer(buttons == KORVANE_BUTTONS_YES_NO ||
                                      buttons == KORVANE_BUTTONS_YES_NO_CANCEL
                                  ? platform::MessageAnswer::Yes
                                  : platform::MessageAnswer::Ok);
    }
    return std::atoi((*answer)[1].c_str());
}

int main(int argc, char** argv) {
    using namespace korvane::plugins;
    // Ends with the program, whatever the plug-in does; the plug-in's own children do not get
    // the channel.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (fcntl(kChannel, F_SETFD, FD_CLOEXEC) != 0) return Usage();
    std::setlocale(LC_ALL, "");

    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments.front() == "--windows") {
        showsWindows = true;
        arguments.erase(arguments.begin());
    }
    // The plug-in finds the host's lists folder in its environment.
    if (arguments.size() >= 2 && arguments.front() == "--lists") {
        setenv(korvane::platform::kListsFolderVariable, arguments[1].c_str(), 1);
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    if (arguments.size() < 3 || arguments.size() > 5) return Usage();
    UseRequest request;
    request.fileName = arguments[1];
    const std::optional<UseEntry> entry = EntryFromName(arguments[2]);
    if (!entry) return Usage();
    request.entry = *entry;
    const bool isSwitch = *entry == UseEntry::TurnWorldOff || *entry == UseEntry::TurnWorldOn;
    if (isSwitch ? arguments.size() < 4 : arguments.size() > 3) return Usage();
    if (isSwitch) {
        request.whiteListOn = arguments[3] == "1";
        if (arguments.size() == 5) request.adapterAddress = arguments[4];
    }
    // The dialog needs the application before the plug-in is called.
    if (showsWindows && *entry == UseEntry::Config) EnsureApplication();

    const UseResult result = UsePlugin(arguments[0], request);
    if (!WriteRecord(kChannel, ResultRecord(result))) return 1;
    // Done: nothing of the plug-in or of Qt may still fail on the way out.
    std::fflush(nullptr);
    _exit(0);
}
