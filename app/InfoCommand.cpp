/*
 * Reports the format, size and conversion effects of each named file, as plain text or as one JSON
 * object per line. The arguments are read to the end first; then each file goes through factsOf,
 * which fills a PictureFacts from a raw image's header or from a kit decoder. Both output forms
 * take their remarks from detailsOf, so their wording agrees. A file that cannot be read is
 * reported and skipped, and shows only in the exit status.
 */
#include "InfoCommand.h"

#include "RawImageHeader.h"

#include "base/PrintableText.h"
#include "gfx/GfxScreen.h"
#include "kit/PictureFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The common form of both sources: rawImageFacts fills the description by hand, factsOf takes it
// from the decoder. An empty colour or a bitsPerSample of 0 stands for unknown, and the reports
// leave it out or write null.
struct PictureFacts {
    std::string format;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    kit::PictureDescription description;
};

// What converting the picture loses or changes, and what it holds, in the
// words of the one-line report.
std::vector<std::string> detailsOf(const PictureFacts& facts)
{
    const kit::PictureDescription& d = facts.description;
    std::vector<std::string> details;
    if (!d.colour.empty()) {
        // Built from the parts that are known: 8 bits, "palette" and 16 colours give "8-bit
        // palette of 16 colours", while "RGB" with 0 bits gives just "RGB".
        std::string storage;
        if (d.bitsPerSample != 0)
            storage = std::to_string(d.bitsPerSample) + "-bit ";
        storage += d.colour;
        if (d.colour == "palette" && d.paletteColours != 0)
            storage += " of " + std::to_string(d.paletteColours) + " colours";
        details.push_back(storage);
    }
    // A palette's indices are not samples: their colours are 8-bit already.
    if (d.bitsPerSample > 8 && d.colour != "palette")
        details.push_back(std::to_string(d.bitsPerSample) + "-bit samples (rounded to 8 bits)");
    if (d.signedSamples)
        details.push_back("signed samples (moved up by half their range)");
    if (d.colour == "CMYK" || d.colour == "YCbCr")
        details.push_back(d.colour + " (converted to RGB)");
    if (d.alpha)
        details.push_back("alpha (dropped)");
    // A count above 1 is the more exact statement, so moreFrames is looked at only when the count
    // is 0 or 1.
    if (d.frames > 1)
        details.push_back(std::to_string(d.frames) + " frames (all but the first ignored)");
    else if (d.moreFrames)
        details.push_back("further frames or pages may follow (ignored)");
    // Orientations 0 and 1 add no remark.
    if (d.orientation > 1)
        details.push_back("orientation " + std::to_string(d.orientation) +
                          (d.orientationApplied ? " (applied)" : " (not applied: read as stored)"));
    if (d.metafileFrame)
        details.push_back("metafile frame drawn at 96 dpi");
    if (facts.width > std::uint32_t(kGfxScreenWidth) || facts.height > std::uint32_t(kGfxScreenHeight)) {
        // Each side is cut on its own, as one side too large is enough to get here: on a 720x576
        // screen a 1000x400 picture shows 720x400.
        const std::uint32_t shownWidth = std::min<std::uint32_t>(facts.width, kGfxScreenWidth);
        const std::uint32_t shownHeight = std::min<std::uint32_t>(facts.height, kGfxScreenHeight);
        details.push_back("larger than the 720x576 screen (its top-left " + std::to_string(shownWidth) + "x" +
                          std::to_string(shownHeight) + " shows)");
    }
    return details;
}

std::string jsonString(const std::string& text)
{
    // Names are made printable first: JSON strings hold only valid UTF-8.
    const std::string printable = base::printable(text);
    std::string out = "\"";
    for (char c : printable) {
        // Escaping comes after printable, so a backslash in the printable form is doubled too. A
        // reader of the JSON gets back that printable form, which can differ from the file's real
        // name.
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Every key is written for every file, so a reader need not test for missing ones. Only colour and
// bitsPerSample turn into null when unknown; the other numbers are written as they stand, 0
// included.
std::string jsonLine(const std::string& file, const PictureFacts& facts)
{
    const kit::PictureDescription& d = facts.description;
    std::string line = "{\"file\":" + jsonString(file) + ",\"format\":" + jsonString(facts.format) +
                       ",\"width\":" + std::to_string(facts.width) + ",\"height\":" + std::to_string(facts.height);
    line += ",\"colour\":" + (d.colour.empty() ? std::string("null") : jsonString(d.colour));
    line += ",\"bitsPerSample\":" + (d.bitsPerSample ? std::to_string(d.bitsPerSample) : std::string("null"));
    line += std::string(",\"signedSamples\":") + (d.signedSamples ? "true" : "false");
    line += ",\"paletteColours\":" + std::to_string(d.paletteColours);
    line += std::string(",\"alpha\":") + (d.alpha ? "true" : "false");
    line += ",\"frames\":" + std::to_string(d.frames);
    line += std::string(",\"moreFrames\":") + (d.moreFrames ? "true" : "false");
    line += ",\"orientation\":" + std::to_string(d.orientation);
    line += std::string(",\"orientationApplied\":") + (d.orientationApplied ? "true" : "false");
    line += std::string(",\"metafileFrame\":") + (d.metafileFrame ? "true" : "false");
    // The same test as in detailsOf: change both together, or the flag and the remark in details
    // contradict each other.
    const bool larger = facts.width > std::uint32_t(kGfxScreenWidth) || facts.height > std::uint32_t(kGfxScreenHeight);
    line += std::string(",\"largerThanScreen\":") + (larger ? "true" : "false");
    line += ",\"details\":[";
    const std::vector<std::string> details = detailsOf(facts);
    for (std::size_t i = 0; i < details.size(); ++i) {
        if (i)
            line += ',';
        line += jsonString(details[i]);
    }
    return line + "]}";
}

// A raw image is known by its name and by its size matching its header;
// nothing when the file is not one (reason says why, for a raw image's name).
std::optional<PictureFacts> rawImageFacts(const std::string& file, std::string& reason)
{
    // O_NONBLOCK keeps the open from waiting for a writer if the name has come to mean a FIFO
    // since factsOf looked at it; it makes no difference for a regular file.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        reason = std::string("cannot open: ") + std::strerror(errno);
        return std::nullopt;
    }
    struct stat info;
    std::optional<RawImageHeader> header;
    // Both outcomes run on to the close below, so the descriptor is released before the header is
    // tested. The error text is built before that close, which could change errno.
    if (fstat(fd, &info) != 0)
        reason = std::string("cannot read: ") + std::strerror(errno);
    else
        header = ReadRawImageHeader(fd, std::uint64_t(info.st_size), reason);
    ::close(fd);
    if (!header)
        return std::nullopt;
    PictureFacts facts;
    facts.format = "raw";
    facts.width = header->width;
    facts.height = header->height;
    // The header supplies only the size here; colour and depth are the same for every raw image.
    facts.description.colour = "RGB";
    facts.description.bitsPerSample = 8;
    return facts;
}

// The facts of one file, or nothing with its failure reported.
std::optional<PictureFacts> factsOf(const std::string& file, const ScriptReport& report)
{
    // stat follows symbolic links, so a link to a regular file is accepted. Testing the type
    // before opening gives a folder its own reason instead of a decoder's error.
    struct stat info;
    if (stat(file.c_str(), &info) != 0) {
        report.Failure(file, std::string("cannot open: ") + std::strerror(errno));
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        report.Failure(file, S_ISDIR(info.st_mode) ? "is a folder" : "not a regular file");
        return std::nullopt;
    }
    // Stays empty unless the name has a raw image's extension and reading it as one failed; the
    // error branch below relies on that.
    std::string rawReason;
    if (HasRawImageExtension(file)) {
        // A failure here is not final: the file may be another format under a raw image's name, so
        // it goes on to the kit, and rawReason is dropped if that succeeds.
        if (std::optional<PictureFacts> facts = rawImageFacts(file, rawReason))
            return facts;
    }
    kit::OpenedPicture picture;
    if (std::optional<kit::Error> error = kit::openPicture(file, kit::Limits{}, picture)) {
        // A raw image's name on a file that is not one: the size says more
        // than "unknown format".
        if (!rawReason.empty() && error->kind == kit::ErrorKind::UnknownFormat)
            report.Failure(file, rawReason);
        else
            report.Failure(*error);
        return std::nullopt;
    }
    PictureFacts facts;
    // The format pointer can be null even after a successful open, so a general word takes its
    // place.
    facts.format = picture.format ? picture.format->name : "picture";
    const kit::ImageInfo size = picture.decoder->info();
    facts.width = size.width;
    facts.height = size.height;
    facts.description = picture.decoder->describe();
    return facts;
}

} // namespace

// Returns 0 when every file was read, 1 when at least one failed, and the result of UsageError for
// wrong arguments. No file is opened before all arguments are taken, so --json counts for every
// file wherever it stands.
int RunInfoCommand(ScriptArguments& arguments, const ScriptReport& report)
{
    bool json = false;
    std::vector<std::string> files;
    while (!arguments.AtEnd()) {
        // The known flag is tried before AtUnknownFlag, so that --json is consumed before the
        // check for unknown ones.
        if (arguments.TakeFlag("--json")) {
            json = true;
        } else if (arguments.AtUnknownFlag()) {
            return report.UsageError("unknown option " + arguments.Peek() + " for --info");
        } else if (std::optional<std::string> file = arguments.TakeOperand()) {
            files.push_back(*file);
        }
    }
    if (files.empty())
        return report.UsageError("--info needs at least one file");
    bool allRead = true;
    for (const std::string& file : files) {
        const std::optional<PictureFacts> facts = factsOf(file, report);
        // factsOf has already reported the failure, so it is only remembered here and the
        // remaining files still get their lines.
        if (!facts) {
            allRead = false;
            continue;
        }
        std::string line;
        if (json) {
            line = jsonLine(file, *facts);
        } else {
            // Only the name needs printable here, as the user chose it. A 640x480 raw image gives
            // "NAME: raw 640x480, 8-bit RGB".
            line = base::printable(file) + ": " + facts->format + " " + std::to_string(facts->width) + "x" +
                   std::to_string(facts->height);
            const std::vector<std::string> details = detailsOf(*facts);
            for (std::size_t i = 0; i < details.size(); ++i)
                line += (i ? ", " : ", ") + details[i];
        }
        std::fprintf(report.Out(), "%s\n", line.c_str());
    }
    return allRead ? 0 : 1;
}
