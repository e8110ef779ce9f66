// A plug-in for the host test; its name and its faults are chosen at build time:
// TEST_PLUGIN_NAME, and optionally TEST_PLUGIN_NULL_NAME (GetName returns NULL),
// TEST_PLUGIN_WITHOUT_GET_AUTHOR, TEST_PLUGIN_WITHOUT_TURN_WORLD_ON,
// TEST_PLUGIN_WITHOUT_COMMANDS (no Config, no Help), TEST_PLUGIN_THROWS (calls throw),
// TEST_PLUGIN_FAULT=<fault> (calls fault: TEST_SEGFAULT, TEST_ABORT, TEST_HANG, TEST_EXIT, or
// leave a child process running: TEST_LINGERING_CHILD),
// TEST_PLUGIN_LOAD_FAULT=<fault> (loading the library faults), TEST_PLUGIN_NAME_FAULT=<fault>
// (GetName faults), TEST_PLUGIN_ASKS (the switches ask a question through the host and record
// the answer), TEST_PLUGIN_EVENT_LOOP (Config runs an event loop for 5 s, as a dialog waiting
// for the user does; needs Qt Core).
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "plugins/korvane_plugin.h"
#include "test_library_log.h"

#ifdef TEST_PLUGIN_EVENT_LOOP
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#endif

#define TEST_SEGFAULT 1
#define TEST_ABORT 2
#define TEST_HANG 3
#define TEST_EXIT 4
#define TEST_LINGERING_CHILD 5  // not a fault: a child of the plug-in outlives the call

namespace {

[[maybe_unused]] void Fault(int fault) {
    switch (fault) {
        case TEST_SEGFAULT: {
            // Through an address the compiler cannot see, so it stays a real invalid access.
            volatile std::uintptr_t address = 0;
            *reinterpret_cast<volatile int*>(address) = 1;
            break;
        }
        case TEST_ABORT:
            std::abort();
        case TEST_HANG:
            for (;;) pause();
        case TEST_EXIT:
            std::exit(3);
        case TEST_LINGERING_CHILD:
            if (fork() == 0) {
                sleep(3);
                _exit(0);
            }
            break;
    }
}

#ifdef TEST_PLUGIN_LOAD_FAULT
__attribute__((constructor)) void FaultOnLoad() { Fault(TEST_PLUGIN_LOAD_FAULT); }
#endif

#ifdef TEST_PLUGIN_ASKS
void AskThroughTheHost(const char* entry) {
    auto show = reinterpret_cast<KorvaneShowMessageFn>(dlsym(RTLD_DEFAULT, "KorvaneShowMessage"));
    if (!show) {
        Record("%s no host service", entry);
        return;
    }
    const int32_t answer = show("Update the filter set?", TEST_PLUGIN_NAME, KORVANE_ICON_QUESTION,
                                KORVANE_BUTTONS_YES_NO, KORVANE_ANSWER_NO);
    Record("%s answer %d", entry, answer);
}
#endif

#ifdef TEST_PLUGIN_EVENT_LOOP
void RunEventLoop() {
    if (!QCoreApplication::instance()) {
        Record("no application");
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    Record("event loop ended");
}
#endif

#ifndef TEST_PLUGIN_WITHOUT_COMMANDS
int32_t Command(const char* entry) {
    Record("%s", entry);
#ifdef TEST_PLUGIN_EVENT_LOOP
    RunEventLoop();
#endif
#ifdef TEST_PLUGIN_FAULT
    Fault(TEST_PLUGIN_FAULT);
#endif
#ifdef TEST_PLUGIN_THROWS
    throw std::runtime_error("plug-in failure");
#endif
    return 1;
}
#endif

int32_t Switch(const char* entry, uint8_t whiteListOn, const char* adapterAddress) {
    if (adapterAddress) {
        Record("%s %d [%s]", entry, whiteListOn, adapterAddress);
    } else {
        Record("%s %d null", entry, whiteListOn);
    }
#ifdef TEST_PLUGIN_ASKS
    AskThroughTheHost(entry);
#endif
#ifdef TEST_PLUGIN_FAULT
    Fault(TEST_PLUGIN_FAULT);
#endif
#ifdef TEST_PLUGIN_THROWS
    throw std::runtime_error("plug-in failure");
#endif
    return 1;
}

}  // namespace

extern "C" {

const char* GetName(void) {
#ifdef TEST_PLUGIN_NAME_FAULT
    Fault(TEST_PLUGIN_NAME_FAULT);
#endif
#ifdef TEST_PLUGIN_NULL_NAME
    return nullptr;
#else
    return TEST_PLUGIN_NAME;
#endif
}
const char* GetDescription(void) { return "Description of " TEST_PLUGIN_NAME; }
const char* GetDateTime(void) { return "Dec 11 2026 04:00:00"; }
const char* GetVersion(void) { return "1.0 " TEST_PLUGIN_NAME; }
#ifndef TEST_PLUGIN_WITHOUT_GET_AUTHOR
const char* GetAuthor(void) { return "Author of " TEST_PLUGIN_NAME; }
#endif

#ifndef TEST_PLUGIN_WITHOUT_COMMANDS
int32_t Config(void) { return Command("Config"); }
int32_t Help(void) { return Command("Help"); }
#endif

int32_t TurnWorldOff(uint8_t whiteListOn, const char* adapterAddress) {
    return Switch("TurnWorldOff", whiteListOn, adapterAddress);
}
#ifndef TEST_PLUGIN_WITHOUT_TURN_WORLD_ON
int32_t TurnWorldOn(uint8_t whiteListOn, const char* adapterAddress) {
    return Switch("TurnWorldOn", whiteListOn, adapterAddress);
}
#endif

}  // extern "C"
