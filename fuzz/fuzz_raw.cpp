// The raw image reader on arbitrary file contents.
#include "gfx/RawImageFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The reader takes a file name: hand it an anonymous in-memory file.
    int fd = memfd_create("fuzz-raw", MFD_CLOEXEC);
    if (fd < 0)
        std::abort();
    if (size > 0 && write(fd, data, size) != ssize_t(size))
        std::abort();
    GfxBitmap* bitmap = GfxReadRawImage("/proc/self/fd/" + std::to_string(fd));
    if (bitmap) {
        // A loaded picture has exactly the header's size and colours with bits 24-31 clear.
        if (size < 4 + 3u * std::size_t(bitmap->width) * std::size_t(bitmap->height))
            std::abort();
        GfxPixelRows rows = GfxGetBitmapRows(bitmap);
        for (int y = 0; rows.pixels && y < rows.height; ++y)
            for (int x = 0; x < rows.width; ++x)
                if (GfxGetPixel(bitmap, x, y) >> 24)
                    std::abort();
        GfxFreeBitmap(bitmap);
    }
    close(fd);
    return 0;
}
