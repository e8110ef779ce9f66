// The smallest plug-in: every entry point returns at once, so a call costs only its hosting.
#include "plugins/korvane_plugin.h"

extern "C" {
const char* GetName(void) { return "Null"; }
const char* GetDescription(void) { return "Does nothing"; }
const char* GetDateTime(void) { return "Dec 12 2026 12:00:00"; }
const char* GetVersion(void) { return "1.0"; }
const char* GetAuthor(void) { return "Korvane benchmarks"; }
int32_t Config(void) { return 1; }
int32_t Help(void) { return 1; }
int32_t TurnWorldOff(uint8_t, const char*) { return 1; }
int32_t TurnWorldOn(uint8_t, const char*) { return 1; }
}
