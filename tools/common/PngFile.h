// Writes helper programs' pictures as PNG files.
#pragma once

#include "RgbImage.h"

#include <string>

// Writes image to path as an 8-bit RGB PNG. The bytes go to a temporary file
// in the same folder that replaces path only once complete. Returns an empty
// string, or "<path>: <reason>".
std::string writePng(const std::string& path, const RgbImage& image);
