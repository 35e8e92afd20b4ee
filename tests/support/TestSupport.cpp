/*
 * Gives tests raw file access, decoding through the format table or with one decoder alone,
 * picture comparison and temporary folders. The decoding helpers open the bytes first, then hand
 * the decoder either a buffer filled with a poison word or a sink that collects streamed rows. A
 * decoding failure comes back as an error value, while the file and PNM readers throw. Reference
 * pictures are read into the same packed words as decoded ones, so the two can be compared channel
 * by channel. Each temporary folder is recorded with a single gtest listener, which deletes it
 * when the test ends.
 */
#include "TestSupport.h"

#include "kit/PictureFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {

std::string fixturePath(const std::string& relative)
{
    return std::string(TRELVANE_FIXTURES_DIR) + "/" + relative;
}

std::vector<std::uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    // The stream-buffer iterators take each byte as it is, where formatted extraction would drop
    // white space. An empty file gives an empty vector, not an exception.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

namespace {

// Decodes into a picture of its own, or fills result.error.
void decodeOpened(kit::Decoder& decoder, const kit::Limits& limits, DecodeResult& result)
{
    kit::ImageInfo info = decoder.info();
    Picture picture;
    picture.width = info.width;
    picture.height = info.height;
    // A poison value shows pixels a decoder forgot to write.
    picture.pixels.assign(std::size_t(info.width) * info.height, 0xDEADBEEF);
    // The last field is the stride in words; here it equals the width, so the rows lie back to
    // back with no padding.
    kit::PixelTarget target{picture.pixels.data(), info.width, info.height, info.width};
    if (auto error = decoder.decode(target, kit::budgetBeside(info, limits))) {
        result.error = *error;
        return;
    }
    // Reached only when decoding succeeded, so an empty optional in the result means failure and a
    // half-filled picture is never handed out.
    result.picture = std::move(picture);
}

} // namespace

DecodeResult decodeBytes(const std::vector<std::uint8_t>& bytes, const kit::Limits& limits)
{
    DecodeResult result;
    const kit::DecoderEntry* format = nullptr;
    auto decoder = kit::openPictureBytes(bytes, "memory", limits, &format);
    // Taken before the error check, so that a failed opening still reports the format whenever the
    // table has set one.
    if (format)
        result.format = format->name;
    if (!decoder) {
        result.error = decoder.error();
        return result;
    }
    decodeOpened(**decoder, limits, result);
    return result;
}

DecodeResult decodeFile(const std::string& path, const kit::Limits& limits)
{
    DecodeResult result;
    // Holds the decoder as well as the format, so it has to live until decodeOpened() has
    // returned.
    kit::OpenedPicture opened;
    const std::optional<kit::Error> openError = kit::openPicture(path, limits, opened);
    if (opened.format)
        result.format = opened.format->name;
    if (openError)
        result.error = *openError;
    else
        decodeOpened(*opened.decoder, limits, result);
    return result;
}

std::optional<kit::Error> decodeAlone(kit::CreateFunction create, const std::vector<std::uint8_t>& bytes, Picture* picture,
                                      const kit::Limits& limits)
{
    auto created = create(kit::Source{bytes, "memory"}, limits);
    if (!created)
        return created.error();
    kit::Decoder& decoder = **created;
    const kit::ImageInfo info = decoder.info();
    // Two guard words follow the pixels of each row. For a picture 5 wide and 3 high the stride is
    // 7 and the store has 21 words; row 1 starts at word 7, its pixels end at word 11, and words
    // 12 and 13 must keep the poison value.
    const std::size_t stride = std::size_t(info.width) + 2;
    std::vector<std::uint32_t> store(stride * info.height, 0xDEADBEEF);
    if (auto decodeError =
            decoder.decode(kit::PixelTarget{store.data(), info.width, info.height, stride}, kit::budgetBeside(info, limits)))
        return decodeError;
    if (picture) {
        picture->width = info.width;
        picture->height = info.height;
        picture->pixels.clear();
        for (std::size_t y = 0; y < info.height; ++y) {
            const std::uint32_t* row = store.data() + y * stride;
            // Copies the pixels without the guard words, so the result is packed with a stride
            // equal to its width. The checks that follow are non-fatal, so one run can report
            // several damaged rows.
            picture->pixels.insert(picture->pixels.end(), row, row + info.width);
            EXPECT_EQ(row[info.width], 0xDEADBEEFu) << "row " << y;
            EXPECT_EQ(row[info.width + 1], 0xDEADBEEFu) << "row " << y;
        }
    }
    return std::nullopt;
}

namespace {

// Appends the rows it receives to a picture, in order of arrival. The picture must already have
// its width and height and must start with no pixels, because the width tells how much of each row
// to take and the height limits the row count. It is held by reference and must outlive the sink.
class CollectingSink final : public kit::RowSink {
public:
    explicit CollectingSink(Picture& picture) : m_picture(picture) {}

    void rgbRows(const std::uint8_t* rows, std::uint32_t count) override
    {
        take(count);
        // Three bytes make one pixel and rows follow each other without padding: 2 rows of a
        // picture 4 wide are 8 pixels, or 24 bytes.
        for (std::size_t i = 0; i < std::size_t(count) * m_picture.width; ++i, rows += 3)
            m_picture.pixels.push_back(kit::packRgb(rows[0], rows[1], rows[2]));
    }

    void wordRows(const std::uint32_t* rows, std::size_t stride, std::uint32_t count) override
    {
        take(count);
        // The stride counts words and may exceed the width; only the first width words of a row
        // are pixels, and the rest is skipped.
        for (std::uint32_t y = 0; y < count; ++y, rows += stride)
            m_picture.pixels.insert(m_picture.pixels.end(), rows, rows + m_picture.width);
    }

    unsigned calls = 0;

private:
    void take(std::uint32_t count)
    {
        ++calls;
        // Compares the new rows with those still due: with a height of 10 and 8 rows taken, a
        // batch of 2 passes and one of 3 fails. The failure is non-fatal, so the rows are still
        // appended.
        EXPECT_LE(count, m_picture.height - m_rows) << "more rows than the picture has";
        m_rows += count;
    }

    Picture& m_picture;
    std::uint32_t m_rows = 0;
};

} // namespace

std::optional<kit::Error> streamAlone(kit::CreateFunction create, const std::vector<std::uint8_t>& bytes, Picture* picture,
                                      unsigned* calls, bool* streams, const kit::Limits& limits)
{
    auto created = create(kit::Source{bytes, "memory"}, limits);
    if (!created)
        return created.error();
    // Asked with the same budget that decodeRows() gets below, so the answer applies to this very
    // run. It is stored even if the decoding then fails.
    if (streams)
        *streams = (*created)->streamsRows(kit::budgetForRows(limits));
    const kit::ImageInfo info = (*created)->info();
    // Rows gather in a local picture that is moved out at the end, so the caller's picture stays
    // untouched when decoding fails.
    Picture rows{info.width, info.height, {}};
    CollectingSink sink(rows);
    if (auto streamError = (*created)->decodeRows(sink, kit::budgetForRows(limits)))
        return streamError;
    // The sink checks for too many rows as they arrive; this finds too few, which a decoder could
    // otherwise hide by returning no error.
    EXPECT_EQ(rows.pixels.size(), std::size_t(info.width) * info.height) << "rows missing";
    if (calls)
        *calls = sink.calls;
    if (picture)
        *picture = std::move(rows);
    return std::nullopt;
}

std::optional<kit::Error> decodeWithThreads(kit::CreateFunction create, const std::vector<std::uint8_t>& bytes,
                                            unsigned threads, bool streamed, Picture& picture)
{
    auto created = create(kit::Source{bytes, "memory"}, {});
    if (!created)
        return created.error();
    kit::Decoder& decoder = **created;
    const kit::ImageInfo info = decoder.info();
    // From here on the caller's picture is overwritten, even if decoding fails later; only a
    // failed opening leaves it as it was.
    picture = Picture{info.width, info.height, {}};
    if (streamed) {
        CollectingSink sink(picture);
        // Keeps the working memory that the default limits allow for streaming and replaces just
        // the thread count, so runs with different counts differ in nothing else. The
        // whole-picture branch below does the same with its own budget.
        const kit::DecodeBudget budget{kit::budgetForRows({}).workingBytes, threads};
        if (auto streamError = decoder.decodeRows(sink, budget))
            return streamError;
        EXPECT_EQ(picture.pixels.size(), std::size_t(info.width) * info.height) << "rows missing";
        return std::nullopt;
    }
    picture.pixels.assign(std::size_t(info.width) * info.height, 0xDEADBEEF);
    const kit::DecodeBudget budget{kit::budgetBeside(info, {}).workingBytes, threads};
    return decoder.decode(kit::PixelTarget{picture.pixels.data(), info.width, info.height, info.width}, budget);
}

std::optional<kit::Error> decodeTopLeft(kit::CreateFunction create, const std::vector<std::uint8_t>& bytes, std::uint32_t w,
                                        std::uint32_t h, Picture& part)
{
    auto created = create(kit::Source{bytes, "memory"}, {});
    if (!created)
        return created.error();
    auto& decoder = *created;
    // Non-fatal: a decoder that denies the ability fails the test, but is still run.
    EXPECT_TRUE(decoder->decodesTopLeftPart());
    part.width = w;
    part.height = h;
    part.pixels.assign(std::size_t(w) * h, 0xDEADBEEF);
    // The target has the size of the part, with stride w, while the budget is worked out from the
    // info of the full picture.
    return decoder->decode(kit::PixelTarget{part.pixels.data(), w, h, w}, kit::budgetBeside(decoder->info(), {}));
}

namespace {

// Reads one header number of a PNM file, skipping white space and comments.
unsigned readPnmNumber(const std::vector<std::uint8_t>& data, std::size_t& pos)
{
    // White space and comments may alternate, so after each comment the loop starts again. The
    // comment skip stops on the newline, which the next turn passes over as white space.
    for (;;) {
        while (pos < data.size() && std::isspace(data[pos]))
            ++pos;
        if (pos < data.size() && data[pos] == '#') {
            while (pos < data.size() && data[pos] != '\n')
                ++pos;
            continue;
        }
        break;
    }
    // Without a digit at this place, or at the end of the data, the result is 0. Otherwise pos is
    // left on the first byte after the number, which readPnm() relies on to find the raster.
    unsigned value = 0;
    while (pos < data.size() && std::isdigit(data[pos]))
        value = value * 10 + (data[pos++] - '0');
    return value;
}

} // namespace

Picture readPnm(const std::string& path)
{
    std::vector<std::uint8_t> data = readFile(path);
    if (data.size() < 2 || data[0] != 'P' || (data[1] != '6' && data[1] != '5'))
        throw std::runtime_error(path + ": not a binary PPM or PGM");
    bool colour = data[1] == '6';
    std::size_t pos = 2;
    Picture picture;
    picture.width = readPnmNumber(data, pos);
    picture.height = readPnmNumber(data, pos);
    unsigned maxval = readPnmNumber(data, pos);
    if (maxval != 255)
        throw std::runtime_error(path + ": maxval is not 255");
    // Just one byte is skipped, since a raster byte of 10 or 32 would itself pass for white space.
    // In "P6\n2 1\n255\n" pos is 10 after the maxval and becomes 11; two colour pixels then need 6
    // bytes, so the file must have at least 17.
    ++pos; // the single white-space byte before the raster
    std::size_t channels = colour ? 3 : 1;
    std::size_t count = std::size_t(picture.width) * picture.height;
    if (data.size() < pos + count * channels)
        throw std::runtime_error(path + ": short raster");
    picture.pixels.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = &data[pos + i * channels];
        // A grey sample is repeated in the three channels, so PGM and PPM references compare in
        // the same way.
        picture.pixels[i] = colour ? kit::packRgb(p[0], p[1], p[2]) : kit::packRgb(p[0], p[0], p[0]);
    }
    return picture;
}

int maxChannelDifference(const Picture& a, const Picture& b)
{
    // 256 is more than two bytes can differ by, so no tolerance up to 255 lets pictures of
    // different sizes pass.
    if (a.width != b.width || a.height != b.height)
        return 256;
    int worst = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        // Shifts 0, 8 and 16 reach the three colour channels; the top byte is compared apart. For
        // 0x00102030 and 0x00132030 the differences are 0, 0 and 3, so the result is 3.
        for (int shift = 0; shift < 24; shift += 8) {
            int d = std::abs(int((a.pixels[i] >> shift) & 0xFF) - int((b.pixels[i] >> shift) & 0xFF));
            worst = std::max(worst, d);
        }
        if ((a.pixels[i] >> 24) != (b.pixels[i] >> 24))
            worst = 256; // the fourth byte must be 0 in both
    }
    return worst;
}

namespace {

// Removes the folders makeTempDir made for a test when that test ends, passed
// or failed, and any made outside a test when the program ends.
class TempDirRemover : public testing::EmptyTestEventListener {
public:
    // The one remover, joined to the test run's listeners on first use.
    static TempDirRemover& instance()
    {
        // A function-local static is initialised once, even with several threads, so the listener
        // is appended a single time.
        static TempDirRemover* remover = [] {
            auto* made = new TempDirRemover; // owned by gtest's listener list from here on
            testing::UnitTest::GetInstance()->listeners().Append(made);
            return made;
        }();
        return *remover;
    }

    void add(const std::filesystem::path& dir)
    {
        std::lock_guard lock(m_mutex);
        // Asking twice for the same name within a test gives the same path, which is listed once.
        if (std::find(m_dirs.begin(), m_dirs.end(), dir) == m_dirs.end())
            m_dirs.push_back(dir);
    }

    void OnTestEnd(const testing::TestInfo&) override { removeAll(); }
    void OnTestProgramEnd(const testing::UnitTest&) override { removeAll(); }

private:
    void removeAll()
    {
        std::lock_guard lock(m_mutex);
        for (const std::filesystem::path& dir : m_dirs) {
            // Passing an error code keeps these filesystem calls from throwing, so trouble with
            // one folder does not keep the others from being removed.
            std::error_code ignored;
            // A test may have left a folder read-only: make it writable to empty it.
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                         ignored);
            for (auto it = std::filesystem::recursive_directory_iterator(dir, ignored);
                 it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
                // The rights are added before the loop's increment steps into the directory, which
                // would fail on one that cannot be read. Symbolic links are left out because
                // changing permissions follows a link and would alter its target, perhaps outside
                // the temporary folder.
                if (it->is_directory(ignored) && !it->is_symlink(ignored))
                    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                                 std::filesystem::perm_options::add, ignored);
            }
            std::filesystem::remove_all(dir, ignored);
        }
        m_dirs.clear();
    }

    std::mutex m_mutex;
    std::vector<std::filesystem::path> m_dirs;
};

} // namespace

std::string makeTempDir(const std::string& name)
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    // The process number keeps test programs running side by side apart. For process 4711, test
    // "Reads/Case" and name "out" the leaf becomes "trelvane-4711-Reads-Case-out"; outside a test
    // the middle part is empty.
    std::string leaf = "trelvane-" + std::to_string(getpid()) + "-" + (test ? std::string(test->name()) : "") + "-" + name;
    // A parameterised test's name ("Reads/Case") makes one folder, not two.
    std::replace(leaf.begin(), leaf.end(), '/', '-');
    std::filesystem::path dir = std::filesystem::temp_directory_path() / leaf;
    // Clears what an earlier run with the same process number may have left. It also means that a
    // second call with the same name in one test empties the first folder.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    TempDirRemover::instance().add(dir);
    return dir.string();
}

} // namespace testsupport

// Defined in base because gtest finds PrintTo by argument-dependent lookup, in the namespace of
// the printed type.
void base::PrintTo(const Error& error, std::ostream* out)
{
    *out << error.file << ": " << kit::toString(error);
}
