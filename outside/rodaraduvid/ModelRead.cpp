/*
 * Reads a strip's bits out of a scaled picture by fitting a model of the scaling instead of
 * trusting single pixels. Read copies the strip's pixels, takes first bits from a given packet or
 * from the picture, and lets BestShape pick the kernel and vertical place that explain the pixels
 * best. It then alternates between fitting the picture rows and flipping bits that lower the
 * error, and Sure decides whether the outcome may be returned. The steps share member state and
 * depend on their order: SetKernel gives the taps, ComputeMixes the mixes, Gather the sums,
 * FitGathered the row fits and ComputeResiduals the residuals that Sweep and Sure use.
 */
#include "outside/rodaraduvid/ModelRead.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "outside/rodaraduvid/StripDecoder.h"

namespace rodaraduvid {

namespace {

// The order matters: BestShape keeps the earlier kernel unless a later one fits clearly better. A
// kernel added here also needs its cases in KernelWeight and KernelReach.
constexpr Kernel kKernels[] = {Kernel::Box, Kernel::Triangle, Kernel::CatmullRom, Kernel::Mitchell, Kernel::Lanczos};
// Room for the widest kernel: Lanczos reaches less than 3 to either side, so it sees six columns
// at most (u = 5.3 sees 3 to 8). A reach above 3.5 would need more taps.
constexpr int kMaxTaps = 7;

// The limit at 0 is given directly, as the quotient would be 0 / 0 there.
inline double Sinc(double x) {
    constexpr double kPi = 3.14159265358979323846;
    return std::abs(x) < 1e-9 ? 1.0 : std::sin(kPi * x) / (kPi * x);
}

// The weight of a column or strip row whose centre is t away, in units of columns or strip rows.
// Box falls to the default case. Mitchell blurs even a pixel right on a centre: it gives 8/9 to
// that column and 1/18 to each neighbour, while the other kernels give 1 and 0.
inline double KernelWeight(Kernel kernel, double t) {
    t = std::abs(t);
    switch (kernel) {
    case Kernel::Triangle:
        return t < 1 ? 1 - t : 0;
    case Kernel::CatmullRom:
        if (t < 1) return 1.5 * t * t * t - 2.5 * t * t + 1;
        return t < 2 ? -0.5 * t * t * t + 2.5 * t * t - 4 * t + 2 : 0;
    case Kernel::Mitchell:
        if (t < 1) return (7 * t * t * t - 12 * t * t + 16.0 / 3) / 6;
        return t < 2 ? (-7.0 / 3 * t * t * t + 12 * t * t - 20 * t + 32.0 / 3) / 6 : 0;
    case Kernel::Lanczos:
        return t < 3 ? Sinc(t) * Sinc(t / 3) : 0;
    default:
        return t <= 0.5 ? 1 : 0;
    }
}

// The Lanczos weights of columns first to last for a pixel at column u, written to w: for a
// whole i, sin(pi (u - i)) is sin(pi u) turned by the sign of i, and sin(pi (u - i) / 3) follows
// from sin and cos of pi u / 3 and the six angles pi i / 3, so a pixel needs two sines, not two
// for each column it sees.
inline void LanczosWeights(double u, int first, int last, float* w) {
    constexpr double kPi = 3.14159265358979323846;
    // The angles repeat after six columns, so index i mod 6 is enough for any column.
    static const double kSinSixth[6] = {0, std::sin(kPi / 3), std::sin(2 * kPi / 3), 0, -std::sin(kPi / 3), -std::sin(2 * kPi / 3)};
    static const double kCosSixth[6] = {1, 0.5, -0.5, -1, -0.5, 0.5};
    const double sinU = std::sin(kPi * u);
    const double sinThird = std::sin(kPi * u / 3), cosThird = std::cos(kPi * u / 3);
    for (int i = first; i <= last; ++i) {
        const double t = u - i;
        // Beyond the reach the product of sines is not zero by itself, so the window has to be cut
        // off here.
        if (std::abs(t) >= 3) {
            w[i - first] = 0;
        } else if (std::abs(t) < 1e-9) {
            w[i - first] = 1;
        } else {
            // The remainder of a negative column is negative in C++, and columns left of the strip
            // are negative: i = -1 becomes 5, the angle -pi/3.
            const int sixth = ((i % 6) + 6) % 6;
            const double sinT = (i % 2 == 0 ? 1 : -1) * sinU;
            const double sinT3 = sinThird * kCosSixth[sixth] - cosThird * kSinSixth[sixth];
            w[i - first] = static_cast<float>(3 * sinT * sinT3 / (kPi * kPi * t * t));
        }
    }
}

// The distance from which KernelWeight gives 0. The tap ranges are worked out from it, so the two
// functions must agree.
inline double KernelReach(Kernel kernel) {
    switch (kernel) {
    case Kernel::Box: return 0.5;
    case Kernel::Triangle: return 1;
    case Kernel::Lanczos: return 3;
    default: return 2;
    }
}

}  // namespace

// Finds the pixels to read, with y1 and x1 exclusive, and refuses a strip that the picture does
// not hold in full instead of cropping it. rowStep may be negative, hence the absolute values.
bool ModelRead::Region(const Geometry& g, const StripPicture& picture, int& y0, int& y1, int& x0, int& x1) {
    if (g.pitch < CStripDecoder::kMinScale || g.pitch > CStripDecoder::kMaxScale) return false;
    if (g.left < 0 || g.left + kColumns * g.pitch > picture.width) return false;
    // Picture rows whose centres lie within the strip rows' span and a pitch beyond.
    const double top = g.middle - 1.5 * std::abs(g.rowStep) - 1.0 * g.pitch;
    const double bottom = g.middle + 1.5 * std::abs(g.rowStep) + 1.0 * g.pitch;
    // A row belongs to the range when its centre, y + 0.5, does. With middle 10, rowStep 1 and
    // pitch 1 the span is 7.5 to 12.5, which gives y0 = 7 and y1 = 13.
    y0 = static_cast<int>(std::ceil(top - 0.5));
    y1 = static_cast<int>(std::floor(bottom - 0.5)) + 1;
    if (y0 < 0 || y1 > picture.height || y1 - y0 < 3) return false;
    x0 = static_cast<int>(std::ceil(g.left - 0.5));
    x1 = static_cast<int>(std::ceil(g.left + kColumns * g.pitch - 0.5));
    // There must be at least as many pixels across as there are columns.
    return x0 >= 0 && x1 <= picture.width && x1 - x0 >= kColumns;
}

// With a start packet the bits begin from it, otherwise from the picture. On false, out.error and
// out.packet may already be overwritten, so out counts only when true is returned.
bool ModelRead::Read(const Geometry& g, const CodeStripPacket* start, Reading& out) {
    int y0, y1;
    if (!Region(g, m_reader.Picture(), y0, y1, m_x0, m_x1)) return false;
    m_ys.clear();
    for (int y = y0; y < y1; ++y) m_ys.push_back(y);
    m_g = g;
    m_middle = g.middle;
    const int nx = m_x1 - m_x0;
    // Row by row, nx values each: pixel k of row r is at r * nx + k throughout.
    m_v.assign(m_ys.size() * static_cast<std::size_t>(nx), 0);
    for (std::size_t r = 0; r < m_ys.size(); ++r) {
        const float* row = m_values.Row(m_ys[r]);
        std::copy(row + m_x0, row + m_x1, m_v.begin() + static_cast<std::ptrdiff_t>(r * nx));
    }

    m_guessed = start == nullptr;
    if (start != nullptr) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(start);
        // Bits run row after row, highest bit of each byte first: i = 10 is bit 5 of byte 1.
        for (int i = 0; i < kRows * kColumns; ++i) m_bits[i / kColumns][i % kColumns] = (bytes[i >> 3] >> (7 - (i & 7))) & 1;
    } else {
        // The first guess of the bits comes from the picture rows nearest the strip rows'
        // centres as given; the place that the model then fits tells which rows those are.
        bool plausible = StartBits();
        // Runs even when the first guess looks implausible: if the fit moves the middle by more
        // than 0.04, the bits are read again there and only that second verdict counts.
        BestShape();
        if (std::abs(m_middle - m_g.middle) > 0.04) {
            const double fitted = m_middle;
            m_g.middle = fitted;
            plausible = StartBits();
            m_middle = fitted;
        }
        if (!plausible) return false;
    }
    // Fit and bits depend on each other, so they are improved in turn. At least two rounds run,
    // because the first sweep judged the bits by a fit made before any flip. Guessed bits get a
    // second BestShape in round 2, if they have not settled by then.
    for (int round = 0; round < 6; ++round) {
        // BestShape leaves the taps of the kernel it chose.
        if ((round == 0 && start != nullptr) || (round == 2 && start == nullptr)) BestShape();
        ComputeMixes();
        FitRows();
        ComputeResiduals();
        if (Sweep() == 0 && round >= 1) break;
    }
    // The last sweep may have flipped bits after the fit, so the error and the margin are worked
    // out afresh for the final bits. This also drops the rounding that the sweep's small updates
    // left in the mixes.
    ComputeMixes();
    out.error = FitRows();
    ComputeResiduals();
    double margin = 0;
    if (!Sure(margin)) return false;

    auto* bytes = reinterpret_cast<std::uint8_t*>(&out.packet);
    std::memset(bytes, 0, sizeof out.packet);
    // Packs the bits in the same order in which the start packet was unpacked.
    for (int i = 0; i < kRows * kColumns; ++i)
        if (m_bits[i / kColumns][i % kColumns]) bytes[i >> 3] |= static_cast<std::uint8_t>(0x80 >> (i & 7));
    if (!out.packet.IsValid()) return false;
    out.margin = margin;
    out.geometry = g;
    out.geometry.middle = m_middle;
    // The picture row that holds each strip row's centre: a fitted middle of 10.4 and a rowStep of
    // 1 give rows 9, 10 and 11.
    for (int j = 0; j < kRows; ++j) out.rows[j] = static_cast<int>(std::floor(m_middle + (j - 1) * g.rowStep));
    return true;
}

// Reads each bit from the one pixel nearest the cell's centre, around m_g.middle and not m_middle.
// The marker's bits are compared with the known ones and then replaced by them, and up to 8 wrong
// ones are accepted, as blur can spoil single pixels.
bool ModelRead::StartBits() {
    const int nx = m_x1 - m_x0;
    for (int j = 0; j < kRows; ++j) {
        const double centre = m_g.middle + (j - 1) * m_g.rowStep;
        std::size_t best = 0;
        for (std::size_t r = 1; r < m_ys.size(); ++r)
            if (std::abs(m_ys[r] + 0.5 - centre) < std::abs(m_ys[best] + 0.5 - centre)) best = r;
        for (int i = 0; i < kColumns; ++i) {
            // With left 3 and pitch 1.5, column 2 is centred at 6.75 and is read from pixel 6.
            const int x = std::clamp(static_cast<int>(std::floor(m_g.left + (i + 0.5) * m_g.pitch)), m_x0, m_x1 - 1);
            m_bits[j][i] = m_v[best * nx + (x - m_x0)] >= 0.5f;
        }
    }
    // The marker is known.
    int wrong = 0;
    for (int i = 0; i < kMarkerBits; ++i) {
        const std::uint8_t bit = (CodeStripPacket::kMarker[i / 8] >> (7 - i % 8)) & 1;
        wrong += m_bits[0][i] != bit;
        m_bits[0][i] = bit;
    }
    return wrong <= 8;
}

// Works out, for each pixel across, which columns it sees and how strongly, and for each column
// the range of pixels that see it. The mixes and sums of the previous kernel no longer match
// afterwards, so ComputeMixes and Gather have to follow.
void ModelRead::SetKernel(Kernel kernel) {
    const int nx = m_x1 - m_x0;
    const double reach = KernelReach(kernel);
    m_first.assign(static_cast<std::size_t>(nx), 0);
    m_count.assign(static_cast<std::size_t>(nx), 0);
    m_weights.assign(static_cast<std::size_t>(nx) * kMaxTaps, 0);
    // An empty range, from nx to -1, so that loops over a column that no pixel sees do nothing.
    m_seenFrom.assign(kColumns, nx);
    m_seenTo.assign(kColumns, -1);
    for (int k = 0; k < nx; ++k) {
        // The pixel's centre in columns, with column i centred at i: for left 0 and pitch 2, pixel
        // 3 lies at 1.25.
        const double u = (m_x0 + k + 0.5 - m_g.left) / m_g.pitch - 0.5;
        int first, last;
        if (kernel == Kernel::Box) {
            first = last = static_cast<int>(std::floor(u + 0.5));
            // A pixel centred on the boundary of two columns shows either, as the
            // scaler's rounding has it: it tells nothing.
            const double within = u + 0.5 - first;
            if (within < kBoxTie || within > 1 - kBoxTie) {
                // A count of 0 takes the pixel out of the sums, the flip costs and the final
                // check.
                m_first[k] = first;
                m_count[k] = 0;
                continue;
            }
        } else {
            // Columns strictly within reach: a triangle at 1.25 sees columns 1 and 2, with weights
            // 0.75 and 0.25.
            first = static_cast<int>(std::floor(u - reach)) + 1;
            last = static_cast<int>(std::ceil(u + reach)) - 1;
        }
        last = std::min(last, first + kMaxTaps - 1);
        double sum = 0;
        float* w = &m_weights[static_cast<std::size_t>(k) * kMaxTaps];
        if (kernel == Kernel::Lanczos) {
            LanczosWeights(u, first, last, w);
            for (int i = first; i <= last; ++i) sum += w[i - first];
        } else {
            for (int i = first; i <= last; ++i) sum += w[i - first] = static_cast<float>(KernelWeight(kernel, u - i));
        }
        for (int i = first; i <= last; ++i) {
            // Weights that sum to 1 keep plain black and plain white areas unchanged. Taps beyond
            // the strip's ends keep their share.
            w[i - first] = static_cast<float>(w[i - first] / sum);
            if (i >= 0 && i < kColumns && std::abs(w[i - first]) > 1e-4f) {
                m_seenFrom[i] = std::min(m_seenFrom[i], k);
                m_seenTo[i] = std::max(m_seenTo[i], k);
            }
        }
        m_first[k] = first;
        m_count[k] = last - first + 1;
    }
}

// Works out what each pixel across would show of strip row j alone, given the current bits and
// taps.
void ModelRead::ComputeMixes() {
    const int nx = m_x1 - m_x0;
    // The row's bits with grey beyond both ends, so that no tap needs a test.
    constexpr int kPad = kMaxTaps + 1;
    std::array<double, kColumns + 2 * kPad> padded;
    for (int j = 0; j < kRows; ++j) {
        padded.fill(0.5);
        std::copy(m_bits[j].begin(), m_bits[j].end(), padded.begin() + kPad);
        const double* bits = padded.data() + kPad;
        m_mix[j].resize(static_cast<std::size_t>(nx));
        for (int k = 0; k < nx; ++k) {
            const float* w = &m_weights[static_cast<std::size_t>(k) * kMaxTaps];
            const int first = m_first[k];
            double v = 0;
            // Taps within the padding can be read directly; others go through Bit.
            if (first >= -kPad && first + m_count[k] <= kColumns + kPad)
                for (int t = 0; t < m_count[k]; ++t) v += w[t] * bits[first + t];
            else
                for (int t = 0; t < m_count[k]; ++t) v += w[t] * Bit(j, first + t);
            m_mix[j][k] = static_cast<float>(v);
        }
    }
}

double ModelRead::FitRows(int step) {
    Gather(step);
    return FitGathered();
}

// Collects the sums over the columns that FitGathered needs, so that many values of m_middle can
// be tried without going over the pixels again. They hold for the current mixes only. A step above
// 1 looks at fewer columns for speed.
void ModelRead::Gather(int step) {
    const int nx = m_x1 - m_x0;
    m_rowSums.assign(m_ys.size(), RowSums{});
    m_mixSum = {0, 0, 0};
    m_mixProducts = {};
    m_used = 0;
    for (int k = 0; k < nx; k += step) {
        if (m_count[k] == 0) continue;
        ++m_used;
        const double m[kRows] = {m_mix[0][k], m_mix[1][k], m_mix[2][k]};
        for (int i = 0; i < kRows; ++i) {
            m_mixSum[i] += m[i];
            for (int j = i; j < kRows; ++j) m_mixProducts[i][j] += m[i] * m[j];
        }
    }
    for (int i = 0; i < kRows; ++i)
        for (int j = 0; j < i; ++j) m_mixProducts[i][j] = m_mixProducts[j][i];
    for (std::size_t r = 0; r < m_ys.size(); ++r) {
        RowSums& sums = m_rowSums[r];
        const float* v = &m_v[r * nx];
        for (int k = 0; k < nx; k += step) {
            if (m_count[k] == 0) continue;
            const double value = v[k];
            sums.v += value;
            sums.vv += value * value;
            sums.vm[0] += value * m_mix[0][k];
            sums.vm[1] += value * m_mix[1][k];
            sums.vm[2] += value * m_mix[2][k];
        }
    }
}

// Fits each picture row as a blend of the three strip rows plus a constant for what lies beyond
// the strip. It depends on m_kernel, m_middle and the gathered sums, and returns the total squared
// error.
double ModelRead::FitGathered() {
    m_fit.assign(m_ys.size(), RowFit{});
    if (m_used == 0) return 0;
    const double reach = KernelReach(m_kernel);
    const double n = m_used;
    double total = 0;
    for (std::size_t r = 0; r < m_ys.size(); ++r) {
        RowFit& fit = m_fit[r];
        // Where the row's centre lies in strip rows (strip row j centred at j).
        const double u = (m_ys[r] + 0.5 - m_middle) / m_g.rowStep + 1;
        double kappa[kRows], all = 0;
        int first, last;
        if (m_kernel == Kernel::Box) {
            first = last = static_cast<int>(std::floor(u + 0.5));
        } else {
            first = static_cast<int>(std::floor(u - reach)) + 1;
            last = static_cast<int>(std::ceil(u + reach)) - 1;
        }
        for (int j = first; j <= last; ++j) {
            const double k = KernelWeight(m_kernel, u - j);
            all += k;
            if (j >= 0 && j < kRows) kappa[j] = k;
        }
        // Sets the strip rows outside the taps to 0, as the loop above gave them no value.
        // Dividing by the sum of all taps, those beyond the strip included, leaves that outside
        // share for `beyond`.
        for (int j = 0; j < kRows; ++j) kappa[j] = j >= first && j <= last && all != 0 ? kappa[j] / all : 0;
        // Scalers keep black and white: the strip's part is known; the rest of the row is
        // the picture beyond the strip, whose share of the row is known too.
        const RowSums& sums = m_rowSums[r];
        const double beyond = 1 - kappa[0] - kappa[1] - kappa[2];
        double kappaMix = 0, kappaValueMix = 0, kappaProducts = 0;
        for (int i = 0; i < kRows; ++i) {
            kappaMix += kappa[i] * m_mixSum[i];
            kappaValueMix += kappa[i] * sums.vm[i];
            for (int j = 0; j < kRows; ++j) kappaProducts += kappa[i] * kappa[j] * m_mixProducts[i][j];
        }
        const double rest = sums.v - kappaMix;
        // What lies beyond is between black and white, so its part is between 0 and its share. The
        // share can be negative: Catmull-Rom at u = 1.5 gives strip row 3 a weight of -0.0625,
        // hence the min and max.
        fit.c = std::clamp(rest / n, std::min(0.0, beyond), std::max(0.0, beyond));
        fit.beyond = beyond;
        for (int j = 0; j < kRows; ++j) fit.w[j] = kappa[j];
        // The sum of (value - c - kappa . mix) squared, multiplied out.
        const double error = std::max(0.0, sums.vv + n * fit.c * fit.c + kappaProducts - 2 * fit.c * sums.v -
                                               2 * kappaValueMix + 2 * fit.c * kappaMix);
        total += error;
        // The floor keeps a row that fits almost perfectly from getting a boundless weight.
        const double variance = std::max(error / n, kNoiseFloor * kNoiseFloor);
        const double strongest = std::max({std::abs(fit.w[0]), std::abs(fit.w[1]), std::abs(fit.w[2])});
        // Rows that hardly show the strip get no say about the bits, but their error still counts
        // in the total, so that all shapes are compared over the same picture rows.
        fit.weight = strongest >= 0.1 ? 1 / variance : 0;
    }
    return total;
}

// Leaves m_kernel, m_middle, the taps and the mixes of the best shape. The row fits are those of
// the last place tried and the sums may cover only some columns, so FitRows must run before the
// residuals are used.
void ModelRead::BestShape() {
    double bestError = -1;
    Kernel bestKernel = Kernel::Triangle;
    double bestMiddle = m_g.middle;
    // Expects m_kernel and the gathered sums to belong to `kernel` already. The best error carries
    // over to the finer search, where a new place must again be about 2 % better.
    const auto tryShape = [&](Kernel kernel, double middle) {
        m_middle = middle;
        const double error = FitGathered();
        // Only a clearly better fit moves away from the sharpest kernel and the place found.
        if (bestError < 0 || error < 0.98 * bestError - 1e-6) {
            bestError = error;
            bestKernel = kernel;
            bestMiddle = middle;
        }
    };
    // Every kernel at a few places, then the best one at places in between.
    for (Kernel kernel : kKernels) {
        m_kernel = kernel;
        SetKernel(kernel);
        ComputeMixes();
        Gather(kShapeStep);
        for (double shift : {0.0, -0.3, 0.3, -0.6, 0.6}) tryShape(kernel, m_g.middle + shift);
        // Bits guessed from the picture's rows fit the shape less well: finer places for them.
        if (m_guessed)
            for (double shift : {-0.15, 0.15, -0.45, 0.45}) tryShape(kernel, m_g.middle + shift);
    }
    // The loop ended with the last kernel's taps and sums, so the winner's are built again before
    // the finer search.
    m_kernel = bestKernel;
    SetKernel(bestKernel);
    ComputeMixes();
    Gather(kShapeStep);
    const double coarse = bestMiddle;
    if (m_guessed)
        for (double shift : {-0.05, 0.05, -0.1, 0.1}) tryShape(bestKernel, coarse + shift);
    else
        for (double shift : {-0.075, 0.075, -0.15, 0.15}) tryShape(bestKernel, coarse + shift);
    m_kernel = bestKernel;
    m_middle = bestMiddle;
}

// Renews one pixel column after a flip; m_weighed must be filled already.
void ModelRead::ComputeResiduals(int k) {
    const int nx = m_x1 - m_x0;
    for (std::size_t r : m_weighed) m_residual[r * nx + k] = m_v[r * nx + k] - Predict(m_fit[r], k);
}

// Lists the rows with a weight first. Residuals of other rows are left stale, which is harmless
// because FlipCost goes through the same list.
void ModelRead::ComputeResiduals() {
    const int nx = m_x1 - m_x0;
    m_weighed.clear();
    for (std::size_t r = 0; r < m_fit.size(); ++r)
        if (m_fit[r].weight != 0) m_weighed.push_back(r);
    m_residual.resize(m_v.size());
    for (int k = 0; k < nx; ++k) ComputeResiduals(k);
}

// Tells how the weighted squared error changes if one bit is flipped, with the fit held still. A
// negative gain means that the flip helps; span is the gain the flip would have if all residuals
// were 0.
void ModelRead::FlipCost(int j, int i, double& gain, double& span) const {
    const int nx = m_x1 - m_x0;
    const double change = m_bits[j][i] ? -1.0 : 1.0;
    gain = span = 0;
    for (int k = m_seenFrom[i]; k <= m_seenTo[i]; ++k) {
        const int t = i - m_first[k];
        if (t < 0 || t >= m_count[k]) continue;
        const double tap = m_weights[static_cast<std::size_t>(k) * kMaxTaps + t] * change;
        for (std::size_t r : m_weighed) {
            const RowFit& fit = m_fit[r];
            const double d = fit.w[j] * tap;
            const double residual = m_residual[r * nx + k];
            // This is (residual - d)^2 - residual^2. For d = 1 and weight 1, a residual of 0 costs
            // 1, one of 0.5 costs nothing either way, and one of 1 gains 1.
            gain += fit.weight * (d * d - 2 * d * residual);
            span += fit.weight * d * d;
        }
    }
}

// Goes through the bits once and flips each one that lowers the error, leaving the marker's bits
// alone. Row fits stay as they were, so the caller must fit again. A result of 0 means that no
// single flip helps under the current fit.
int ModelRead::Sweep() {
    int flips = 0;
    for (int j = 0; j < kRows; ++j) {
        for (int i = j == 0 ? kMarkerBits : 0; i < kColumns; ++i) {
            double gain, span;
            FlipCost(j, i, gain, span);
            if (gain >= 0) continue;
            m_bits[j][i] ^= 1;
            ++flips;
            // Keep the mixes current for the bits that follow.
            const double change = m_bits[j][i] ? 1.0 : -1.0;
            for (int k = m_seenFrom[i]; k <= m_seenTo[i]; ++k) {
                const int t = i - m_first[k];
                if (t >= 0 && t < m_count[k]) {
                    m_mix[j][k] += static_cast<float>(m_weights[static_cast<std::size_t>(k) * kMaxTaps + t] * change);
                    // Later bits share these pixels, so their costs must already see this flip.
                    ComputeResiduals(k);
                }
            }
        }
    }
    return flips;
}

// Accepts the reading only if each strip row shows clearly, plain rows agree with the prediction
// and every bit outside the marker is well decided. margin is the smallest cost of flipping such a
// bit, and means something only when true is returned.
bool ModelRead::Sure(double& margin) const {
    for (int j = 0; j < kRows; ++j) {
        bool seen = false;
        // The last test asks for a share of at least four times the row's noise: a share of 0.5
        // needs a deviation of at most 0.125.
        for (const RowFit& fit : m_fit)
            seen = seen || (fit.weight > 0 && fit.w[j] >= 0.35 && fit.w[j] * fit.w[j] * fit.weight >= 16);
        if (!seen) return false;
    }
    // No pixel of a row that shows only the strip is far from what the bits predict: a
    // strip pixel that shows the other colour is damage, never corrected.
    const int nx = m_x1 - m_x0;
    for (std::size_t r = 0; r < m_fit.size(); ++r) {
        const RowFit& fit = m_fit[r];
        if (fit.weight == 0 || std::abs(fit.beyond) > kPlainRow) continue;
        for (int k = 0; k < nx; ++k)
            if (m_count[k] != 0 && std::abs(m_v[r * nx + k] - Predict(fit, k)) > kMaxMiss + std::abs(fit.beyond)) {
                return false;
            }
    }
    margin = 1e9;
    for (int j = 0; j < kRows; ++j)
        for (int i = j == 0 ? kMarkerBits : 0; i < kColumns; ++i) {
            double gain, span;
            FlipCost(j, i, gain, span);
            // A span of 0 means that no weighed pixel shows the bit. A perfect fit has gain equal
            // to span, so the share test measures how much of the ideal evidence is left.
            if (span <= 0 || gain < kMinGain || gain < kMinShare * span) return false;
            margin = std::min(margin, gain);
        }
    return true;
}

}  // namespace rodaraduvid
