/*
 * Replays one fuzzer find and compares its outcome with the recorded one. Creation, the size check
 * and decoding run in that order, and the first error skips the later steps and is kept for the
 * comparison with find.kind.
 */
#include "DecoderCases.h"

#include "TestSupport.h"

#include <cstdint>
#include <vector>

namespace testsupport {

void expectCleanEnd(const FuzzerFind& find)
{
    const std::vector<std::uint8_t> bytes = readFile(fixturePath(find.file));
    const kit::Limits limits;
    kit::Expected<std::unique_ptr<kit::Decoder>> created = find.decoder(kit::Source{bytes, find.file}, limits);
    std::optional<kit::Error> failure;
    if (!created) {
        failure = created.error();
    } else {
        auto& decoder = *created;
        // Checked again, as the fuzzers do, before the store is allocated.
        const kit::ImageInfo info = decoder->info();
        failure = kit::checkPictureSize(info.width, info.height, limits);
        if (!failure) {
            // The zero fill lets words that a failed decode never wrote pass the check below.
            std::vector<std::uint32_t> store(std::size_t(info.width) * info.height, 0);
            failure = decoder->decode(kit::PixelTarget{store.data(), info.width, info.height, info.width},
                                      kit::budgetBeside(info, limits));
            // Failed decodes are checked too: 0x00FFFFFF passes, 0x01000000 does not.
            for (std::size_t i = 0; i < store.size(); ++i) {
                if (store[i] >> 24) {
                    ADD_FAILURE() << "word " << i << " is " << std::hex << store[i] << ", not a colour";
                    break;
                }
            }
        }
    }
    if (find.kind) {
        // Returns when there is no error, so the lines below can dereference it.
        ASSERT_TRUE(failure) << "decoded, but should end in an error";
        EXPECT_EQ(failure->kind, *find.kind) << kit::toString(*failure);
        EXPECT_FALSE(failure->message.empty());
    } else {
        EXPECT_TRUE(created) << kit::toString(created.error());
    }
}

} // namespace testsupport
