// What a decoder learns from a picture's header about what the picture
// holds, beyond its size: what a report tells a user before converting (what
// converting keeps, drops or changes). Each field left at its default means
// the decoder does not say.
#pragma once

#include <cstdint>
#include <string>

namespace kit {

struct PictureDescription {
    // How the samples are stored: "RGB", "grey", "palette", "bilevel", "CMYK", "YCbCr".
    std::string colour;
    unsigned bitsPerSample = 0;   // bits of one sample (of one index, for a palette)
    unsigned paletteColours = 0;  // colours of the palette, for palette pictures
    bool signedSamples = false;   // two's complement samples, moved up by half their range
    bool alpha = false;           // an alpha channel or transparent colour (dropped)
    std::uint32_t frames = 1;     // frames or pages in the file; the first is converted
    bool moreFrames = false;      // further frames may follow that the header does not count
    // The stored orientation, 1 to 8 as TIFF and Exif number them; 0 when the
    // file names none. orientationApplied: whether decoding turns or flips
    // the picture to it.
    unsigned orientation = 0;
    bool orientationApplied = false;
    // A metafile's frame in its own units, drawn at 96 dots per inch.
    bool metafileFrame = false;
};

} // namespace kit
