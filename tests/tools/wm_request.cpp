// wm-request close|ping WINDOW
//
// Sends an X window what a window manager sends it. WINDOW is the window's id, in decimal or with
// 0x in hexadecimal.
//
// close: asks the window to close (WM_DELETE_WINDOW of the WM_PROTOCOLS protocol), as a window
//        manager or a task bar does. Exits 0 once the request is sent.
// ping:  asks whether the window's program is alive (_NET_WM_PING), as a window manager does
//        before it offers to end a program that does not respond. Exits 0 once the program has
//        answered, 1 if it does not answer within five seconds.
//
// Exits 1 if the request cannot be sent, 2 on a usage error.
#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr std::uint32_t kPingTime = 4242;  // identifies the answer to this ping
constexpr auto kPingTimeout = std::chrono::seconds(5);

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

bool Send(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t protocol,
          std::uint32_t time) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = Atom(connection, "WM_PROTOCOLS");
    message.data.data32[0] = protocol;
    message.data.data32[1] = time;
    message.data.data32[2] = window;
    const xcb_void_cookie_t sent = xcb_send_event_checked(
        connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    const Reply<xcb_generic_error_t> error(xcb_request_check(connection, sent), &std::free);
    return !error && message.type != XCB_ATOM_NONE && protocol != XCB_ATOM_NONE;
}

// Waits for the window's program to send the ping back to the root window, as it is to do.
bool PingAnswered(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t ping) {
    const auto deadline = std::chrono::steady_clock::now() + kPingTimeout;
    pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (std::chrono::steady_clock::now() < deadline) {
        while (const Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection), &std::free}) {
            if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) {
                continue;
            }
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
            if (message->data.data32[0] == ping && message->data.data32[1] == kPingTime &&
                message->data.data32[2] == window) {
                return true;
            }
        }
        ::poll(&fd, 1, 100);
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    const bool close = argc == 3 && std::strcmp(argv[1], "close") == 0;
    const bool ping = argc == 3 && std::strcmp(argv[1], "ping") == 0;
    if (!close && !ping) {
        std::fprintf(stderr, "usage: wm-request close|ping WINDOW\n");
        return 2;
    }
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[2], nullptr, 0));
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "wm-request: cannot open the display\n");
        return 1;
    }
    bool ok = false;
    if (close) {
        ok = Send(connection, window, Atom(connection, "WM_DELETE_WINDOW"), XCB_CURRENT_TIME);
    } else {
        // The answer goes to the root window, for whoever listens there for structure changes
        // (or redirects them, as only a window manager may).
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const std::uint32_t listen = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &listen);
        const xcb_atom_t pingAtom = Atom(connection, "_NET_WM_PING");
        ok = Send(connection, window, pingAtom, kPingTime) &&
             PingAnswered(connection, window, pingAtom);
        if (!ok) {
            std::fprintf(stderr, "wm-request: no answer to the ping\n");
        }
    }
    xcb_disconnect(connection);
    return ok ? 0 : 1;
}
