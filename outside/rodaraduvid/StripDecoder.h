// Finds a code strip in a picture and reads the link block out of it: the inverse of
// Encode on a picture that shows the frame, whole or as part of a bigger picture (a
// chat program's window, inside a border of any size and colour), either way up, in 3- or
// 4-byte pixels, scaled by 1 to about 3.4 by a pixel-repeating or a smoothing scaler.
//
// A block is reported only when the decoder is sure of it; otherwise the picture is a miss,
// never a wrong block. The search: the marker's runs (and, where no sharp marker gives a
// strip, runs that a smoothing scaler greyed, also in a picture row that mixes the marker with
// the row above or below it) give a grid. Where a smoothing scaler moved the marker's edges,
// the pitch is then tuned to the whole strip row: the frame width at whose period the row's
// colour changes line up best. Grids near it are read by threshold and by a simple blend model
// until one gives a packet whose marker and check value are right. The check value alone
// cannot be trusted (two errors in one bit of two words cancel, and byte 108 is not checked at
// all), so such a packet is then made sure of: the picture is modelled at the whole-width
// grids near the place (a display scaler draws the frame at a whole width and place) as the
// strip's bits spread by the scaler's kernel (box, bilinear, Catmull-Rom, Mitchell or Lanczos,
// whichever explains the pixels best) across and down, plus the picture beyond the strip; the
// packet counts only when the model reads the same packet with every bit clearly better than
// its opposite and no pixel of a row that shows only the strip contradicts it. Where no
// threshold gives a good packet, the model reads the nearest grids from scratch, and keeps a
// packet only when every grid that reads one agrees. Modelling is the slow part (about 1 ms a
// read at a scale of 2): a search gets at most 80 model reads, and no more work than 80 reads
// at a scale of 2, then it is a miss. A decoder's first picture may use all of them (a strip
// that shows a marker but cannot be read costs about 60 ms there); every later picture at
// most 4, and of the other attempts (threshold and blend reads at many grids) about two model
// reads' worth, four more once for a place the decoder has not met before (so that a strip
// that shows up in a watched window, or in a picture that changes all the time, is read about
// as soon as in a first picture). A search that needs more goes on in the pictures that
// follow: each model read is kept with a fingerprint of the pixels it read and counted again
// only where they are the same; a place where the marker was seen and that was tried to the end is passed over while
// its pixels stay the same, and the place a picture's budget stopped goes on from the attempt
// it stopped in; a picture the same as the one before is not scanned again. A strip that shows
// a marker but cannot be read then costs about 2 to 4 ms a picture, up to about 12 ms where
// a place is met for the first time.
//
// What it reads today: in the test sweep (our own and ImageMagick's nearest, bilinear,
// bicubic, Lanczos and Mitchell scalers at 1 to 1.45 and 1.5 to 3, random borders and
// backgrounds) about 97 pictures in 100 are read (96.4 to 97.9 in sweeps of other random
// pictures) and none wrong; most misses are Lanczos pictures between 1.1 and 1.3 (whose
// ringing the model cannot always decide) and mostly-zero blocks, whose rows have too few
// changes to tune the pitch. Reading an unscaled 320 x 240 frame takes about 0.3 ms; finding a
// scaled strip in a 640 x 480 picture about 1 to 2.5 ms, most of it one model read and the
// search through the rows (16 pixels thresholded at a time where the processor has SSSE3).
// The rows are searched from the bottom up, as a viewer shows the frame upright with the strip
// in its bottom rows; a frame shown the other way up costs the search through all the rows
// above the strip, about 2 to 4 ms. Below a scale of 1 a strip cannot be read by any decoder:
// several strip pixels share one picture pixel and their bits are lost; such pictures are
// rejected.
//
// One decoder belongs to one picture source; it remembers where it last found the strip and
// the packet it read there, and looks there first: the same packet read again at that grid
// counts at once, any other is made sure of as above; it also keeps a search that goes on
// over several pictures. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "jovixserv/engine/records/CodeStripPacket.h"
#include "outside/rodaraduvid/StripLocation.h"
#include "outside/rodaraduvid/StripPicture.h"

class CStripDecoder {
public:
    static constexpr double kMinScale = 0.95;
    static constexpr double kMaxScale = 3.5;

    CStripDecoder();
    ~CStripDecoder();
    CStripDecoder(const CStripDecoder&) = delete;
    CStripDecoder& operator=(const CStripDecoder&) = delete;

    // Looks for a strip in `picture`; on success copies the 109 block bytes to `block`
    // and answers true. `block` is untouched otherwise.
    bool Decode(const StripPicture& picture, std::uint8_t* block);

    // Where the last good strip was read, if any.
    const std::optional<StripLocation>& LastLocation() const { return m_last; }

private:
    struct Carried;  // a search that goes on in the next picture

    std::optional<StripLocation> m_last;
    CodeStripPacket m_lastPacket{};  // the packet read there
    std::unique_ptr<Carried> m_carried;
};
