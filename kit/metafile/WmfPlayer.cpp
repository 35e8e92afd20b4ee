/*
 * Decodes each record into a command and applies it to one drawing state, in file order, until the
 * end-of-file record or the first error.
 */
#include "WmfPlayer.h"

#include "WmfDrawingState.h"
#include "WmfRecordReader.h"
#include "WmfRecords.h"

#include <type_traits>
#include <variant>

namespace kit::metafile {

std::optional<Error> playWmf(std::span<const std::uint8_t> bytes, const PlaceableWmfHeader& header, QImage& image,
                             const Limits& limits)
{
    WmfDrawingState state(header, image, limits);
    auto playRecord = [&state](const WmfRecord& record) -> std::optional<Error> {
        Expected<wmf::Command> command = wmf::readRecord(record);
        if (!command)
            return command.error();
        std::optional<Error> recordError = std::visit(
            [&state](const auto& parameters) -> std::optional<Error> {
                // Some apply overloads return nothing, so the branch is chosen at compile time and
                // both kinds yield an optional error.
                if constexpr (std::is_void_v<decltype(state.apply(parameters))>) {
                    state.apply(parameters);
                    return std::nullopt;
                } else {
                    return state.apply(parameters);
                }
            },
            *command);
        // Tested only after a record succeeds, so that a record's own error comes first.
        if (!recordError && state.workExhausted())
            return DrawingWork::refusal();
        return recordError;
    };
    auto result = walkWmfRecords(bytes, header.recordsOffset, playRecord);
    // Runs after a failed walk too.
    state.finish();
    return result;
}

} // namespace kit::metafile
