// Feeds arbitrary bytes to the reader of the service's search answers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/musicbrainz/ResponseParser.h"
#include "platform/musicbrainz/WebServiceError.h"

// Only a result list or ResponseError is an acceptable outcome: other exceptions escape, and a
// result with an empty id or negative score traps, so that the fuzzer reports the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto results =
            MusicBrainz::ParseRecordingSearch(std::string_view(reinterpret_cast<const char*>(data), size));
        for (const auto& result : results)
            if (result->getTrack()->getId().empty() || result->getScore() < 0) __builtin_trap();
    } catch (const MusicBrainz::ResponseError&) {
    }
    return 0;
}
