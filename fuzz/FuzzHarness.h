// The shared body of the decoder fuzzers: header, then pixels into a store of
// our own, under limits small enough that no input can make the fuzzer run out
// of memory. Each input is decoded twice, whole and row by row, and the two
// must agree: conversion takes the second path, the window the first.
#pragma once

#include "kit/DecoderTable.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace fuzz {

inline const kit::DecoderEntry& decoderNamed(std::string_view name)
{
    for (const kit::DecoderEntry& entry : kit::decoderTable()) {
        if (name == entry.name)
            return entry;
    }
    std::abort(); // a fuzzer for a decoder that is not in the table
}

// Collects the rows a decoder streams, as pixel words, and checks that it
// never hands over more rows than the picture has.
class CollectingSink final : public kit::RowSink {
public:
    explicit CollectingSink(kit::ImageInfo size) : size_(size) {}

    void rgbRows(const std::uint8_t* rows, std::uint32_t count) override
    {
        take(count);
        for (std::size_t i = 0; i < std::size_t(count) * size_.width; ++i, rows += 3)
            words_.push_back(kit::packRgb(rows[0], rows[1], rows[2]));
    }

    void wordRows(const std::uint32_t* rows, std::size_t stride, std::uint32_t count) override
    {
        take(count);
        for (std::uint32_t y = 0; y < count; ++y, rows += stride)
            words_.insert(words_.end(), rows, rows + size_.width);
    }

    const std::vector<std::uint32_t>& words() const { return words_; }

private:
    void take(std::uint32_t count)
    {
        if (count > size_.height - rowsSeen_)
            std::abort(); // more rows than the picture has
        rowsSeen_ += count;
    }

    kit::ImageInfo size_;
    std::uint32_t rowsSeen_ = 0;
    std::vector<std::uint32_t> words_;
};

// Every input goes to the decoder, whether or not its sniff would accept it:
// a decoder must be safe on any bytes.
// path is the file the bytes are said to come from (formats that name further
// files look for them beside it). threads above 1: the rows are also decoded
// once more with the decoder allowed that many threads, and must agree too.
inline int decodeWith(const kit::DecoderEntry& entry, const std::uint8_t* data, std::size_t size,
                      std::string_view path = "fuzz-input", unsigned threads = 1)
{
    kit::Limits limits;
    limits.maxSide = 16384;
    limits.maxPixelBytes = std::uint64_t(64) << 20;
    limits.maxWorkingBytes = std::uint64_t(64) << 20;
    entry.sniff(std::span<const std::uint8_t>(data, size));

    // A private copy, so that a read past the end is caught even where the
    // fuzzer's own buffer would continue.
    std::vector<std::uint8_t> bytes(data, data + size);
    auto created = entry.create(kit::Source{bytes, path}, limits);
    if (!created)
        return 0;
    kit::Decoder& decoder = **created;
    kit::ImageInfo info = decoder.info();
    if (kit::checkPictureSize(info.width, info.height, limits))
        return 0;
    std::vector<std::uint32_t> pixels(std::size_t(info.width) * info.height);
    const std::optional<kit::Error> wholeError =
        decoder.decode(kit::PixelTarget{pixels.data(), info.width, info.height, info.width}, kit::budgetBeside(info, limits));
    const bool whole = !wholeError;
    // Every written word must keep its fourth byte 0.
    for (std::uint32_t word : pixels) {
        if (word >> 24)
            std::abort();
    }

    auto decodeRowsOn = [&](unsigned threadCount) {
        auto again = entry.create(kit::Source{bytes, path}, limits);
        if (!again)
            std::abort(); // the same header read twice must give the same answer
        kit::DecodeBudget budget = kit::budgetForRows(limits);
        budget.threads = threadCount;
        CollectingSink sink(info);
        const bool streamed = !(*again)->decodeRows(sink, budget);
        // Streamed, no picture is held, so its share of the memory budget is
        // free for the decoder: a budget refusal of the whole decode may pass.
        const bool refusedForBudget = !whole && wholeError->kind == kit::ErrorKind::TooLarge;
        if (whole != streamed && !(streamed && refusedForBudget))
            std::abort(); // one path refused what the other accepted
        if (whole && sink.words() != pixels)
            std::abort(); // rows differ from the whole picture
    };
    // Large pictures are decoded whole only: decoding them twice more would
    // slow every run, and strip boundaries are crossed well below this size.
    constexpr std::uint64_t kLargestComparedPixels = std::uint64_t(1) << 20;
    if (std::uint64_t(info.width) * info.height > kLargestComparedPixels)
        return 0;
    decodeRowsOn(1);
    if (threads > 1)
        decodeRowsOn(threads);
    return 0;
}

} // namespace fuzz
