// The 2D renderer's application object, made on demand.
#pragma once

#include "kit/KitError.h"

#include <optional>

namespace kit::metafile {

// Makes sure a QGuiApplication exists, which text and SVG rendering need.
// The program's own one (the preview window's) is used when there is one.
// Otherwise one is made on the offscreen platform, which never touches the
// window system, and kept for the rest of the process. Qt wants its
// application object made on the process's main thread, so on any other
// thread without one this fails as unsupported, with the reason.
std::optional<Error> ensureGuiApplication();

} // namespace kit::metafile
