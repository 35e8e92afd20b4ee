#include "MifDecoder.h"

#include "FolderConfinedFile.h"
#include "PgxDecoder.h"
#include "PictureFile.h"
#include "PnmDecoder.h"

#include "base/LargeBuffer.h"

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
            return badData(where + "unknown field \"" + std::string(key) + "\"");
        if (!parseNumber(value, number))
            return badData(where + "\"" + std::string(word) + "\" is not a field with a number");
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

// A component ready to decode: the decoder of its data picture, whose top-left part is used.
struct Component {
    std::unique_ptr<Decoder> decoder;
};

class MifDecoder final : public Decoder {
public:
    MifDecoder(std::uint32_t width, std::uint32_t height, std::vector<base::LargeBuffer> files,
               std::vector<Component> components)
        : m_width(width), m_height(height), m_files(std::move(files)), m_components(std::move(components))
    {
    }

    ImageInfo info() const override { return ImageInfo{m_width, m_height}; }

    std::optional<Error> decode(const PixelTarget& target) override
    {
        const bool grey = m_components.size() == 1;
        for (std::size_t i = 0; i < m_components.size(); ++i) {
            Decoder& decoder = *m_components[i].decoder;
            const ImageInfo info = decoder.info();
            // The first component goes straight into the target when it has the picture's size.
            const bool direct = i == 0 && info.width == target.width && info.height == target.height;
            base::LargeBuffer store;
            PixelTarget source = target;
            if (!direct) {
                // The data picture's size passed the same limits as any picture.
                store = base::LargeBuffer(std::size_t(info.width) * info.height * 4);
                if (!store)
                    return outOfMemory("no memory for " + componentName(i));
                source = PixelTarget{reinterpret_cast<std::uint32_t*>(store.data()), info.width, info.height, info.width};
            }
            if (auto error = decoder.decode(source)) {
                error->message = componentName(i) + ": " + toString(*error);
                return error;
            }
            // The component's sample is the first component (red) of its data picture.
            const unsigned shift = 16 - 8 * unsigned(i);
            for (std::uint32_t y = 0; y < target.height; ++y) {
                const std::uint32_t* from = source.row(y);
                std::uint32_t* to = target.row(y);
                for (std::uint32_t x = 0; x < target.width; ++x) {
                    const std::uint32_t sample = (from[x] >> 16) & 0xFF;
                    if (grey)
                        to[x] = sample * 0x010101u;
                    else if (i == 0)
                        to[x] = sample << 16;
                    else
                        to[x] |= sample << shift;
                }
            }
        }
        return std::nullopt;
    }

private:
    std::uint32_t m_width;
    std::uint32_t m_height;
    std::vector<base::LargeBuffer> m_files;  // the bytes of data files, which the decoders read
    std::vector<Component> m_components;     // declared after m_files: destroyed before them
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

// Opens the data picture of one component: names the error after the component.
Expected<std::unique_ptr<Decoder>> openComponent(std::span<const std::uint8_t> bytes, std::string_view path,
                                                 std::size_t index, const ComponentEntry& entry, const Limits& limits)
{
    const bool isInline = entry.dataName.empty();
    const std::string where = componentName(index) + (isInline ? "" : " (" + entry.dataName + ")");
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

// Reads the file a component names, inside folder.
std::optional<Error> readDataFile(const std::string& folder, const std::string& name, std::size_t index,
                                  base::LargeBuffer& buffer, std::size_t& size)
{
    Expected<int> fd = openInsideFolder(folder, name);
    if (!fd) {
        fd.error().message = componentName(index) + ": " + fd.error().message;
        return fd.error();
    }
    std::optional<Error> readError = readOpenFile(*fd, buffer, size);
    close(*fd);
    if (readError)
        readError->message = componentName(index) + " (" + name + "): " + readError->message;
    return readError;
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

    std::vector<base::LargeBuffer> files;
    std::vector<Component> components;
    std::uint32_t width = 0, height = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ComponentEntry& entry = entries[i];
        std::span<const std::uint8_t> bytes;
        std::string path;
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
            base::LargeBuffer buffer;
            std::size_t size = 0;
            if (auto readError = readDataFile(folder, entry.dataName, i, buffer, size))
                return *readError;
            bytes = std::span<const std::uint8_t>(buffer.data(), size);
            files.push_back(std::move(buffer));
            path = folder + "/" + entry.dataName;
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
        components.push_back(Component{std::move(*decoder)});
    }
    if (auto sizeError = checkPictureSize(width, height, limits))
        return *sizeError;
    return std::make_unique<MifDecoder>(width, height, std::move(files), std::move(components));
}

} // namespace kit
