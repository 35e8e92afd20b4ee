// Every format's pictures against what a reference tool decodes from them.
// The rows live beside each format's other tests, one table per format.
#include "kit/DecoderTable.h"

#include "support/DecoderCases.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using testsupport::DecodeResult;
using testsupport::fixturePath;
using testsupport::Picture;
using testsupport::ReferenceCase;
using testsupport::ReferenceComparison;

TEST_P(ReferenceComparison, Matches)
{
    const ReferenceCase& c = GetParam();
    Picture picture;
    if (c.decoder) {
        const std::vector<std::uint8_t> bytes = testsupport::readFile(fixturePath(c.file));
        const kit::DecoderEntry* entry = kit::findDecoder(bytes);
        ASSERT_TRUE(entry) << "no table entry takes " << c.file;
        EXPECT_EQ(entry->name, c.format);
        auto error = testsupport::decodeAlone(c.decoder, bytes, &picture);
        ASSERT_FALSE(error) << kit::toString(*error);
    } else {
        DecodeResult result = testsupport::decodeFile(fixturePath(c.file));
        EXPECT_EQ(result.format, c.format);
        ASSERT_TRUE(result.picture) << kit::toString(result.error);
        picture = std::move(*result.picture);
    }
    const Picture reference = testsupport::readPnm(fixturePath(c.reference));
    ASSERT_EQ(picture.width, reference.width);
    ASSERT_EQ(picture.height, reference.height);
    // Also fails when a word's fourth byte is not 0.
    EXPECT_LE(testsupport::maxChannelDifference(picture, reference), c.tolerance);
}
