// ModelRead: reads the strip by modelling how a scaler spread its bits over the picture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "jovixserv/engine/records/CodeStripPacket.h"
#include "outside/rodaraduvid/PictureReader.h"
#include "outside/rodaraduvid/RowValues.h"
#include "outside/rodaraduvid/StripMarks.h"
#include "outside/rodaraduvid/StripReading.h"

namespace rodaraduvid {

// How a scaler spreads one frame pixel over the picture: pixel repetition (a box), or the
// usual smoothing kernels, in frame pixels (the picture is at least as big as the frame).
enum class Kernel { Box, Triangle, CatmullRom, Mitchell, Lanczos };

// Reads the strip at a given geometry by modelling the picture: each picture pixel of the
// rows around the strip is a mix of the strip's bits through the scaler's kernel across,
// and of the three strip rows (and the picture beyond them) down, with weights fitted per
// picture row. The bits are chosen to explain the pixels best, the kernel that explains
// them best is kept, and then each bit must be clearly better than its opposite: the
// pixels that see it must lie much nearer the picture its value predicts than the picture
// the other value would give. A bit that no pixel sees clearly fails the read.
class ModelRead {
public:
    ModelRead(const PictureReader& reader, RowValues& values) : m_reader(reader), m_values(values) {}

    // The picture pixels a read at `g` looks at: rows y0 to y1 and columns x0 to x1, both
    // exclusive; false when they do not lie inside the picture.
    static bool Region(const Geometry& g, const StripPicture& picture, int& y0, int& y1, int& x0, int& x1);

    // Reads the strip at `g`; with `start` the bits start from that packet instead of from
    // the picture's rows thresholded.
    bool Read(const Geometry& g, const CodeStripPacket* start, Reading& out);

private:
    struct RowFit {
        double c = 0, w[kRows] = {0, 0, 0};
        double beyond = 1;  // share of the picture beyond the strip in the row
        double weight = 0;  // 1 / residual variance; 0 for a row that shows no strip
    };

    // The read's own steps are declared inline and defined in ModelRead.cpp, the only file that
    // calls them, so that the compiler weighs them for inlining into the read as it weighs a
    // function written in the class.

    // First guess: each strip row thresholded at the picture row nearest its centre.
    inline bool StartBits();

    // The taps of every picture column: the strip columns its pixel mixes, and how much.
    inline void SetKernel(Kernel kernel);

    double Bit(int j, int i) const { return i < 0 || i >= kColumns ? 0.5 : m_bits[j][i]; }

    // Each strip row as the kernel spreads it along a picture row.
    inline void ComputeMixes();

    // Fits each picture row as a constant (the picture beyond the strip, on average) plus
    // a gain times the strip rows mixed down by the kernel at the row's place.
    // Looks at every `step`th picture column only (a quicker comparison of shapes).
    inline double FitRows(int step = 1);

    // The sums that FitRows needs, over the columns it looks at: per picture row those of its
    // values, their squares and their products with each strip row's mix; for all rows those
    // of the mixes and their products. A row's fit and error follow from them at any place of
    // the strip, so the place can be searched without going over the pixels again.
    inline void Gather(int step);

    // FitRows from the gathered sums, at the present place and kernel.
    inline double FitGathered();

    double Predict(const RowFit& fit, int k) const {
        return fit.c + fit.w[0] * m_mix[0][k] + fit.w[1] * m_mix[1][k] + fit.w[2] * m_mix[2][k];
    }

    // The kernel, and the strip's place down to a fraction of a row, under which the
    // present bits explain the picture best.
    inline void BestShape();

    // The residuals of column k (picture less model) in every row the fit weighs.
    inline void ComputeResiduals(int k);
    inline void ComputeResiduals();

    // For bit (j, i): how much the weighted squared error grows when it flips (`gain`), and
    // how much it would grow on a picture that fits exactly (`span`).
    inline void FlipCost(int j, int i, double& gain, double& span) const;

    // One pass over the bits, flipping each that the picture fits better flipped.
    inline int Sweep();

    // Every bit clearly decided, and every strip row seen plainly in some picture row.
    inline bool Sure(double& margin) const;

    // Rows with at most this share of the picture beyond the strip are checked pixel by
    // pixel, and none of their pixels may miss the model by more than kMaxMiss (plus that share).
    static constexpr double kPlainRow = 0.2;
    static constexpr double kMaxMiss = 0.3;
    // How near a column boundary a pixel centre counts as on it, in columns.
    static constexpr double kBoxTie = 1e-4;
    // The kernel and the strip's place are chosen on every this many picture columns.
    static constexpr int kShapeStep = 2;
    // Noise that every picture has (rounding, compression), in value units.
    static constexpr double kNoiseFloor = 0.03;
    // A flipped bit must cost at least this much (in noise units squared) ...
    static constexpr double kMinGain = 30;
    // ... and at least this share of what it would cost on an exact picture.
    static constexpr double kMinShare = 0.5;

    const PictureReader& m_reader;
    RowValues& m_values;
    Geometry m_g;
    Kernel m_kernel = Kernel::Triangle;
    double m_middle = 0;  // the centre of strip row 3 as fitted
    bool m_guessed = false;  // the bits started from the picture's rows, not from a packet
    std::vector<int> m_ys;
    int m_x0 = 0, m_x1 = 0;
    std::vector<float> m_v;  // picture values, row by row of m_ys, columns m_x0 to m_x1
    std::array<std::array<std::uint8_t, kColumns>, kRows> m_bits{};
    std::vector<int> m_first, m_count;
    std::vector<float> m_weights;
    std::vector<int> m_seenFrom, m_seenTo;
    std::array<std::vector<float>, kRows> m_mix;
    std::vector<RowFit> m_fit;
    std::vector<std::size_t> m_weighed;  // the rows whose fit has a weight
    std::vector<double> m_residual;      // picture less model, as m_v, in those rows
    // The sums gathered for FitGathered.
    struct RowSums {
        double v = 0, vv = 0, vm[kRows] = {0, 0, 0};
    };
    std::vector<RowSums> m_rowSums;
    std::array<double, kRows> m_mixSum{};
    std::array<std::array<double, kRows>, kRows> m_mixProducts{};
    int m_used = 0;
};

}  // namespace rodaraduvid
