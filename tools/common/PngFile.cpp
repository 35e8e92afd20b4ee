/*
 * Encodes a picture with libpng into a temporary file, then renames that file over the target.
 * Each step after the encoding keeps an earlier reason, so the caller hears of the first failure.
 * A failure once the temporary file exists also removes it.
 */
#include "PngFile.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

std::string writePng(const std::string& path, const RgbImage& image)
{
    if (image.width <= 0 || image.height <= 0)
        return path + ": the picture is empty";

    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return path + ": " + std::strerror(errno);
    // mkstemp makes the file private; give it the mode a new file gets.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so it is put back at once; a mask of 022 gives mode
    // 0644.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        // Saved first, because close and remove may change errno.
        const int error = errno;
        close(fd);
        std::remove(temporary.c_str());
        return path + ": " + std::strerror(error);
    }

    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    png.format = PNG_FORMAT_RGB;
    static_assert(sizeof(Rgb) == 3, "rows are handed to libpng as they lie");
    const bool written = png_image_write_to_stdio(&png, file, 0, image.pixels.data(), 0, nullptr) != 0;
    std::string reason = written ? std::string() : std::string(png.message);
    png_image_free(&png);
    // The data must reach the disk before the rename, or a crash could leave path naming an
    // incomplete file.
    if (std::fflush(file) != 0 || fsync(fileno(file)) != 0) {
        if (reason.empty())
            reason = std::strerror(errno);
    }
    if (std::fclose(file) != 0 && reason.empty())
        reason = std::strerror(errno);
    if (reason.empty() && std::rename(temporary.c_str(), path.c_str()) != 0)
        reason = std::strerror(errno);
    if (!reason.empty()) {
        std::remove(temporary.c_str());
        return path + ": " + reason;
    }
    return {};
}
