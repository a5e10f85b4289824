// StripSearch: the search for the strip in one picture, from places where the marker was seen
// or where a strip was read before, within the picture's budget.
#pragma once

#include <optional>
#include <vector>

#include "jovixserv/engine/records/CodeStripPacket.h"
#include "outside/rodaraduvid/MarkerScan.h"
#include "outside/rodaraduvid/ModelRead.h"
#include "outside/rodaraduvid/PictureReader.h"
#include "outside/rodaraduvid/RowValues.h"
#include "outside/rodaraduvid/SearchMemory.h"
#include "outside/rodaraduvid/StripLocation.h"
#include "outside/rodaraduvid/StripReading.h"

namespace rodaraduvid {

class BitRows;

class StripSearch {
public:
    // `pictureModels` model reads for this picture; `attempts` of the other work (unbounded
    // when negative).
    StripSearch(const PictureReader& reader, CodeStripPacket& packet, SearchMemory& memory, int pictureModels,
                double attempts)
        : m_reader(reader), m_values(reader), m_model(reader, m_values), m_memory(memory),
          m_pictureModels(pictureModels), m_pictureWork(pictureModels * ModelWork(2.0)), m_attemptsLeft(attempts),
          m_packet(packet) {}

    // The picture's share of model reads is spent: the search goes on in the next picture.
    bool PictureSpent() const { return m_pictureSpent; }

    // Reads the strip at `location` by threshold. Written here, as TryBlended is: a decoder that
    // follows a strip calls them for every picture, and the threshold read inlined into the
    // decoder reads its samples fastest.
    bool Try(const StripLocation& location) {
        return m_reader.ReadPacket(location, m_packet) && Accept(location);
    }
    const StripLocation& Found() const { return m_found; }

    // While set, `packet` read at the location being tried counts without the model: it was
    // made sure of there before.
    void Known(const CodeStripPacket* packet) { m_known = packet; }

    // Reads the strip at a known location, also when a smoothing scaler blended it.
    bool TryBlended(const StripLocation& location) {
        return Try(location) || ReadBlended(location);
    }

    // Reads the strip whose marker was seen at `candidate`. A place that this search tried to
    // the end in an earlier picture is passed over; one that a picture's budget stopped goes
    // on from the attempt it stopped in.
    bool FromCandidate(const Candidate& candidate);

private:
    // The search's own steps are defined in StripSearch.cpp. Those that only that file calls are
    // declared inline, so that the compiler weighs them for inlining into the loops that call
    // them as it weighs a function written in the class; Accept and ReadBlended, which Try and
    // TryBlended call, are not.

    // The attempts at one place, in a fixed order.
    inline bool Attempts(const Candidate& candidate);

    // Counts one attempt of `cost` at the present place: false when an earlier picture made
    // it, or when this picture's budget is spent.
    inline bool Attempt(double cost);

    // This picture's budget is spent: the search goes on in the next picture, from the attempt
    // being made.
    inline void Stop();

    // The grids a display scaler can have drawn near `l`: it draws the frame at a whole width
    // and place, so the pitch is a width / 320 and column 0 starts 4 pitches from a whole
    // pixel (or half a pixel from one, for scalers that align pixel corners instead of
    // centres). Widths within one of l's, turned about the marker's middle; places within a
    // pixel; the nearest first.
    static inline std::vector<Geometry> WholeWidthGrids(const StripLocation& l);

    // Takes one model read at `grid` from the picture's and the search's budgets; false when
    // either is spent.
    inline bool Spend(const Geometry& grid);

    // The model's read at `grid` (from `start`, or from scratch when it is null), taken from
    // this search's earlier reads of the same pixels where there is one; null when the budget
    // is spent.
    inline const std::optional<Reading>* ModelAt(const Geometry& grid, const CodeStripPacket* start);

    // Where no threshold reads a good packet (a smoothing scaler with ringing), the model
    // reads the whole-width grids near `start` from scratch. Kept only when some grid reads
    // a good packet with every bit clearly decided and every grid that reads one agrees.
    inline bool ModelledFromScratch(const StripLocation& start);

    // The packet read at `l` is kept only when its check value is right and the picture,
    // modelled through the scaler's kernel at that grid or at the whole-width grid nearest
    // it, reads the same packet with every bit clearly decided.
    bool Accept(const StripLocation& l);

    // Reads a strip from a smoothing scaler's picture, where a picture pixel mixes a
    // strip pixel with its neighbours and a plain threshold misreads some bits. Models
    // each sample as the horizontal blend of two strip columns at the sample's position,
    // mixed with the strip row above or below it (or the picture beyond the strip) by a
    // weight fitted per row; then takes for each bit the value that explains its samples
    // best, given the bits around it, and repeats a few times.
    bool ReadBlended(const StripLocation& l);

    // A display scaler draws the frame at whole-pixel size and place. Near scale 1 the
    // grid must then be exact, and it is one of few: pitch = width / 320 for a whole
    // width, column 0 at the frame's left edge plus 4 pitches.
    inline bool WholeFrameGrids(const BitRows& bits, const StripLocation& estimate);

    // The same whole-pixel frames for a smoothing scaler, read with the blend model;
    // fewer of them, as its edges fix the pitch more closely.
    inline bool WholeFrameBlended(const StripLocation& estimate);

    // The marker's 27 bits fix the pitch only loosely where a smoothing scaler moved their
    // edges; the whole strip row fixes it well. Every colour change along the row lies on a
    // column boundary, so the boundaries' spacing is the period at which the changes line up
    // best (their phases, taken at that period, add up most). Tried at the pitches of whole
    // frame widths within 12 % of the marker's; the phase at the best one gives the grid's
    // place to within a column, and the marker's fit chooses the column. False when no
    // period stands out.
    inline bool TunePitch(const Candidate& candidate, StripLocation& location) const;

    // Fits the column grid to the marker's edges in one row.
    inline bool FitMarker(const Candidate& candidate, int y, StripLocation& location) const;

    // Follows the column grid along all three rows: each edge, in order from the left,
    // is given its column by the grid fitted so far and then refines it.
    inline bool Refine(StripLocation& location) const;

    const PictureReader& m_reader;
    RowValues m_values;
    ModelRead m_model;
    SearchMemory& m_memory;
    const CodeStripPacket* m_known = nullptr;
    CandidateKey m_key{};  // the place being tried
    int m_step = 0;        // its attempts counted so far
    int m_skipTo = 0;      // the attempts an earlier picture made there
    int m_attempt = 0;     // the attempt being made
    int m_stoppedAt = -1;  // the attempt during which this picture's budget ran out
    int m_pictureModels;
    double m_pictureWork;
    double m_attemptsLeft;
    bool m_newPlace = false;  // a place new to the search has had its extra attempts
    bool m_pictureSpent = false;
    CodeStripPacket& m_packet;
    StripLocation m_found;
};

}  // namespace rodaraduvid
