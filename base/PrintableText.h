// Text from outside the program (file names, bytes of a file, a library's
// words) made fit for one line of a terminal.
#pragma once

#include <string>
#include <string_view>

namespace base {

// Control characters become escapes (\n, \r, \t, \x1b and the like), and so do
// DEL, the C1 controls and bytes that are not UTF-8, so that nothing in text
// can end a message's line or reach the terminal as a command. Printable
// UTF-8, backslashes included, passes unchanged: printable(printable(t)) is
// printable(t).
std::string printable(std::string_view text);

} // namespace base
