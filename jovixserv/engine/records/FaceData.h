// The tracked face handed to the 3D engine. It only goes into our own stand-ins; its
// fields have no pointer, so it keeps the 140-byte layout on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct FaceData {
    static constexpr std::int32_t kFlagsInit = 1;        // the record given to the engine's Init
    static constexpr std::int32_t kFlagsFaceFound = 17;  // a frame in which the face was found

    // Owned by the face tracker and the 3D engine; passed through unchanged.
    std::uint8_t transformation[128];
    // The two outputs of the tracker's focal length query, in its own units.
    float focalLength[2];
    std::int32_t flags;
};

static_assert(std::is_trivially_copyable_v<FaceData> && std::is_standard_layout_v<FaceData>);
static_assert(offsetof(FaceData, transformation) == 0);
static_assert(offsetof(FaceData, focalLength) == 128);
static_assert(offsetof(FaceData, flags) == 136);
static_assert(sizeof(FaceData) == 140);
