/*
 * Asks the X server through Xkb for the named lock indicators, keeping their atoms between reads
 * so that a repeated poll need not intern the names again.
 */
#include "KeyIndicators.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

// The X11 headers come last: their macros (None, Bool, Status ...) clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace ui {

struct KeyLockReader::X11Atoms {
    Display* display;
    Atom capsLock;
    Atom numLock;
    Atom scrollLock;
};

KeyLockReader::KeyLockReader() = default;
// Defaulted here, where X11Atoms is complete, because unique_ptr cannot delete an incomplete type.
KeyLockReader::~KeyLockReader() = default;

KeyLockState KeyLockReader::read()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return {};
    // Atoms belong to one X server, so a different display pointer forces a new lookup.
    if (!m_atoms || m_atoms->display != display) {
        m_atoms = std::make_unique<X11Atoms>(X11Atoms{display, XInternAtom(display, "Caps Lock", False),
                                                      XInternAtom(display, "Num Lock", False),
                                                      XInternAtom(display, "Scroll Lock", False)});
    }
    auto indicator = [display](Atom name) {
        int on = 0;
        // A keyboard without an indicator of that name makes the call return False, which reads as
        // off while known stays true.
        return XkbGetNamedIndicator(display, name, nullptr, &on, nullptr, nullptr) && on;
    };
    KeyLockState state;
    state.known = true;
    state.capsLock = indicator(m_atoms->capsLock);
    state.numLock = indicator(m_atoms->numLock);
    state.scrollLock = indicator(m_atoms->scrollLock);
    return state;
}

} // namespace ui
