/*
 * Watches clipboard changes. ClipboardChanged reads text only while monitoring is ticked.
 * CheckClipboardText normalises that text and passes anything shaped like a URL to
 * ClassifyAddress. The result goes either to a tray balloon or into the check form, which is then
 * filled, run and shown. The two click handlers keep the balloon box and its time edit enabled in
 * step with the monitor box.
 */
#include "lists/clipboard_monitor.h"

#include <exception>

namespace korvane::lists {
namespace {

constexpr int kClipboardBalloonSeconds = 10;

std::string TrimmedLowerCase(std::string_view text) {
    // Every byte up to 32 counts as blank, so tabs, line breaks and other control characters
    // around the copied text are trimmed.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    std::string lower(text);
    for (char& c : lower) {
        // Only ASCII letters are lowered; other bytes, such as UTF-8 sequences, pass through
        // unchanged.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

bool StartsLikeAUrl(std::string_view text) {
    for (std::string_view start : {"www.", "http://", "ftp://", "https://"}) {
        if (text.starts_with(start)) return true;
    }
    return false;
}

}  // namespace

void ClipboardMonitor::CheckClipboardText(std::string_view text) {
    const std::string url = TrimmedLowerCase(text);
    if (!StartsLikeAUrl(url)) return;
    const AddressCheck check = ClassifyAddress(url, subnets_, resolver_);
    if (controls_.CheckBoxEnableBalloons) {
        tray_.ShowBalloon({std::string(CategoryText(check.category)),
                           "Домен: " + check.host + "\n\r" + "IP адрес: " + check.address,
                           kClipboardBalloonSeconds});
        return;
    }
    // The form is driven as a user would drive it: set the address, run its change handler so its
    // controls follow the text, then press check before showing it.
    form_.controls.EditAddress = url;
    form_.EditAddressChange();
    form_.ButtonCheckClick();
    form_.Show();
}

void ClipboardMonitor::ClipboardChanged(
    const std::function<std::optional<std::string>()>& readText) {
    if (!controls_.CheckBoxClipboardMonitor) return;
    try {
        // An empty optional means the clipboard holds no text, and nothing is done.
        if (const std::optional<std::string> text = readText()) CheckClipboardText(*text);
    } catch (const std::exception&) {
        // A clipboard that cannot be read or checked is left alone, as with no text at all.
    }
}

void ClipboardMonitor::CheckBoxClipboardMonitorClick() {
    controls_.CheckBoxEnableBalloonsEnabled = controls_.CheckBoxClipboardMonitor;
    // Re-evaluating the balloon box also switches the time edit off whenever monitoring is off,
    // whatever the balloon tick.
    CheckBoxEnableBalloonsClick(controls_);
}

void CheckBoxEnableBalloonsClick(settings::Controls& controls) {
    controls.EditBaloonShowTimeEnabled =
        controls.CheckBoxEnableBalloons && controls.CheckBoxEnableBalloonsEnabled;
}

}  // namespace korvane::lists
