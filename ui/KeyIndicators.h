// The state of the keyboard's lock keys, as far as the window system tells it.
#pragma once

#include <memory>

namespace ui {

struct KeyLockState {
    bool known = false; // false where the window system does not tell (offscreen, Wayland)
    bool capsLock = false;
    bool numLock = false;
    bool scrollLock = false;
};

// Reads the lock indicators; on X11 through the XKB extension.
class KeyLockReader {
public:
    KeyLockReader();
    ~KeyLockReader();
    KeyLockState read();

private:
    struct X11Atoms;
    std::unique_ptr<X11Atoms> m_atoms; // looked up on the first read
};

} // namespace ui
