/*
 * Answers questions about X selections through Qt's own xcb connection. A selection's atom is
 * interned, its owner window is queried, and SelectionOwnerProperty then reads one property from
 * that window, each step a synchronous round trip. When built without xcb, or when Qt runs on
 * another platform, every function answers as if no owner existed, and ScreenSelection uses screen
 * 0.
 */
#include "ui/x11_selections.h"

#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>
#include <memory>
#ifdef KORVANE_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace korvane::ui {

#ifdef KORVANE_HAVE_XCB
namespace {

// xcb's replies are malloc'ed.
struct FreeReply {
    // xcb replies must be released with free rather than delete, so ReplyPtr carries this deleter.
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

xcb_connection_t* Connection() {
    // Null when there is no application or it is not on the xcb platform; callers then treat every
    // selection as unowned.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* connection, const std::string& name) {
    // With only_if_exists at 0 the atom is created if needed; a failed request gives a null reply
    // and XCB_NONE.
    const ReplyPtr<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr));
    return atom ? atom->atom : XCB_NONE;
}

xcb_window_t Owner(xcb_connection_t* connection, const std::string& selection) {
    const xcb_atom_t atom = Atom(connection, selection);
    if (atom == XCB_NONE) return XCB_NONE;
    const ReplyPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, atom), nullptr));
    return owner ? owner->owner : XCB_NONE;
}

}  // namespace
#endif

std::string ScreenSelection(const std::string& prefix) {
    int screen = 0;
#ifdef KORVANE_HAVE_XCB
    char* host = nullptr;
    int display = 0;
    // A null name makes xcb parse DISPLAY: ":0.1" gives screen 1 and ":0" gives 0, and a parse
    // failure falls back to 0. The host string is allocated by xcb and freed here.
    if (!xcb_parse_display(nullptr, &host, &display, &screen)) screen = 0;
    std::free(host);
#endif
    return prefix + std::to_string(screen);
}

bool SelectionOwned(const std::string& selection) {
#ifdef KORVANE_HAVE_XCB
    xcb_connection_t* connection = Connection();
    return connection && Owner(connection, selection) != XCB_NONE;
#else
    (void)selection;
    return false;
#endif
}

std::optional<std::string> SelectionOwnerProperty(const std::string& selection,
                                                  const std::string& property) {
#ifdef KORVANE_HAVE_XCB
    xcb_connection_t* connection = Connection();
    if (!connection) return std::nullopt;
    const xcb_window_t owner = Owner(connection, selection);
    const xcb_atom_t name = Atom(connection, property);
    if (owner == XCB_NONE || name == XCB_NONE) return std::nullopt;
    // Settings are a few kilobytes; a megabyte is plenty and keeps a broken owner in bounds.
    const ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, owner, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 18),
        nullptr));
    // The request counts its length in 4-byte units, so 1 << 18 units is the megabyte. Only 8-bit
    // data is returned as bytes; a missing reply or a 16- or 32-bit property gives nullopt.
    if (!reply || reply->format != 8) return std::nullopt;
    // Copies exactly value_length bytes, so embedded zero bytes survive; anything past the
    // requested length is cut off.
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
#else
    (void)selection;
    (void)property;
    return std::nullopt;
#endif
}

}  // namespace korvane::ui
