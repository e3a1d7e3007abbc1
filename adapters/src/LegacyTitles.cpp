/*
 * Rewrites WM_NAME in UTF-8 after Qt has set it, through an event filter on the whole application.
 * The filter picks out top-level widgets as they are shown or retitled, and Write replaces the
 * property over Qt's own X connection. The filter object belongs to the application and lets
 * events through unchanged.
 */
#include "adapters/LegacyTitles.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace encryptor {

namespace {

class LegacyTitles : public QObject {
  public:
    explicit LegacyTitles(xcb_connection_t* connection)
        : QObject(qApp), connection_(connection), utf8String_(Atom("UTF8_STRING")) {
        qApp->installEventFilter(this);
    }

  protected:
    // Qt writes the title as a window is shown and as its title changes, before the event.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((event->type() == QEvent::Show || event->type() == QEvent::WindowTitleChange) &&
            watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            // The window must already exist natively, because winId() in Write would otherwise
            // create it early, on a mere change of title.
            if (widget->isWindow() && widget->testAttribute(Qt::WA_WState_Created)) {
                Write(*widget);
            }
        }
        return false;
    }

  private:
    xcb_atom_t Atom(const char* name) const {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        // A failed request leaves no atom, and Write then does nothing, so Qt's title stays.
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    }

    void Write(QWidget& window) const {
        if (utf8String_ == XCB_ATOM_NONE) {
            return;
        }
        const QByteArray title = window.windowHandle() ? window.windowHandle()->title().toUtf8()
                                                       : window.windowTitle().toUtf8();
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE,
                            static_cast<xcb_window_t>(window.winId()), XCB_ATOM_WM_NAME,
                            utf8String_, 8, static_cast<std::uint32_t>(title.size()),
                            title.constData());
        // xcb buffers requests, so without the flush the new title could wait until something else
        // is sent.
        xcb_flush(connection_);
    }

    xcb_connection_t* connection_;
    xcb_atom_t utf8String_;
};

}  // namespace

void KeepLegacyTitlesReadable() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // The static runs this once, so repeated calls add no second filter; a first attempt on X11
    // that finds no connection is not retried.
    static const bool installed = x11 && x11->connection() && new LegacyTitles(x11->connection());
    (void)installed;
}

}  // namespace encryptor
