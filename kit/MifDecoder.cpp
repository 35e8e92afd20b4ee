#include "MifDecoder.h"

#include "FolderConfinedFile.h"
#include "PgxDecoder.h"
#include "PictureFile.h"
#include "PnmDecoder.h"

#include "base/LargeBuffer.h"
#include "base/PrintableText.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace kit {

namespace {

constexpr std::string_view kSignature = "MIF\n";

// Grey, or red, green and blue.
constexpr std::size_t kMaxComponents = 3;

// Inline data this short that no decoder takes are reported as a picture cut
// off early rather than as one of an unknown format: every header the kit
// recognises fits in fewer bytes.
constexpr std::size_t kShortestPicture = 64;

bool isBlank(std::uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool isSpace(std::uint8_t c)
{
    return isBlank(c) || c == '\n';
}

// Words of the file in a message: escaped, and cut after a hundred bytes.
std::string quoted(std::string_view word)
{
    constexpr std::size_t kLongest = 100;
    std::string text(1, '"');
    text += base::printable(word.substr(0, kLongest));
    text += word.size() > kLongest ? "...\"" : "\"";
    return text;
}
struct ComponentEntry {
    std::uint32_t width = 0;  // 0: that of its data picture
    std::uint32_t height = 0; // 0: that of its data picture
    std::string dataName;     // empty: stored inline
};

std::string componentName(std::size_t index)
{
    return "component " + std::to_string(index + 1);
}

// A decimal number of at most 2^32 - 1; false for anything else.
bool parseNumber(std::string_view text, std::uint32_t& value)
{
    if (text.empty() || text.size() > 10)
        return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + std::uint64_t(c - '0');
    }
    if (v > std::numeric_limits<std::uint32_t>::max())
        return false;
    value = std::uint32_t(v);
    return true;
}

std::vector<std::string_view> splitWords(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && isBlank(std::uint8_t(line[pos])))
            ++pos;
        const std::size_t start = pos;
        while (pos < line.size() && !isBlank(std::uint8_t(line[pos])))
            ++pos;
        if (pos > start)
            words.push_back(line.substr(start, pos - start));
    }
    return words;
}

// One "component key=value ..." line. The keys are those the format knows;
// placement and subsampling other than the plain grid are not decoded, and the
// precision and signedness only checked: samples take those of their data picture.
std::optional<Error> parseComponent(const std::vector<std::string_view>& words, std::size_t index, ComponentEntry& entry)
{
    const std::string where = componentName(index) + ": ";
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string_view word = words[i];
        const std::size_t equals = word.find('=');
        const std::string_view key = word.substr(0, equals);
        const std::string_view value = equals == std::string_view::npos ? std::string_view() : word.substr(equals + 1);
        if (key == "data") {
            if (value.empty())
                return badData(where + "data= names no file");
            entry.dataName = std::string(value);
            continue;
        }
        std::uint32_t number = 0;
        if (key != "tlx" && key != "tly" && key != "sampperx" && key != "samppery" && key != "width" && key != "height" &&
            key != "prec" && key != "sgnd")
            return badData(where + "unknown field " + quoted(key));
        if (!parseNumber(value, number))
            return badData(where + quoted(word) + " is not a field with a number");
        if ((key == "tlx" || key == "tly") && number != 0)
            return unsupported(where + "components placed away from the origin");
        if ((key == "sampperx" || key == "samppery") && number != 1)
            return unsupported(where + "subsampled components");
        if (key == "width")
            entry.width = number;
        if (key == "height")
            entry.height = number;
        if (key == "prec" && (number == 0 || number > 16))
            return Error{number == 0 ? ErrorKind::BadData : ErrorKind::Unsupported,
                         where + "samples of " + std::to_string(number) + " bits"};
        if (key == "sgnd" && number > 1)
            return badData(where + "sgnd=" + std::to_string(number) + " is neither 0 nor 1");
    }
    return std::nullopt;
}

// Reads the lines up to and including "end"; '#' starts a comment that runs to
// the end of its line. dataStart is the first byte after the "end" line.
std::optional<Error> parseHeader(std::span<const std::uint8_t> bytes, std::vector<ComponentEntry>& entries,
                                 std::size_t& dataStart)
{
    if (bytes.size() < kSignature.size() ||
        std::string_view(reinterpret_cast<const char*>(bytes.data()), kSignature.size()) != kSignature)
        return bytes.size() < kSignature.size() ? truncated("the header is cut short")
                                                : badData("no MIF signature");
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t pos = kSignature.size();
    for (;;) {
        const std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            return truncated("the header ends before its \"end\" line");
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        line = line.substr(0, line.find('#'));
        const std::vector<std::string_view> words = splitWords(line);
        if (words.empty())
            continue;
        if (words[0] == "end") {
            if (words.size() > 1)
                return badData("words after \"end\"");
            break;
        }
        if (words[0] != "component")
            return badData("a header line that is neither \"component\" nor \"end\"");
        if (entries.size() == kMaxComponents)
            return unsupported("more than " + std::to_string(kMaxComponents) + " components");
        ComponentEntry entry;
        if (auto error = parseComponent(words, entries.size(), entry))
            return error;
        entries.push_back(std::move(entry));
    }
    if (entries.empty())
        return badData("no component");
    if (entries.size() != 1 && entries.size() != 3)
        return unsupported(std::to_string(entries.size()) + " components; only grey (1) or RGB (3)");
    dataStart = pos;
    return std::nullopt;
}

// A component ready to decode: the decoder of its data picture, whose top-left
// part is used, and the data file it reads (none for inline data).
struct Component {
    FileBytes file;
    std::unique_ptr<Decoder> decoder; // declared after file: destroyed before it
};

// The red of a pixel word: a component's sample.
inline std::uint8_t redOf(std::uint32_t pixel)
{
    return std::uint8_t(pixel >> 16);
}

// Where one component's samples go in the picture's pixel words: grey fills
// all three channels; of red, green and blue, the first component written
// sets the word and the others add their channel to it.
struct Channel {
    bool grey = false;
    unsigned shift = 16;
    bool first = true;

    std::uint32_t word(std::uint32_t sample) const { return grey ? sample * 0x010101u : sample << shift; }
    void put(std::uint32_t& to, std::uint32_t sample) const { to = first ? word(sample) : to | word(sample); }
};

// Writes the samples of a data picture of the picture's size, as its decoder
// hands the rows over, into their channel of the target.
class ChannelSink final : public RowSink {
public:
    ChannelSink(const PixelTarget& target, Channel channel) : m_target(target), m_channel(channel) {}

    void rgbRows(const std::uint8_t* rows, std::uint32_t count) override
    {
        const std::uint32_t taken = rowsLeft(count);
        for (std::uint32_t i = 0; i < taken; ++i, ++m_y) {
            std::uint32_t* to = m_target.row(m_y);
            for (std::uint32_t x = 0; x < m_target.width; ++x, rows += 3)
                m_channel.put(to[x], rows[0]);
        }
    }

    void wordRows(const std::uint32_t* rows, std::size_t stride, std::uint32_t count) override
    {
        const std::uint32_t taken = rowsLeft(count);
        for (std::uint32_t i = 0; i < taken; ++i, ++m_y, rows += stride) {
            std::uint32_t* to = m_target.row(m_y);
            for (std::uint32_t x = 0; x < m_target.width; ++x)
                m_channel.put(to[x], redOf(rows[x]));
        }
    }

private:
    // A decoder hands over no more rows than its picture has; should one, the
    // target's end is not passed.
    std::uint32_t rowsLeft(std::uint32_t count) const { return std::min(count, m_target.height - m_y); }

    PixelTarget m_target;
    Channel m_channel;
    std::uint32_t m_y = 0;
};

// How a component's data picture is decoded, decided from its header alone so
// that the memory it needs is known before anything is decoded.
enum class ComponentRoute {
    Rows,      // of the picture's size, streamed into its channel of the target
    Target,    // decoded into the target itself (before any other component is there)
    SmallStore, // decoded into a store of the picture's size
    WholeStore, // larger, and its decoder cannot stop at the top-left part: a store of its own size
};

ComponentRoute routeOf(Decoder& decoder, std::uint32_t width, std::uint32_t height, bool firstComponent,
                       const DecodeBudget& budget)
{
    const ImageInfo info = decoder.info();
    const bool sameSize = info.width == width && info.height == height;
    if (sameSize && decoder.streamsRows(budget))
        return ComponentRoute::Rows;
    if (!sameSize && !decoder.decodesTopLeftPart())
        return ComponentRoute::WholeStore;
    return firstComponent ? ComponentRoute::Target : ComponentRoute::SmallStore;
}

// Bytes of pixel words a component needs beside the target while it is decoded.
std::uint64_t storeBytes(ComponentRoute route, const ImageInfo& data, std::uint32_t width, std::uint32_t height)
{
    switch (route) {
    case ComponentRoute::Rows:
    case ComponentRoute::Target:
        return 0;
    case ComponentRoute::SmallStore:
        return std::uint64_t(width) * height * 4;
    case ComponentRoute::WholeStore:
        return std::uint64_t(data.width) * data.height * 4;
    }
    return 0;
}

class MifDecoder final : public Decoder {
public:
    MifDecoder(std::uint32_t width, std::uint32_t height, std::vector<std::string> fileNames,
               std::vector<Component> components, const Limits& limits)
        : m_width(width), m_height(height), m_fileNames(std::move(fileNames)), m_components(std::move(components)),
          m_limits(limits)
    {
    }

    ImageInfo info() const override { return ImageInfo{m_width, m_height}; }
    std::vector<std::string> dataFiles() const override { return m_fileNames; }

    // One component is grey, three are red, green and blue. The samples are
    // as their data pictures store them: the widest of them, whose colours
    // (a palette's, say) become one sample of 8 bits.
    PictureDescription describe() const override
    {
        PictureDescription description;
        description.colour = m_components.size() == 1 ? "grey" : "RGB";
        for (const Component& component : m_components) {
            const PictureDescription data = component.decoder->describe();
            const unsigned bits = data.colour == "palette" || data.bitsPerSample == 0 ? 8 : data.bitsPerSample;
            description.bitsPerSample = std::max(description.bitsPerSample, bits);
            description.signedSamples = description.signedSamples || data.signedSamples;
        }
        return description;
    }

    // The components are written into the target one after the other, each
    // into its channel, so that no component waits in memory of its own: a
    // data picture of the picture's size whose decoder streams hands its rows
    // straight over; the first component may be decoded into the target and
    // spread into its channel there; any other goes through a store, which
    // createMifDecoder counted in the budget.
    std::optional<Error> decode(const PixelTarget& target, const DecodeBudget& budget) override
    {
        for (std::size_t i = 0; i < m_components.size(); ++i) {
            Decoder& decoder = *m_components[i].decoder;
            const ImageInfo info = decoder.info();
            const Channel channel{m_components.size() == 1, unsigned(16 - 8 * i), i == 0};
            const ComponentRoute route = routeOf(decoder, target.width, target.height, i == 0, budget);
            const std::uint64_t besideStore = storeBytes(route, info, target.width, target.height);
            if (besideStore > budget.workingBytes)
                return tooLarge(componentName(i) + " needs more than the " + std::to_string(budget.workingBytes >> 20) +
                                " MiB this decoding may use");
            const DecodeBudget componentBudget{budget.workingBytes - besideStore, budget.threads};
            std::optional<Error> error;
            base::LargeBuffer store;
            PixelTarget source = target;
            if (route == ComponentRoute::Rows) {
                ChannelSink sink(target, channel);
                error = decoder.decodeRows(sink, componentBudget);
            } else {
                if (route != ComponentRoute::Target) {
                    const ImageInfo size = route == ComponentRoute::WholeStore ? info : ImageInfo{target.width, target.height};
                    store = base::LargeBuffer(std::size_t(size.width) * size.height * 4);
                    if (!store)
                        return outOfMemory("no memory for " + componentName(i));
                    source = PixelTarget{reinterpret_cast<std::uint32_t*>(store.data()), size.width, size.height,
                                         size.width};
                }
                error = decoder.decode(source, componentBudget);
            }
            // Whatever the decoder made of the zeros it met, the file is at fault.
            if (m_components[i].file.wasCutShort())
                return cutShortWhileRead();
            if (error) {
                error->message = componentName(i) + ": " + toString(*error);
                return error;
            }
            // Done with: the pages of its file that were read leave the program's memory.
            m_components[i].decoder.reset();
            m_components[i].file = FileBytes();
            if (route == ComponentRoute::Rows)
                continue;
            // Reads and writes the same word when the source is the target.
            for (std::uint32_t y = 0; y < target.height; ++y) {
                const std::uint32_t* from = source.row(y);
                std::uint32_t* to = target.row(y);
                for (std::uint32_t x = 0; x < target.width; ++x)
                    channel.put(to[x], redOf(from[x]));
            }
        }
        return std::nullopt;
    }

    // Beside its picture, a component decodes within what the limits leave
    // beside a picture: the whole budget, set aside for a MIF picture.
    std::uint64_t rowsBytesWanted(unsigned) const override { return m_limits.totalBytes(); }

private:
    std::uint32_t m_width;
    std::uint32_t m_height;
    std::vector<std::string> m_fileNames; // the data files' paths, as the program was given the MIF file's
    std::vector<Component> m_components;
    Limits m_limits;
};

// Where the inline picture at the start of bytes ends, for the formats whose
// length their header tells.
std::optional<std::size_t> inlinePictureEnd(std::span<const std::uint8_t> bytes)
{
    if (sniffPnm(bytes))
        return pnmPictureEnd(bytes);
    if (sniffPgx(bytes))
        return pgxPictureEnd(bytes);
    return std::nullopt;
}

// A data file's path as the program names it: beside a MIF file named
// without a folder, without one too; otherwise in the MIF file's folder.
std::string dataFilePath(const std::string& folder, const std::string& name)
{
    return folder == "." ? name : folder == "/" ? "/" + name : folder + "/" + name;
}

// Opens the data picture of one component: names the error after the
// component and the data file's path (the one read, not the one written in
// the MIF file, so that a user finds it from where the program was started).
Expected<std::unique_ptr<Decoder>> openComponent(std::span<const std::uint8_t> bytes, std::string_view path,
                                                 std::size_t index, const ComponentEntry& entry, const Limits& limits)
{
    const bool isInline = entry.dataName.empty();
    std::string where = componentName(index);
    if (!isInline)
        where += " ", where += quoted(path);
    if (sniffMif(bytes))
        return badData(where + ": its data are a MIF picture in turn");
    const DecoderEntry* format = nullptr;
    auto decoder = openPictureBytes(bytes, path, limits, &format);
    if (decoder)
        return decoder;
    if (!format && isInline && bytes.size() < kShortestPicture)
        return truncated(where + ": the inline data are cut short");
    const Error& inner = decoder.error();
    return Error{inner.kind, where + ": " + toString(inner)};
}

// Loads the file a component names, inside folder.
std::optional<Error> loadDataFile(const std::string& folder, const std::string& name, std::size_t index,
                                  FileBytes& file)
{
    Expected<int> fd = openInsideFolder(folder, name);
    if (!fd) {
        fd.error().message = componentName(index) + " " + quoted(dataFilePath(folder, name)) + ": " + fd.error().message;
        return fd.error();
    }
    std::optional<Error> loadError = loadOpenFileBytes(*fd, file);
    close(*fd);
    if (loadError)
        loadError->message = componentName(index) + " " + quoted(dataFilePath(folder, name)) + ": " + loadError->message;
    return loadError;
}

} // namespace

bool sniffMif(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= kSignature.size() &&
           std::string_view(reinterpret_cast<const char*>(bytes.data()), kSignature.size()) == kSignature;
}

Expected<std::unique_ptr<Decoder>> createMifDecoder(const Source& source, const Limits& limits)
{
    std::vector<ComponentEntry> entries;
    std::size_t pos = 0;
    if (auto headerError = parseHeader(source.bytes, entries, pos))
        return *headerError;
    const std::string folder = folderOf(source.path);
    std::size_t lastInline = entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].dataName.empty())
            lastInline = i;
    }

    std::vector<std::string> fileNames;
    std::vector<Component> components;
    std::uint32_t width = 0, height = 0;
    std::uint64_t largestRead = 0, largestStore = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ComponentEntry& entry = entries[i];
        std::span<const std::uint8_t> bytes;
        std::string path;
        FileBytes file; // a data file's bytes, moved into the component with its decoder
        const bool isInline = entry.dataName.empty();
        if (isInline) {
            // Inline pictures follow the header one after the other; white space may part them.
            while (pos < source.bytes.size() && isSpace(source.bytes[pos]))
                ++pos;
            bytes = source.bytes.subspan(pos);
            if (bytes.empty())
                return truncated(componentName(i) + ": the inline data are missing");
            if (i != lastInline) {
                // The next inline picture starts where this one ends, which only some formats tell.
                std::optional<std::size_t> end = inlinePictureEnd(bytes);
                if (!end) {
                    if (auto opened = openComponent(bytes, source.path, i, entry, limits); !opened)
                        return opened.error();
                    // A PNM or PGX picture whose header reads but whose samples do not all follow.
                    if (sniffPnm(bytes) || sniffPgx(bytes))
                        return truncated(componentName(i) + ": the inline picture is cut short");
                    return unsupported(componentName(i) + ": an inline picture followed by another must be PNM or PGX");
                }
                bytes = bytes.first(*end);
                pos += *end;
            }
            path = source.path;
        } else {
            if (auto loadError = loadDataFile(folder, entry.dataName, i, file))
                return *loadError;
            bytes = file.bytes();
            path = dataFilePath(folder, entry.dataName);
            fileNames.push_back(path);
        }
        Expected<std::unique_ptr<Decoder>> decoder = openComponent(bytes, path, i, entry, limits);
        if (!decoder)
            return decoder.error();
        // A declared size takes the top-left part of the data picture; none takes it whole.
        const ImageInfo info = (*decoder)->info();
        const std::uint32_t w = entry.width ? entry.width : info.width;
        const std::uint32_t h = entry.height ? entry.height : info.height;
        if (w > info.width || h > info.height)
            return badData(componentName(i) + " is " + std::to_string(w) + " x " + std::to_string(h) +
                           " but its data picture only " + std::to_string(info.width) + " x " +
                           std::to_string(info.height));
        if (i == 0) {
            width = w;
            height = h;
        } else if (w != width || h != height) {
            return unsupported("components of different sizes");
        }
        // While it is decoded, a data picture holds the pages of the bytes it
        // reads (at most 8 a pixel, 16-bit RGBA, past its header), and, unless
        // it goes into the target, a store of pixel words.
        const std::uint64_t readPixels = (*decoder)->decodesTopLeftPart() ? std::uint64_t(w) * h
                                                                          : std::uint64_t(info.width) * info.height;
        largestRead = std::max<std::uint64_t>(largestRead, std::min<std::uint64_t>(bytes.size(), readPixels * 8 + 4096));
        // Its rows go into the picture, which is held while they are decoded.
        const ComponentRoute route = routeOf(**decoder, w, h, i == 0, budgetBeside(ImageInfo{w, h}, limits));
        largestStore = std::max<std::uint64_t>(largestStore, storeBytes(route, info, w, h));
        components.push_back(Component{std::move(file), std::move(*decoder)});
    }
    if (auto sizeError = checkPictureSize(width, height, limits))
        return *sizeError;
    // Beside the picture, decoding holds what one data picture needs while it
    // is decoded. Past the budget, refused before anything is decoded.
    const std::uint64_t needed = largestRead + largestStore;
    const std::uint64_t allowed = workingBytesBeside(width, height, limits);
    if (needed > allowed)
        return tooLarge(std::to_string(components.size()) + " components of " + std::to_string(width) + " x " +
                        std::to_string(height) + " need about " + std::to_string(needed >> 20) +
                        " MiB beside the picture; at most " + std::to_string(allowed >> 20) + " MiB");
    return std::make_unique<MifDecoder>(width, height, std::move(fileNames), std::move(components), limits);
}

} // namespace kit
