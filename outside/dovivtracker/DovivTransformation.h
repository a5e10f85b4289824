// The 128 bytes that doviv_GetTransformation fills: the tracked face as DovivTracker
// reports it, read by the 3D engine. Little-endian; every float is an IEEE single.
//
// Picture coordinates are pixels of the top-down frame (x to the right, y down, origin
// at the top left corner). The face model's coordinates have their origin at the face's
// centre, x to the right, y down, and one unit is the face's width.
//
// `pose` is a 4 x 4 matrix, row-major, that maps a face-model point (x, y, z, 1) to
// (picture x, picture y, depth, 1):
//   | s*cos(roll)  -s*sin(roll)  0   cx |
//   | s*sin(roll)   s*cos(roll)  0   cy |
//   | 0             0            s   z  |
//   | 0             0            0   1  |
// s is the face's width in pixels, (cx, cy) the face's centre and z its estimated distance
// from the camera in millimetres (a face is taken as 150 mm wide). The Haar cascade finds
// upright faces only, so roll is 0 here; readers must not rely on it.
//
// When `flags` lacks kFaceValid, every other field except the frame size is zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct DovivTransformation {
    static constexpr std::uint32_t kFaceValid = 1;   // the fields describe a face
    static constexpr std::uint32_t kFoundNow = 2;    // the face was found in the last tracked frame
    static constexpr float kFaceWidthMm = 150.0f;

    float pose[16];          // 0: see above
    float faceRect[4];       // 64: left, top, width, height of the smoothed face rectangle
    float leftEye[2];        // 80: the eye on the picture's left, estimated from the rectangle
    float rightEye[2];       // 88: the eye on the picture's right
    float roll;              // 96: radians, clockwise on the picture
    std::uint32_t flags;     // 100: kFaceValid, kFoundNow
    std::int32_t frameWidth;   // 104: size of the last tracked frame
    std::int32_t frameHeight;  // 108
    std::uint32_t sequence;  // 112: frames in which the face was found since the tracking started
    std::uint8_t reserved[12];  // 116: zero
};

static_assert(std::is_trivially_copyable_v<DovivTransformation> && std::is_standard_layout_v<DovivTransformation>);
static_assert(offsetof(DovivTransformation, pose) == 0);
static_assert(offsetof(DovivTransformation, faceRect) == 64);
static_assert(offsetof(DovivTransformation, leftEye) == 80);
static_assert(offsetof(DovivTransformation, rightEye) == 88);
static_assert(offsetof(DovivTransformation, roll) == 96);
static_assert(offsetof(DovivTransformation, flags) == 100);
static_assert(offsetof(DovivTransformation, frameWidth) == 104);
static_assert(offsetof(DovivTransformation, frameHeight) == 108);
static_assert(offsetof(DovivTransformation, sequence) == 112);
static_assert(sizeof(DovivTransformation) == 128);
