// The viewer's keys, listed by the program's --help and by the window's F1.
#pragma once

namespace base {

inline constexpr const char kViewerKeys[] =
    "  Right, Page Down   next file\n"
    "  Left, Page Up      previous file\n"
    "  Home, End          first, last file\n"
    "  +, -               zoom in, out (1 x to 8 x, nearest pixels)\n"
    "  0                  back to 1 x\n"
    "  K                  colour key from the top-left pixel, over a checkerboard\n"
    "  F                  font page: typing edits the text line, Backspace deletes,\n"
    "                     Enter starts a new line, Escape goes back to the picture\n"
    "                     (Ctrl with +, -, 0 and K works there too)\n"
    "  Ctrl+Shift+S       save the screen as NAME.screen.png beside the file\n"
    "  F1                 this list\n";

} // namespace base
