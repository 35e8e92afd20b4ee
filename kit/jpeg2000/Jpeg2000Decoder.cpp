#include "Jpeg2000Decoder.h"

#include "Jpeg2000Boxes.h"
#include "Jpeg2000Colour.h"
#include "Jpeg2000Grid.h"
#include "kit/RowStrips.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <openjpeg.h>

namespace kit {

namespace {

// The reference grid.
using jpeg2000::Area;
using jpeg2000::ceilDiv;
// What is read from the bytes without OpenJPEG.
using jpeg2000::checkSizMarker;
using jpeg2000::codeBlockShape;
using jpeg2000::fileCutShort;
using jpeg2000::findCodeStream;
using jpeg2000::Jp2Colours;
using jpeg2000::jp2Colours;
using jpeg2000::kEnumeratedCmyk;
using jpeg2000::kEnumeratedEsycc;
using jpeg2000::kEnumeratedSycc;
using jpeg2000::paletteChannels;
// From decoded components to pixels.
using jpeg2000::chromaInBand;
using jpeg2000::Layout;

// OpenJPEG reads the file's bytes from memory through these callbacks.
// pastEnd records that it asked for bytes beyond the end: a file cut short,
// whatever OpenJPEG makes of it.
struct MemoryInput {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
    bool pastEnd = false;
};

OPJ_SIZE_T readInput(void* buffer, OPJ_SIZE_T size, void* data)
{
    auto* input = static_cast<MemoryInput*>(data);
    const std::size_t left = input->bytes.size() - input->position;
    if (left == 0) {
        input->pastEnd = true;
        return OPJ_SIZE_T(-1);
    }
    const std::size_t count = std::min<std::size_t>(size, left);
    std::memcpy(buffer, input->bytes.data() + input->position, count);
    input->position += count;
    return count;
}

OPJ_OFF_T skipInput(OPJ_OFF_T count, void* data)
{
    auto* input = static_cast<MemoryInput*>(data);
    if (count < 0) {
        if (std::uint64_t(-(count + 1)) >= input->position)
            return -1;
        input->position -= std::size_t(-count);
        return count;
    }
    if (std::uint64_t(count) > input->bytes.size() - input->position) {
        input->pastEnd = true;
        input->position = input->bytes.size();
        return -1;
    }
    input->position += std::size_t(count);
    return count;
}

OPJ_BOOL seekInput(OPJ_OFF_T offset, void* data)
{
    auto* input = static_cast<MemoryInput*>(data);
    if (offset < 0)
        return OPJ_FALSE;
    if (std::uint64_t(offset) > input->bytes.size()) {
        input->pastEnd = true;
        return OPJ_FALSE;
    }
    input->position = std::size_t(offset);
    return OPJ_TRUE;
}

// OpenJPEG's messages end with a line feed; the first error is kept as the reason.
void keepFirstError(const char* message, void* data)
{
    auto* reason = static_cast<std::string*>(data);
    if (!reason->empty() || !message)
        return;
    *reason = message;
    while (!reason->empty() && (reason->back() == '\n' || reason->back() == ' '))
        reason->pop_back();
}

void ignoreMessage(const char*, void*) {}

// Pictures from this many pixels on (2048 x 2048) are decoded on several threads.
constexpr std::uint64_t kThreadedPixels = std::uint64_t(1) << 22;

// What OpenJPEG keeps for each code block of the tile it decodes, whether or
// not the block holds data or lies in the rows decoded (measured: some 450
// bytes).
constexpr double kCodeBlockRecordBytes = 512;

// The rows of the reference grid decoded at once: the whole picture, or bands
// whose edges lie at origin + k x step.
struct BandPlan {
    double needed = 0; // bytes, for a refusal's message
    bool fits = false;
    std::uint32_t step = 0; // 0: the whole picture at once
    std::uint32_t origin = 0;
};

// What OpenJPEG's decoding threads hold beside the shared buffers: code block
// and wavelet scratch, a few megabytes each.
constexpr double kThreadBytes = double(8 << 20);

// Rows beyond a band that OpenJPEG decodes along with it: the code blocks
// reaching into the band at every resolution and the wavelet filters' reach.
constexpr double kWindowMarginRows = 128;

// Bands are aligned to every component's sampling step; a step this large
// (sampling is at most 255) is decoded whole or refused.
constexpr std::uint64_t kMaxBandAlignment = 4096;

class Jpeg2000Decoder final : public Decoder {
public:
    Jpeg2000Decoder(std::span<const std::uint8_t> bytes, std::uint32_t bandRows) : m_bandRows(bandRows)
    {
        m_input.bytes = bytes;
    }
    ~Jpeg2000Decoder() override { closeReader(); }
    Jpeg2000Decoder(const Jpeg2000Decoder&) = delete;
    Jpeg2000Decoder& operator=(const Jpeg2000Decoder&) = delete;

    std::optional<Error> readHeader(const Limits& limits)
    {
        std::uint64_t pixels = 0;
        if (auto sizError = checkSizMarker(m_input.bytes, limits, pixels))
            return sizError;
        m_pixels = pixels;
        if (auto openError = openReader())
            return openError;
        return checkHeader(limits);
    }

    ImageInfo info() const override { return {m_width, m_height}; }

    // From the header's components and the layout chosen for them. A JP2
    // palette is applied while decoding, so its index component is described.
    PictureDescription describe() const override
    {
        PictureDescription description;
        if (!m_image || m_image->numcomps == 0 || !m_image->comps)
            return description;
        const opj_image_comp_t& first = m_image->comps[0];
        description.bitsPerSample = first.prec;
        description.signedSamples = first.sgnd != 0;
        const Jp2Colours colours = jp2Colours(m_input.bytes);
        if (colours.columns != 0) {
            description.colour = "palette";
            description.paletteColours = colours.entries;
            description.signedSamples = false;
            return description;
        }
        unsigned used = 3;
        switch (m_layout) {
        case Layout::Grey: description.colour = "grey"; used = 1; break;
        case Layout::Rgb: description.colour = "RGB"; break;
        case Layout::Sycc:
        case Layout::Esycc: description.colour = "YCbCr"; break;
        case Layout::Cmyk: description.colour = "CMYK"; used = 4; break;
        }
        // The header's components do not yet carry the colour space the JP2
        // header names; decoding takes it from there.
        if (m_layout != Layout::Grey) {
            if (colours.colourSpace == kEnumeratedCmyk && m_image->numcomps >= 4) {
                description.colour = "CMYK";
                used = 4;
            } else if (colours.colourSpace == kEnumeratedSycc || colours.colourSpace == kEnumeratedEsycc) {
                description.colour = "YCbCr";
            }
        }
        // Components past those the layout uses (an alpha, most often) are not converted.
        description.alpha = m_image->numcomps > used;
        return description;
    }

    std::optional<Error> decode(const PixelTarget& target, const DecodeBudget& budget) override
    {
        m_threads = threadCount(budget.threads);
        const BandPlan plan = planBands(double(budget.workingBytes), false, m_threads);
        return decodeBands(plan, [&](std::uint32_t first, std::uint32_t count) -> std::optional<Error> {
            writePixels(PixelTarget{target.row(first), m_width, count, target.stride}, first);
            return std::nullopt;
        });
    }

    // Without a picture store: each band goes out a strip at a time, as
    // 3-byte RGB where the layout allows, else as pixel words; the strip is
    // counted in the budget.
    std::optional<Error> decodeRows(RowSink& sink, const DecodeBudget& budget) override
    {
        m_threads = threadCount(budget.threads);
        const BandPlan plan = planBands(double(budget.workingBytes), true, m_threads);
        const std::uint32_t stripRows = stripRowsFor(m_width, m_height);
        std::unique_ptr<std::uint32_t[]> strip(new (std::nothrow) std::uint32_t[std::size_t(m_width) * stripRows]);
        if (!strip)
            return outOfMemory("no memory for " + std::to_string(stripRows) + " rows of " + std::to_string(m_width) +
                               " pixels");
        return decodeBands(plan, [&](std::uint32_t first, std::uint32_t count) -> std::optional<Error> {
            for (std::uint32_t done = 0; done < count; done += stripRows) {
                const std::uint32_t rows = std::min(stripRows, count - done);
                if (writesRgbBytes(m_layout)) { // known once the band is decoded
                    auto* out = reinterpret_cast<std::uint8_t*>(strip.get());
                    writeRgbBytes(*m_image, m_layout, m_area, out, m_width, rows, first + done);
                    sink.rgbRows(out, rows);
                } else {
                    writePixels(PixelTarget{strip.get(), m_width, rows, m_width}, first + done);
                    sink.wordRows(strip.get(), m_width, rows);
                }
            }
            return std::nullopt;
        });
    }

    // A plan of one band holds the rows of the whole picture.
    bool streamsRows(const DecodeBudget& budget) const override
    {
        const BandPlan plan = planBands(double(budget.workingBytes), true, threadCount(budget.threads));
        return plan.fits && plan.step != 0;
    }

    // The whole picture decoded at once, when nothing limits it; or the
    // smallest bands' cost, for a picture that can only be decoded in bands.
    std::uint64_t rowsBytesWanted(unsigned threads) const override
    {
        const BandPlan plan = planBands(std::numeric_limits<double>::max(), true, threadCount(threads));
        return std::uint64_t(std::min(plan.needed, double(std::numeric_limits<std::uint64_t>::max() / 2)));
    }

private:

    // OpenJPEG reads the header again for every band: it decodes one area per
    // reading of a multi-tile code stream, and it takes its thread count only
    // before the header.
    std::optional<Error> openReader()
    {
        closeReader();
        m_input.position = 0;
        m_input.pastEnd = false;
        m_reason.clear();
        m_codec = opj_create_decompress(sniffJp2(m_input.bytes) ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
        if (!m_codec)
            return outOfMemory("no memory for the JPEG-2000 reader");
        opj_set_error_handler(m_codec, keepFirstError, &m_reason);
        opj_set_warning_handler(m_codec, ignoreMessage, nullptr);
        opj_set_info_handler(m_codec, ignoreMessage, nullptr);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        parameters.cp_reduce = 0; // full resolution
        if (!opj_setup_decoder(m_codec, &parameters))
            return failure("cannot set up the JPEG-2000 reader");
        // Strict mode (the default) makes a file cut short an error: out of
        // it, OpenJPEG 2.5.0 reads past its buffers on a tile-part cut short
        // right after its start of data.
        opj_decoder_set_strict_mode(m_codec, OPJ_TRUE);
        if (m_threads > 1)
            opj_codec_set_threads(m_codec, int(m_threads));

        m_stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
        if (!m_stream)
            return outOfMemory("no memory for the JPEG-2000 reader");
        opj_stream_set_user_data(m_stream, &m_input, nullptr);
        opj_stream_set_user_data_length(m_stream, m_input.bytes.size());
        opj_stream_set_read_function(m_stream, readInput);
        opj_stream_set_skip_function(m_stream, skipInput);
        opj_stream_set_seek_function(m_stream, seekInput);

        if (!opj_read_header(m_stream, m_codec, &m_image) || !m_image)
            return failure("unreadable header");
        return std::nullopt;
    }

    void closeReader()
    {
        if (m_image)
            opj_image_destroy(m_image);
        if (m_stream)
            opj_stream_destroy(m_stream);
        if (m_codec)
            opj_destroy_codec(m_codec);
        m_image = nullptr;
        m_stream = nullptr;
        m_codec = nullptr;
    }

    // OpenJPEG can decode code blocks on worker threads, but they cost about
    // a third more processor time: a 720 x 576 picture takes 59 ms on one
    // thread and 77 ms (54 ms of waiting) on two. So only a large picture
    // uses the threads it is allowed (up to 8).
    unsigned threadCount(unsigned allowed) const
    {
        if (allowed < 2 || m_pixels < kThreadedPixels || !opj_has_thread_support())
            return 1;
        return std::min(allowed, 8u);
    }

    Error failure(const char* what) const
    {
        if (m_input.pastEnd || fileCutShort(m_input.bytes))
            return truncated("the data ends before the picture does");
        return badData(m_reason.empty() ? std::string(what) : m_reason);
    }

    // The size of a component on the reference grid, as OpenJPEG computes it.
    static std::uint64_t componentWidth(const opj_image_t& image, const opj_image_comp_t& c)
    {
        return ceilDiv(image.x1, c.dx) - ceilDiv(image.x0, c.dx);
    }
    static std::uint64_t componentHeight(const opj_image_t& image, const opj_image_comp_t& c)
    {
        return ceilDiv(image.y1, c.dy) - ceilDiv(image.y0, c.dy);
    }

    // The same within the whole image area and within the current band.
    std::uint64_t wholeWidth(const opj_image_comp_t& c) const { return ceilDiv(m_area.x1, c.dx) - ceilDiv(m_area.x0, c.dx); }
    std::uint64_t wholeHeight(const opj_image_comp_t& c) const { return ceilDiv(m_area.y1, c.dy) - ceilDiv(m_area.y0, c.dy); }
    std::uint64_t bandHeight(const opj_image_comp_t& c) const { return ceilDiv(m_bandEnd, c.dy) - ceilDiv(m_bandStart, c.dy); }

    // The picture row where reference row y (a band's edge) starts.
    std::uint32_t pictureRow(std::uint64_t y) const
    {
        return std::uint32_t(ceilDiv(y, m_firstDy) - ceilDiv(m_area.y0, m_firstDy));
    }

    std::optional<Error> checkHeader(const Limits& limits)
    {
        const opj_image_t& image = *m_image;
        if (image.numcomps == 0 || !image.comps)
            return badData("a picture without components");
        if (image.x1 <= image.x0 || image.y1 <= image.y0)
            return badData("an empty image area");
        m_area = {image.x0, image.y0, image.x1, image.y1};
        m_componentCount = image.numcomps;
        double samples = 0;
        std::uint64_t alignment = 1;
        for (OPJ_UINT32 i = 0; i < image.numcomps; ++i) {
            const opj_image_comp_t& c = image.comps[i];
            if (c.dx == 0 || c.dy == 0)
                return badData("a component with no sampling step");
            if (c.prec == 0 || c.prec > 16)
                return unsupported("samples of " + std::to_string(c.prec) + " bits");
            samples += double(componentWidth(image, c)) * double(componentHeight(image, c));
            m_rowSamples.push_back({double(componentWidth(image, c)), c.dy});
            if (alignment <= kMaxBandAlignment)
                alignment = std::lcm(alignment, std::uint64_t(c.dy));
        }
        const opj_image_comp_t& first = image.comps[0];
        if (auto sizeError = checkPictureSize(componentWidth(image, first), componentHeight(image, first), limits))
            return sizeError;
        m_width = std::uint32_t(componentWidth(image, first));
        m_height = std::uint32_t(componentHeight(image, first));
        m_firstDy = first.dy;
        // A palette's components are as large as the first; OpenJPEG holds them beside it.
        const std::uint32_t palette = paletteChannels(m_input.bytes);
        if (palette > 0) {
            samples += double(palette) * double(m_width) * double(m_height);
            m_rowSamples.push_back({double(palette) * double(m_width), first.dy});
        }
        m_samples = samples;
        // Bands need edges OpenJPEG takes (32-bit signed) on every component's grid.
        const bool bandable = alignment <= kMaxBandAlignment && m_area.x1 <= 0x7FFFFFFFu && m_area.y1 <= 0x7FFFFFFFu;
        m_bandAlignment = bandable ? std::uint32_t(alignment) : 0;
        if (opj_codestream_info_v2_t* info = opj_get_cstr_info(m_codec)) {
            m_tiled = std::uint64_t(info->tw) * info->th > 1;
            m_tileY0 = info->ty0;
            m_tileHeight = info->tdy;
            m_tileArea = double(std::min<std::uint64_t>(info->tdx, m_area.x1 - m_area.x0)) *
                         double(std::min<std::uint64_t>(info->tdy, m_area.y1 - m_area.y0));
            opj_destroy_cstr_info(&info);
        }
        // The code block records of the tile being decoded, which OpenJPEG
        // makes for the whole tile even when it decodes a band of it.
        const double tileSamples = m_tiled ? m_tileArea * m_componentCount : m_samples;
        m_codeBlockBytes = codeBlockShape(findCodeStream(m_input.bytes).stream, std::uint16_t(std::min<OPJ_UINT32>(image.numcomps, 0xFFFF))).perSample *
                           tileSamples * kCodeBlockRecordBytes;
        const BandPlan plan = planBands(double(workingBytesBeside(m_width, m_height, limits)), false, 1);
        if (!plan.fits) {
            const std::string blocks = m_codeBlockBytes * 2 > plan.needed
                                           ? " (" + std::to_string(std::uint64_t(m_codeBlockBytes) >> 20) +
                                                 " MiB for the decoder's records of its code blocks)"
                                           : "";
            return tooLarge(std::to_string(image.numcomps) + " components of this size need about " +
                            std::to_string(std::uint64_t(plan.needed) >> 20) + " MiB beside the picture" + blocks +
                            "; at most " + std::to_string(workingBytesBeside(m_width, m_height, limits) >> 20) + " MiB");
        }
        // The components a JP2 palette makes appear only when decoding; without
        // one, the layout is known now and a picture we cannot show is refused
        // before its data are decoded.
        return chooseLayout(false);
    }

    // Samples of every component (and palette component) in rows reference
    // rows, counting a partial row at each edge.
    double bandSamples(double rows) const
    {
        double total = 0;
        for (const RowSamples& r : m_rowSamples)
            total += r.width * (rows / r.dy + 2);
        return total;
    }

    // How many rows to decode at once within allowed bytes. OpenJPEG keeps
    // every sample it decodes in 4 bytes. Decoding the whole picture costs its
    // samples, beside them the samples of the tile it decodes (a picture of
    // one tile is decoded in place) and the code blocks. A band costs its own
    // samples, and:
    // - in whole rows of tiles, one tile's samples and code blocks;
    // - cut from within tiles, the decoded windows of each resolution and the
    //   wavelet's scratch (three times the band's samples, measured) and the
    //   code block records of the whole tile (half a byte a sample).
    // OpenJPEG's records of one tile's code blocks are within those shares
    // for the usual blocks (64 x 64: an eighth of a byte a sample), but tiny
    // blocks in a large tile take gigabytes: the larger counts. The file's
    // bytes count too; streaming, so does the strip the rows go out through.
    BandPlan planBands(double allowed, bool streaming, unsigned threads) const
    {
        const double strip = streaming ? double(stripRowsFor(m_width, m_height)) * m_width * 4 : 0;
        const double fixed = double(m_input.bytes.size()) + double(threads) * kThreadBytes + strip;
        // The usual code blocks are within these shares; small ones count as counted.
        const double tileBlocks = std::max(m_tiled ? m_tileArea * m_componentCount * 8 : m_samples, m_codeBlockBytes);
        const double tileRecords = std::max(m_samples / 2, m_codeBlockBytes);
        const double whole = m_samples * 4 + tileBlocks + fixed;
        if (m_bandRows == 0 && whole <= allowed)
            return {whole, true, 0, 0};
        if (m_bandAlignment == 0)
            return {whole, false};
        const double areaHeight = double(m_area.y1 - m_area.y0);
        if (m_tiled && m_bandRows == 0 && m_tileHeight % m_bandAlignment == 0 && m_tileY0 % m_bandAlignment == 0) {
            auto cost = [&](double rows) {
                return bandSamples(rows) * 4 + std::max(m_tileArea * m_componentCount * 8, m_codeBlockBytes) + fixed;
            };
            if (cost(m_tileHeight) <= allowed) {
                std::uint64_t tileRows = 1;
                while (double(tileRows) * m_tileHeight < areaHeight && cost(double(tileRows + 1) * m_tileHeight) <= allowed)
                    ++tileRows;
                const std::uint64_t step = std::min<std::uint64_t>(tileRows * m_tileHeight, 0x7FFFFFFFu);
                return {cost(double(step)), true, std::uint32_t(step), m_tileY0};
            }
        }
        auto cost = [&](double rows) {
            return tileRecords + bandSamples(rows + kWindowMarginRows) * 12 + fixed;
        };
        const std::uint64_t alignment = m_bandAlignment;
        std::uint64_t step = m_bandRows ? std::max<std::uint64_t>(alignment, m_bandRows / alignment * alignment) : alignment;
        if (cost(double(step)) > allowed)
            return {cost(double(step)), false};
        if (m_bandRows == 0) {
            // The most aligned rows that fit, found by halving.
            std::uint64_t low = 1, high = std::uint64_t(areaHeight) / alignment + 1;
            while (low < high) {
                const std::uint64_t middle = (low + high + 1) / 2;
                if (cost(double(middle * alignment)) <= allowed)
                    low = middle;
                else
                    high = middle - 1;
            }
            step = std::min<std::uint64_t>(low * alignment, 0x7FFFFFFFu / alignment * alignment);
        }
        return {cost(double(step)), true, std::uint32_t(step), 0};
    }

    // Decodes the picture band by band, top first, handing write each band's
    // first picture row and its count of rows; stops at write's error.
    template<typename Write> std::optional<Error> decodeBands(const BandPlan& plan, Write write)
    {
        if (!plan.fits)
            return tooLarge("the picture needs about " + std::to_string(std::uint64_t(plan.needed) >> 20) +
                            " MiB to decode; more than allowed");
        for (std::uint64_t start = m_area.y0; start < m_area.y1;) {
            std::uint64_t end = m_area.y1;
            if (plan.step != 0) {
                end = plan.origin + ((start - plan.origin) / plan.step + 1) * plan.step;
                // A band with no row of some component (at a grid's odd start) joins the next.
                while (end < m_area.y1 && !everyComponentHasRows(start, end))
                    end += plan.step;
                end = std::min<std::uint64_t>(end, m_area.y1);
            }
            if (auto bandError = decodeBand(std::uint32_t(start), std::uint32_t(end), plan.step != 0, end == m_area.y1))
                return bandError;
            const std::uint32_t first = pictureRow(start);
            if (auto writeError = write(first, pictureRow(end) - first))
                return writeError;
            closeReader(); // what OpenJPEG holds for this band
            start = end;
        }
        return std::nullopt;
    }

    bool everyComponentHasRows(std::uint64_t start, std::uint64_t end) const
    {
        for (const RowSamples& r : m_rowSamples)
            if (ceilDiv(end, r.dy) == ceilDiv(start, r.dy))
                return false;
        return true;
    }

    std::optional<Error> decodeBand(std::uint32_t start, std::uint32_t end, bool banded, bool last)
    {
        if (auto openError = openReader())
            return openError;
        m_bandStart = start;
        m_bandEnd = end;
        if (m_image->numcomps != m_componentCount || m_image->x0 != m_area.x0 || m_image->y0 != m_area.y0 ||
            m_image->x1 != m_area.x1 || m_image->y1 != m_area.y1)
            return badData("the header changed between readings");
        if (!opj_set_decoded_resolution_factor(m_codec, 0))
            return failure("cannot choose the full resolution");
        if (banded && !opj_set_decode_area(m_codec, m_image, OPJ_INT32(m_area.x0), OPJ_INT32(start), OPJ_INT32(m_area.x1),
                                           OPJ_INT32(end)))
            return failure("cannot choose the rows to decode");
        if (!opj_decode(m_codec, m_stream, m_image))
            return failure("damaged image data");
        // A file that ends where the next marker should be (EOC, for one) is
        // cut short even where OpenJPEG has all the tiles it needs.
        if (m_input.pastEnd)
            return truncated("the data ends before the picture does");
        // What follows the code stream (further JP2 boxes) does not change the
        // picture; a band before the last may leave OpenJPEG inside the code stream.
        if (last)
            opj_end_decompress(m_codec, m_stream);
        const bool firstBand = start == m_area.y0;
        const Layout before = m_layout;
        if (auto layoutError = chooseLayout(true))
            return layoutError;
        if (!firstBand && m_layout != before)
            return badData("the components changed between bands");
        return std::nullopt;
    }
    // Whether component i has sampling steps dx and dy and, once decoded, the
    // size and place they give within the band.
    bool onGrid(OPJ_UINT32 i, OPJ_UINT32 dx, OPJ_UINT32 dy, bool decoded) const
    {
        const opj_image_comp_t& c = m_image->comps[i];
        return c.dx == dx && c.dy == dy &&
               (!decoded || (c.w == wholeWidth(c) && c.h == bandHeight(c) && c.y0 == ceilDiv(m_bandStart, c.dy)));
    }

    // The components after decoding (a JP2 palette adds some, channel
    // definitions reorder them) decide the layout, as in opj_decompress.
    std::optional<Error> chooseLayout(bool decoded)
    {
        const opj_image_t& image = *m_image;
        const OPJ_UINT32 count = image.numcomps;
        if (count == 0 || !image.comps)
            return badData("no components decoded");
        for (OPJ_UINT32 i = 0; i < std::min<OPJ_UINT32>(count, 4); ++i) {
            const opj_image_comp_t& c = image.comps[i];
            if ((decoded && !c.data) || c.dx == 0 || c.dy == 0 || c.prec == 0 || c.prec > 16)
                return badData("a component without usable samples");
        }
        const opj_image_comp_t& first = image.comps[0];
        if (decoded && (first.w != m_width || first.h != pictureRow(m_bandEnd) - pictureRow(m_bandStart) ||
                        !onGrid(0, first.dx, first.dy, true)))
            return badData("the first component changed size while decoding");

        if (count < 3) {
            m_layout = Layout::Grey;
            return std::nullopt;
        }
        const bool chromaSubsampled = image.comps[1].dx != 1 || image.comps[1].dy != 1 ||
                                      image.comps[2].dx != 1 || image.comps[2].dy != 1;
        // opj_decompress takes three components with halved chroma for sYCC whatever the file declares.
        const bool sycc = image.color_space == OPJ_CLRSPC_SYCC ||
                          (count == 3 && first.dx == first.dy && image.comps[1].dx != 1);
        const bool sameGrid = onGrid(1, first.dx, first.dy, decoded) && onGrid(2, first.dx, first.dy, decoded);
        if (sycc) {
            const bool luma = first.dx == 1 && first.dy == 1;
            const auto& cb = image.comps[1];
            const auto& cr = image.comps[2];
            const bool halvedSteps = cb.dx == 2 && cr.dx == 2 && cb.dy == cr.dy && (cb.dy == 1 || cb.dy == 2);
            if (luma && (halvedSteps || !chromaSubsampled)) {
                // A picture one pixel wide or high at an odd place has no chroma sample at all.
                const bool halved = halvedSteps && onGrid(1, 2, cb.dy, decoded) && onGrid(2, 2, cb.dy, decoded) &&
                                    wholeWidth(cb) > 0 && wholeHeight(cb) > 0;
                if (!(halved || sameGrid))
                    return unsupported("YCC with chroma sampled other than 4:4:4, 4:2:2 or 4:2:0");
                m_layout = Layout::Sycc;
                if (decoded &&
                    !chromaInBand(*m_image, m_area, m_bandStart, pictureRow(m_bandStart), pictureRow(m_bandEnd)))
                    return badData("the chroma rows of a band were not decoded");
                return std::nullopt;
            }
            // opj_decompress converts only those samplings; three components
            // on one coarser grid it writes as they are, as RGB.
            if (!sameGrid)
                return unsupported("YCC with chroma sampled other than 4:4:4, 4:2:2 or 4:2:0");
            m_layout = Layout::Rgb;
            return std::nullopt;
        }
        if (!sameGrid)
            return unsupported("colour components of different sizes");
        m_layout = Layout::Rgb;
        if (image.color_space == OPJ_CLRSPC_EYCC)
            m_layout = Layout::Esycc;
        if (image.color_space == OPJ_CLRSPC_CMYK && count >= 4) {
            if (!onGrid(3, first.dx, first.dy, decoded))
                return unsupported("CMYK components of different sizes");
            m_layout = Layout::Cmyk;
        }
        return std::nullopt;
    }

    // Writes the decoded band: picture rows from first on, out.height of them,
    // into out's rows from its first.
    void writePixels(const PixelTarget& out, std::uint32_t first) const
    {
        jpeg2000::writePixels(*m_image, m_layout, m_area, out, first);
    }

    // One component's (or a palette's components') samples in each of its rows, and its rows' step.
    struct RowSamples {
        double width;
        std::uint32_t dy;
    };

    MemoryInput m_input;
    std::string m_reason; // OpenJPEG's first error message
    opj_codec_t* m_codec = nullptr;
    opj_stream_t* m_stream = nullptr;
    opj_image_t* m_image = nullptr; // of the current reading: the header's, then each band's
    std::uint32_t m_bandRows = 0; // bands of this many rows whatever the budget allows (0: as it allows)
    unsigned m_threads = 1; // OpenJPEG's threads for the decode in progress
    std::uint64_t m_pixels = 0;
    Area m_area; // the image area on the reference grid
    OPJ_UINT32 m_componentCount = 0;
    std::vector<RowSamples> m_rowSamples;
    double m_samples = 0; // of every component and palette component
    std::uint32_t m_firstDy = 1;
    std::uint32_t m_bandAlignment = 0; // 0: not decoded in bands
    bool m_tiled = false;
    std::uint32_t m_tileY0 = 0;
    std::uint32_t m_tileHeight = 0;
    double m_tileArea = 0;
    double m_codeBlockBytes = 0; // OpenJPEG's records of one tile's code blocks
    std::uint32_t m_bandStart = 0; // reference rows of the band decoded
    std::uint32_t m_bandEnd = 0;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    Layout m_layout = Layout::Grey;
};

} // namespace

Expected<std::unique_ptr<Decoder>> createJpeg2000DecoderInBands(const Source& source, const Limits& limits,
                                                                std::uint32_t bandRows)
{
    auto decoder = std::make_unique<Jpeg2000Decoder>(source.bytes, bandRows);
    if (auto headerError = decoder->readHeader(limits))
        return *headerError;
    return decoder;
}

Expected<std::unique_ptr<Decoder>> createJpeg2000Decoder(const Source& source, const Limits& limits)
{
    return createJpeg2000DecoderInBands(source, limits, 0);
}

} // namespace kit
