/* The floor of a conversion: decodes each file with the library alone, in one
 * process, and keeps nothing. JPEG through libjpeg, PNG through libpng, GIF
 * through giflib, TIFF strips and tiles through libtiff; the kind is told by
 * the first bytes. bench/run.sh times it beside the converter.
 *
 *   decode_floor FILE...
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

/* The caller must hand over the file at its first byte, and keeps ownership: the stdio source
   neither rewinds nor closes it. */
static int decodeJpeg(FILE* file)
{
    struct jpeg_decompress_struct info;
    struct jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors); /* exits on damage: the inputs are the bench's own */
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    /* The output size is settled only once decompression has started, so the row is allocated
       here. It comes from the image pool, which libjpeg frees itself, so there is no free below. */
    JSAMPARRAY row = (*info.mem->alloc_sarray)((j_common_ptr)&info, JPOOL_IMAGE,
                                               info.output_width * info.output_components, 1);
    /* Each jpeg_read_scanlines call advances output_scanline, which is what ends the loop; every
       row overwrites the one before. */
    while (info.output_scanline < info.output_height)
        jpeg_read_scanlines(&info, row, 1);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return 0;
}

static int decodePng(FILE* file)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png_create_info_struct(png);
    /* With no error handlers given, libpng reports an error in any later call by jumping back
       here. */
    if (setjmp(png_jmpbuf(png)))
        return 1;
    png_init_io(png, file);
    png_read_info(png, info);
    /* Must come before png_read_update_info to count in the row size. It gives 7 passes for an
       interlaced file and 1 otherwise, and each pass reads the full height. */
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    png_bytep row = malloc(png_get_rowbytes(png, info));
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < png_get_image_height(png, info); ++y)
            png_read_row(png, row, NULL);
    }
    png_read_end(png, NULL);
    free(row);
    png_destroy_read_struct(&png, &info, NULL);
    return 0;
}

static int decodeGif(const char* name)
{
    int error = 0;
    GifFileType* gif = DGifOpenFileName(name, &error);
    if (!gif)
        return 1;
    /* Decodes all the images of the file into memory held by gif, which closing it releases. */
    int result = DGifSlurp(gif) == GIF_OK ? 0 : 1;
    DGifCloseFile(gif, &error);
    return result;
}

static int decodeTiff(const char* name)
{
    TIFF* tiff = TIFFOpen(name, "r");
    if (!tiff)
        return 1;
    int tiled = TIFFIsTiled(tiff);
    /* The decoded size of a full tile or strip, so one buffer serves them all. */
    tmsize_t size = tiled ? TIFFTileSize(tiff) : TIFFStripSize(tiff);
    uint32_t count = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    void* buffer = _TIFFmalloc(size);
    for (uint32_t i = 0; i < count; ++i) {
        if (tiled)
            TIFFReadEncodedTile(tiff, i, buffer, size);
        else
            TIFFReadEncodedStrip(tiff, i, buffer, size);
    }
    _TIFFfree(buffer);
    TIFFClose(tiff);
    return 0;
}

int main(int argc, char** argv)
{
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        FILE* file = fopen(argv[i], "rb");
        unsigned char magic[4] = {0};
        if (!file || fread(magic, 1, 4, file) != 4) {
            fprintf(stderr, "%s: cannot read\n", argv[i]);
            failed = 1;
            continue;
        }
        /* The JPEG and PNG decoders read on from this stream and need the four bytes back; the GIF
           and TIFF ones open the file again by name. */
        rewind(file);
        /* Stays 1 when no signature matches, so an unknown kind is reported as not decoded. */
        int result = 1;
        /* Comparing four bytes of "II*" takes in the string's closing zero, which is the fourth
           byte of a little-endian TIFF; "MM\0*" is the big-endian order. */
        if (magic[0] == 0xFF && magic[1] == 0xD8)
            result = decodeJpeg(file);
        else if (memcmp(magic, "\x89PNG", 4) == 0)
            result = decodePng(file);
        else if (memcmp(magic, "GIF8", 4) == 0)
            result = decodeGif(argv[i]);
        else if (memcmp(magic, "II*", 4) == 0 || memcmp(magic, "MM\0*", 4) == 0)
            result = decodeTiff(argv[i]);
        fclose(file);
        if (result) {
            fprintf(stderr, "%s: not decoded\n", argv[i]);
            failed = 1;
        }
    }
    return failed;
}
