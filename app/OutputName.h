// Where a converted picture is written.
#pragma once

#include <string>

// The input's name with the extension of its last path component replaced by
// ".fnt" (font strips) or ".img": "pics.old/photo" gives "pics.old/photo.img",
// "photo.old.png" gives "photo.old.img". A leading dot starts no extension:
// ".hidden" gives ".hidden.img".
std::string OutputFileName(const std::string& input, bool font);

// The same name placed in outputDir instead of beside the input:
// ("out", "pics/photo.png") gives "out/photo.img". An empty outputDir keeps
// the output beside the input.
std::string OutputFileName(const std::string& input, bool font, const std::string& outputDir);
