// Opening a file that a picture names, without letting the picture reach any
// file outside its own folder.
#pragma once

#include "KitError.h"

#include <string>
#include <string_view>

namespace kit {

// The folder of a file's path: everything before its last '/', "/" for a file
// at the root, "." for a bare name.
std::string folderOf(std::string_view path);

// Opens relative (a name such as "planes/red.pgm") for reading inside folder.
// Refused: an empty name, an absolute one, any ".." part, and any symbolic link
// on the way, since a link may point anywhere. The descriptor is the caller's to close.
Expected<int> openInsideFolder(const std::string& folder, std::string_view relative);

} // namespace kit
