#include "adapters/WindowSystem.h"

#include <QByteArray>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace encryptor {

namespace {

bool Set(const char* name) {
    return !qEnvironmentVariableIsEmpty(name);
}

// The screen a client of the X display in DISPLAY gets by default.
int DefaultScreenNumber() {
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    const bool parsed = xcb_parse_display(nullptr, &host, &display, &screen) != 0;
    std::free(host);
    return parsed ? screen : 0;
}

bool CompositingManagerRuns(xcb_connection_t* connection) {
    // A compositing manager owns the selection _NET_WM_CM_S<screen> while it runs.
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreenNumber());
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr);
    if (!atom) {
        return false;
    }
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE) {
        return false;  // nobody ever named it, so nobody owns it
    }
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
}

}  // namespace

void PreferXWayland() {
    if (Set("QT_QPA_PLATFORM")) {
        return;
    }
    const bool waylandSession =
        Set("WAYLAND_DISPLAY") ||
        qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
    if (!waylandSession) {
        return;
    }
    // Qt tries the platforms in this order and takes the first that starts.
    qputenv("QT_QPA_PLATFORM", Set("DISPLAY") ? "xcb;wayland" : "wayland;xcb");
}

bool DisplayComposites() {
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        return true;
    }
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 && CompositingManagerRuns(x11->connection());
}

}  // namespace encryptor
