/* The Korvane plug-in contract, for plug-in authors.
 *
 * A plug-in is a shared library (*.so) in the program folder that exports these nine
 * entry points under exactly these names, all with the C calling convention of the
 * platform. Texts are NUL-terminated 8-bit texts in the locale's charset.
 *
 * The host loads the library for every single call and frees it right after, so a plug-in
 * keeps nothing in memory between calls. The five description texts belong to the plug-in
 * and must stay valid until the library is freed; the host copies them at once.
 * The adapter address passed to the switch entry points belongs to the host and is valid
 * only during the call: an empty text for TurnWorldOff and NULL for TurnWorldOn when no
 * address is known. Results of Config, Help, TurnWorldOff and TurnWorldOn are not examined.
 */
#ifndef KORVANE_PLUGIN_H
#define KORVANE_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef const char* (*KorvaneGetTextFn)(void);
typedef int32_t (*KorvaneCommandFn)(void);
/* whiteListOn: 1 when the white list is applied, else 0; only its lowest 8 bits count. */
typedef int32_t (*KorvaneSwitchFn)(uint8_t whiteListOn, const char* adapterAddress);

const char* GetName(void);
const char* GetDescription(void);
const char* GetDateTime(void);
const char* GetVersion(void);
const char* GetAuthor(void);
int32_t Config(void);
int32_t Help(void);
int32_t TurnWorldOff(uint8_t whiteListOn, const char* adapterAddress);
int32_t TurnWorldOn(uint8_t whiteListOn, const char* adapterAddress);

/* Message boxes through the host (optional). The program runs each plug-in use in a helper
 * process that exports this function; a plug-in finds it with
 * dlsym(RTLD_DEFAULT, "KorvaneShowMessage") and shows its boxes through it, so they reach the
 * user wherever the program shows its own (its screen, a session attached to the service, or
 * standard error with the default answer when nobody can see them). Texts as above.
 * Returns the answer. */
enum {
    KORVANE_ICON_NONE = 0,
    KORVANE_ICON_INFORMATION = 1,
    KORVANE_ICON_WARNING = 2,
    KORVANE_ICON_ERROR = 3,
    KORVANE_ICON_QUESTION = 4
};
enum {
    KORVANE_BUTTONS_OK = 0,
    KORVANE_BUTTONS_OK_CANCEL = 1,
    KORVANE_BUTTONS_YES_NO = 2,
    KORVANE_BUTTONS_YES_NO_CANCEL = 3
};
/* Answers; also the default button (0: the first button). */
enum {
    KORVANE_ANSWER_OK = 1,
    KORVANE_ANSWER_CANCEL = 2,
    KORVANE_ANSWER_YES = 6,
    KORVANE_ANSWER_NO = 7
};
typedef int32_t (*KorvaneShowMessageFn)(const char* text, const char* caption, int32_t icon,
                                        int32_t buttons, int32_t defaultAnswer);

#ifdef __cplusplus
}
#endif

#endif /* KORVANE_PLUGIN_H */
