// The two tables every decoder's tests feed: pictures compared with what a
// reference tool decodes from them, and the inputs the fuzzers once found.
// Each test program that uses a table holds its one TEST_P and instantiates
// it once per table.
#pragma once

#include "support/CaseName.h"

#include "kit/Decoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace testsupport {

// A picture and its reference, both under the fixtures folder.
struct ReferenceCase {
    std::string name;
    std::string file;
    std::string reference; // PPM or PGM, maxval 255
    std::string format;    // the table entry that must take the file
    int tolerance = 0;     // the largest difference allowed in any colour channel
    // Set: the decoder is called alone (a decoder the tests link, rather than
    // its module). Null: the file goes by its path through the table, as the
    // converter opens it.
    kit::CreateFunction decoder = nullptr;
};

class ReferenceComparison : public testing::TestWithParam<ReferenceCase> {};

// An input a fuzzer once found, kept under the fixtures folder.
struct FuzzerFind {
    std::string name;
    std::string file;
    kit::CreateFunction decoder;
    // The error the file must end in; none when it must open, and then either
    // decode or fail.
    std::optional<kit::ErrorKind> kind;
};

class FuzzerFinds : public testing::TestWithParam<FuzzerFind> {};

// Runs the find through its decoder as the fuzzers do, into a store of
// zeros: whether decoding fails or not, every word written must be a colour
// (its fourth byte 0); then checks the outcome against the case.
void expectCleanEnd(const FuzzerFind& find);

} // namespace testsupport
