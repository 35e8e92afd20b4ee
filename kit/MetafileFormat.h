// Windows metafiles: the headers of placeable WMF and of EMF, and the size a
// metafile is drawn at.
//
// Drawing a metafile needs a 2D renderer, which lives in a module of its own
// (kit/metafile): the kit keeps only the strict sniffs, and its table names
// that module for both formats.
#pragma once

#include "Decoder.h"

#include <cstdint>

namespace kit {

// Metafiles are drawn at 96 dots per inch.
inline constexpr std::uint32_t kMetafileDotsPerInch = 96;

// The 22-byte header that makes a WMF placeable, and the standard metafile
// header after it ([MS-WMF] 2.3.2.3 META_PLACEABLE, 2.3.2.2 META_HEADER).
struct PlaceableWmfHeader {
    std::int16_t left = 0, top = 0, right = 0, bottom = 0; // the picture's bounding box, in metafile units
    std::uint16_t unitsPerInch = 0;
    std::uint16_t objectCount = 0;      // slots of the object table
    std::size_t recordsOffset = 0;      // where the first record begins
};
inline constexpr std::size_t kPlaceableHeaderBytes = 22;
inline constexpr std::size_t kWmfHeaderBytes = 18;

// Reads both headers; an error when they are not those of a placeable WMF.
std::optional<Error> readPlaceableWmfHeader(std::span<const std::uint8_t> bytes, PlaceableWmfHeader& header);

// The start of an EMF: its header record ([MS-EMF] 2.3.4.2 EMR_HEADER).
struct EmfHeader {
    std::int32_t boundsLeft = 0, boundsTop = 0, boundsRight = 0, boundsBottom = 0; // device units
    std::int32_t frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;     // 0.01 mm
    std::uint32_t headerBytes = 0;
    std::uint32_t fileBytes = 0; // as the header announces
};
inline constexpr std::size_t kEmfHeaderMinBytes = 88;

std::optional<Error> readEmfHeader(std::span<const std::uint8_t> bytes, EmfHeader& header);

// The picture's size in pixels at 96 dots per inch, rounded to the nearest
// pixel; 0 on a side for a frame that is empty (or draws to less than half a pixel).
ImageInfo placeableWmfPictureSize(const PlaceableWmfHeader& header);
ImageInfo emfPictureSize(const EmfHeader& header);

// A key, a header checksum and a standard header behind them.
bool sniffWmf(std::span<const std::uint8_t> bytes);
// A header record first, with the " EMF" signature and sizes that fit the file.
bool sniffEmf(std::span<const std::uint8_t> bytes);

} // namespace kit
