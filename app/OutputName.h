// Where a converted picture is written.
#pragma once

#include <string>

// The input's name with the extension of its last path component replaced by
// ".fnt" (font strips) or ".img": "pics.old/photo" gives "pics.old/photo.img",
// "photo.old.png" gives "photo.old.img". A leading dot starts no extension:
// ".hidden" gives ".hidden.img".
std::string OutputFileName(const std::string& input, bool font);
