/*
 * Runs a picture decoder that lives in a separately loaded module behind the ordinary Decoder
 * interface, with a table of plain functions as the border between them. createModuleDecoder loads
 * the module, has it open the picture and wraps the returned handle in a BorderDecoder, whose
 * calls go through the table. On the module's side, openPicture builds the real decoder and the
 * functions of pictureFunctions forward to it. Errors cross as a kind and a text in the caller's
 * buffer, rows and file names through callbacks with a context pointer. The handle stays open
 * until the BorderDecoder is destroyed, which closes it.
 */
#include "ModuleDecoder.h"

#include "base/LoadableModule.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <string>

// The module's picture: its decoder, and the path that the decoder's source names.
struct base::DecoderModulePicture {
    // Declared before the decoder, so destroyed after it: the source the decoder was created from
    // refers to this string's characters.
    std::string path;
    std::unique_ptr<kit::Decoder> decoder;
};

namespace kit {

namespace {

// Writes error into the caller's buffer, cut before a UTF-8 character that
// would not fit whole.
void report(base::DecoderModuleFailure* failure, const Error& error) noexcept
{
    // The kind is stored even when the caller gave no room for a text.
    failure->kind = int(error.kind);
    if (!failure->reason || failure->reasonSize == 0)
        return;
    // One byte is kept for the terminator. With a buffer of 1024 and a longer message, length
    // starts at 1023; if bytes 1022 and 1023 are one two-byte character, byte 1023 is a
    // continuation byte, so length drops to 1022 and the whole character is left out.
    std::size_t length = std::min(error.message.size(), failure->reasonSize - 1);
    if (length < error.message.size())
        while (length > 0 && (static_cast<unsigned char>(error.message[length]) & 0xC0) == 0x80)
            --length;
    std::memcpy(failure->reason, error.message.data(), length);
    failure->reason[length] = '\0';
}

// What an exception that reached the border means to the caller.
void reportException(base::DecoderModuleFailure* failure) noexcept
{
    // Throws the exception being handled once more to sort it by type, so this may only be called
    // from inside a catch block; with no current exception the bare throw ends the program.
    // bad_alloc has to come before std::exception, its base class, or it would be reported as bad
    // data.
    try {
        throw;
    } catch (const std::bad_alloc&) {
        report(failure, outOfMemory("out of memory"));
    } catch (const std::exception& e) {
        report(failure, badData(e.what()));
    } catch (...) {
        report(failure, badData("the decoder failed"));
    }
}

// The caller's sink as the module's decoder sees it. After the caller's sink
// failed, the rows that follow are dropped: the decode runs to its end, as it
// does when the converter's own output fails.
class CallerSink final : public RowSink {
public:
    // Keeps a reference, so the caller's sink must outlive this object; both last only for one
    // decodeRows call.
    explicit CallerSink(const base::DecoderModuleSink& sink) : m_sink(sink) {}
    void rgbRows(const std::uint8_t* rows, std::uint32_t count) override
    {
        // A false from the callback closes the sink for good, so the callback is not entered again
        // after it has failed.
        if (m_open)
            m_open = m_sink.rgbRows(m_sink.context, rows, count);
    }
    void wordRows(const std::uint32_t* rows, std::size_t stride, std::uint32_t count) override
    {
        if (m_open)
            m_open = m_sink.wordRows(m_sink.context, rows, stride, count);
    }

private:
    const base::DecoderModuleSink& m_sink;
    bool m_open = true;
};

// Turns the kit's convention, where an empty optional is success, into the border's, where true is
// success and the details are in failure.
bool finished(std::optional<Error> error, base::DecoderModuleFailure* failure) noexcept
{
    if (!error)
        return true;
    report(failure, *error);
    return false;
}

// The program's side: the module's functions as a kit::Decoder.
class BorderDecoder final : public Decoder {
public:
    // Takes over the picture, which must be open. The function table is not copied and has to stay
    // valid until the destructor has called close through it.
    BorderDecoder(const base::DecoderModuleFunctions& functions, base::DecoderModulePicture* picture)
        : m_functions(functions), m_picture(picture)
    {
    }
    ~BorderDecoder() override { m_functions.close(m_picture); }
    BorderDecoder(const BorderDecoder&) = delete;
    BorderDecoder& operator=(const BorderDecoder&) = delete;

    ImageInfo info() const override
    {
        ImageInfo size;
        m_functions.size(m_picture, &size.width, &size.height);
        return size;
    }
    std::optional<Error> decode(const PixelTarget& target, const DecodeBudget& budget) override
    {
        // Starts as bad data with an empty text, which is what the caller gets if the module
        // returns false without filling it in.
        Failure failure;
        if (m_functions.decode(m_picture, &target, &budget, &failure.shape))
            return std::nullopt;
        return failure.error();
    }
    std::optional<Error> decodeRows(RowSink& sink, const DecodeBudget& budget) override
    {
        // Both objects live on this stack frame, so the module may use the sink and its context
        // only until decodeRows returns.
        SinkCalls calls{sink, nullptr};
        const base::DecoderModuleSink border{&calls, &SinkCalls::rgbRows, &SinkCalls::wordRows};
        Failure failure;
        // The result is not acted on at once: the module drops rows after a sink failure and may
        // still report success, so the stored exception is looked at first and wins over either
        // outcome.
        const bool decoded = m_functions.decodeRows(m_picture, &border, &budget, &failure.shape);
        // The sink's own failure, thrown here as it would have been without the border.
        if (calls.thrown)
            std::rethrow_exception(calls.thrown);
        return decoded ? std::nullopt : std::optional<Error>(failure.error());
    }
    bool streamsRows(const DecodeBudget& budget) const override { return m_functions.streamsRows(m_picture, &budget); }
    std::uint64_t rowsBytesWanted(unsigned threads) const override
    {
        return m_functions.rowsBytesWanted(m_picture, threads);
    }
    bool decodesTopLeftPart() const override { return m_functions.decodesTopLeftPart(m_picture); }
    PictureDescription describe() const override
    {
        base::DecoderModuleDescription shape{};
        m_functions.describe(m_picture, &shape);
        PictureDescription description;
        // strnlen stops at the end of the array, so a name that fills it without a terminator is
        // not read past.
        description.colour.assign(shape.colour, strnlen(shape.colour, sizeof shape.colour));
        description.bitsPerSample = shape.bitsPerSample;
        description.paletteColours = shape.paletteColours;
        description.signedSamples = shape.signedSamples;
        description.alpha = shape.alpha;
        description.frames = shape.frames;
        description.moreFrames = shape.moreFrames;
        description.orientation = shape.orientation;
        description.orientationApplied = shape.orientationApplied;
        description.metafileFrame = shape.metafileFrame;
        return description;
    }
    std::vector<std::string> dataFiles() const override
    {
        Names names;
        // The module also returns true when Names::add stopped the listing, so true alone does not
        // mean that the list is complete. The stored exception is therefore checked before the
        // result; false means that the module itself failed while listing.
        const bool whole = m_functions.dataFiles(m_picture, &Names::add, &names);
        if (names.thrown)
            std::rethrow_exception(names.thrown);
        if (!whole)
            throw std::bad_alloc();
        // A member of a local is not moved by a plain return, so without std::move the list would
        // be copied.
        return std::move(names.files);
    }

private:
    // shape points into reason of the same object, so a copied Failure would still write to the
    // first one's buffer. Use it as a local and pass its address.
    struct Failure {
        char reason[1024] = {};
        base::DecoderModuleFailure shape{int(ErrorKind::BadData), reason, sizeof reason};
        Error error() const
        {
            // The kind arrives as a bare int. A number outside Io to OutOfMemory becomes BadData
            // instead of an enum value that the kit does not know; a new kind placed outside these
            // two would be turned into BadData as well.
            const bool known = shape.kind >= int(ErrorKind::Io) && shape.kind <= int(ErrorKind::OutOfMemory);
            return Error{known ? ErrorKind(shape.kind) : ErrorKind::BadData, reason};
        }
    };
    // Nothing is thrown into the module: what the caller's sink throws waits here.
    struct SinkCalls {
        RowSink& sink;
        std::exception_ptr thrown;
        // Static, so that it fits a plain function pointer; the object comes back through context,
        // which must be the SinkCalls that decodeRows passed.
        static bool rgbRows(void* context, const std::uint8_t* rows, std::uint32_t count)
        {
            auto& calls = *static_cast<SinkCalls*>(context);
            try {
                calls.sink.rgbRows(rows, count);
                return true;
            } catch (...) {
                calls.thrown = std::current_exception();
                return false;
            }
        }
        static bool wordRows(void* context, const std::uint32_t* rows, std::size_t stride, std::uint32_t count)
        {
            auto& calls = *static_cast<SinkCalls*>(context);
            try {
                calls.sink.wordRows(rows, stride, count);
                return true;
            } catch (...) {
                calls.thrown = std::current_exception();
                return false;
            }
        }
    };
    struct Names {
        std::vector<std::string> files;
        std::exception_ptr thrown;
        static bool add(void* context, const char* name)
        {
            auto& names = *static_cast<Names*>(context);
            try {
                // Copies the name at once, since the module's string lasts only for the duration
                // of the call.
                names.files.emplace_back(name);
                return true;
            } catch (...) {
                names.thrown = std::current_exception();
                return false;
            }
        }
    };

    const base::DecoderModuleFunctions& m_functions;
    base::DecoderModulePicture* m_picture;
};

} // namespace

Expected<std::unique_ptr<Decoder>> createModuleDecoder(const char* moduleFileName, const Source& source,
                                                       const Limits& limits)
{
    std::string reason;
    auto entry = reinterpret_cast<base::DecoderEntryPoint>(
        base::loadModuleSymbol(moduleFileName, base::kDecoderEntryPoint, reason));
    if (!entry)
        return unsupported("the decoder for this format is not installed (" + reason + ")");
    const base::DecoderModuleFunctions* functions = entry();
    // The border takes the path as a null-terminated string, which this copy provides. It ends
    // with this function, so openPicture stores its own.
    const std::string path(source.path);
    char failureReason[1024] = {};
    base::DecoderModuleFailure failure{int(ErrorKind::BadData), failureReason, sizeof failureReason};
    base::DecoderModulePicture* picture =
        functions->open(source.bytes.data(), source.bytes.size(), path.c_str(), &limits, &failure);
    if (!picture) {
        const bool known = failure.kind >= int(ErrorKind::Io) && failure.kind <= int(ErrorKind::OutOfMemory);
        return Error{known ? ErrorKind(failure.kind) : ErrorKind::BadData, failureReason};
    }
    try {
        // Until the BorderDecoder exists nothing owns the picture: if allocating it throws, the
        // handler below must close the picture or it would leak. After that, its destructor does
        // so.
        return std::unique_ptr<Decoder>(std::make_unique<BorderDecoder>(*functions, picture));
    } catch (...) {
        functions->close(picture);
        throw;
    }
}

namespace moduleside {

// Returns a picture that the caller must give back through close, or null with failure filled in.
// Being noexcept, it has to turn every exception into a failure here.
base::DecoderModulePicture* openPicture(CreateFunction create, const std::uint8_t* bytes, std::size_t size,
                                        const char* path, const Limits* limits,
                                        base::DecoderModuleFailure* failure) noexcept
{
    try {
        // The picture is allocated before the decoder because the source refers to its path; the
        // string then stays at one address for as long as the decoder exists. On failure the
        // unique_ptr frees it.
        auto picture = std::make_unique<base::DecoderModulePicture>();
        picture->path = path ? path : "";
        Expected<std::unique_ptr<Decoder>> decoder =
            create(Source{std::span<const std::uint8_t>(bytes, size), picture->path}, *limits);
        if (!decoder) {
            report(failure, decoder.error());
            return nullptr;
        }
        picture->decoder = std::move(*decoder);
        return picture.release();
    } catch (...) {
        reportException(failure);
        return nullptr;
    }
}

// The lambdas capture nothing, so they convert to plain function pointers, and all state is in the
// picture they are handed. The table is returned by value; whoever hands out its address must keep
// it at least as long as the pictures opened with it.
base::DecoderModuleFunctions pictureFunctions() noexcept
{
    using Picture = base::DecoderModulePicture;
    base::DecoderModuleFunctions functions{};
    // Deletes in the module, where openPicture allocated the picture, so that memory is freed by
    // the side that took it.
    functions.close = [](Picture* picture) { delete picture; };
    functions.size = [](const Picture* picture, std::uint32_t* width, std::uint32_t* height) {
        const ImageInfo info = picture->decoder->info();
        *width = info.width;
        *height = info.height;
    };
    functions.decode = [](Picture* picture, const PixelTarget* target, const DecodeBudget* budget,
                          base::DecoderModuleFailure* failure) {
        try {
            return finished(picture->decoder->decode(*target, *budget), failure);
        } catch (...) {
            reportException(failure);
            return false;
        }
    };
    functions.decodeRows = [](Picture* picture, const base::DecoderModuleSink* sink, const DecodeBudget* budget,
                              base::DecoderModuleFailure* failure) {
        try {
            // A fresh sink for each call, so a sink failure in one decode does not silence the
            // next.
            CallerSink rows(*sink);
            return finished(picture->decoder->decodeRows(rows, *budget), failure);
        } catch (...) {
            reportException(failure);
            return false;
        }
    };
    functions.streamsRows = [](const Picture* picture, const DecodeBudget* budget) {
        return picture->decoder->streamsRows(*budget);
    };
    functions.rowsBytesWanted = [](const Picture* picture, unsigned threads) {
        return picture->decoder->rowsBytesWanted(threads);
    };
    functions.decodesTopLeftPart = [](const Picture* picture) { return picture->decoder->decodesTopLeftPart(); };
    functions.describe = [](const Picture* picture, base::DecoderModuleDescription* shape) {
        *shape = base::DecoderModuleDescription{};
        // Set before anything can throw: if describe fails, the caller sees an empty colour and
        // one frame.
        shape->frames = 1;
        try {
            const PictureDescription description = picture->decoder->describe();
            // The colour models are short names; a longer one is cut, never overrun.
            const std::size_t length = std::min(description.colour.size(), sizeof shape->colour - 1);
            std::memcpy(shape->colour, description.colour.data(), length);
            shape->colour[length] = '\0';
            shape->bitsPerSample = description.bitsPerSample;
            shape->paletteColours = description.paletteColours;
            shape->signedSamples = description.signedSamples;
            shape->alpha = description.alpha;
            shape->frames = description.frames;
            shape->moreFrames = description.moreFrames;
            shape->orientation = description.orientation;
            shape->orientationApplied = description.orientationApplied;
            shape->metafileFrame = description.metafileFrame;
        } catch (...) {
            // Only memory can run out here; the picture is then not described.
        }
    };
    functions.dataFiles = [](const Picture* picture, bool (*each)(void*, const char*), void* context) {
        try {
            // A false from the callback ends the listing early but is not a failure on this side;
            // the caller has already stored the reason.
            for (const std::string& name : picture->decoder->dataFiles())
                if (!each(context, name.c_str()))
                    break;
            return true;
        } catch (...) {
            return false; // only memory can run out here
        }
    };
    return functions;
}

} // namespace moduleside

} // namespace kit
