// SearchMemory: what a search for the strip keeps from one picture to the next, and the
// budgets that spread a search over several pictures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "outside/rodaraduvid/MarkerScan.h"
#include "outside/rodaraduvid/StripMarks.h"
#include "outside/rodaraduvid/StripReading.h"

namespace rodaraduvid {

// Modelling is the slow part: a search gets at most 80 model reads, and at most the work of
// 80 at a scale of 2 (in picture pixels modelled); then it ends without a strip. A decoder's
// first picture may use them all; each later one at most 4 of them, and 4 at a scale of 2: a
// search that needs more goes on in the pictures that follow (a viewer shows nearly the same
// picture for many frames), so a watched window costs no more than about 4 model reads a
// picture once its first picture is searched.
constexpr int kSearchModels = 80;
constexpr int kPictureModels = 4;
constexpr double ModelWork(double pitch) { return kColumns * pitch * 5 * pitch; }

// A model read kept for the pictures that follow, with the fingerprint of the pixels it read:
// it counts in a later picture only where those pixels are the same.
struct KeptRead {
    std::optional<Reading> reading;
    std::uint64_t pixels = 0;
    unsigned picture = 0;  // the picture it was last checked in
};

// The attempts of a search besides the model's (thresholds at many grids, the blend reads)
// cost too: in a later picture at most this much of them, in model reads at a scale of 2, and
// once a picture this much more for a place (or its pixels) that the decoder meets for the
// first time, so that a strip that shows up in a watched window, or in a picture that changes
// all the time, is read about as soon as in a first picture. A blend read costs about a
// fifth of a model read, a threshold read about a thousandth.
constexpr double kPictureAttempts = 2.0;
constexpr double kNewPlaceAttempts = 4.0;
constexpr std::size_t kMetPlaces = 32;
constexpr double kBlendedCost = 0.2;
constexpr double kThresholdCost = 0.001;

// A place where the marker was seen, as rows and rounded grid, and the fingerprint of the
// pixels around it: the same place showing the same pixels in the next picture has the same
// key.
using CandidateKey = std::array<long, 5>;

// What a search that goes on over several pictures keeps from one to the next.
struct SearchMemory {
    bool going = false;
    unsigned picture = 0;  // counts the pictures searched
    int modelsLeft = kSearchModels;
    double workLeft = kSearchModels * ModelWork(2.0);
    // By whole-width grid (width, left, middle, direction) and whether it was read from scratch.
    std::map<std::array<long, 5>, KeptRead> reads;
    // The places tried to the end, passed over in the pictures that follow; the one that a
    // picture's budget stopped, and how many of its attempts were made by then: the next
    // picture goes on from there instead of trying them again.
    std::vector<CandidateKey> done;
    std::optional<CandidateKey> stopped;
    int stoppedAt = 0;
    // The one place whose grids the model reads from scratch.
    std::optional<CandidateKey> scratch;
    // The last places met, in this search or the ones before: a place met again gets no
    // extra attempts.
    std::vector<CandidateKey> met;
    // The places that a whole scan of the rows found, in the order they were read, and the
    // fingerprint of the picture: the same picture again needs no new scan. Kept from one
    // search to the next while no strip is found.
    struct Scan {
        std::uint64_t pixels = 0;
        std::vector<Candidate> sharp, greyed;
    };
    std::optional<Scan> scan;

    void Start() {
        going = true;
        modelsLeft = kSearchModels;
        workLeft = kSearchModels * ModelWork(2.0);
        reads.clear();
        done.clear();
        stopped.reset();
        scratch.reset();
    }
};

}  // namespace rodaraduvid
