/*
 * Builds pictures that each carry a known block, decodes them again and counts how many come back
 * right. MakeSweep encodes a drawn block into a drawn frame, scales the frame and pastes it into a
 * bordered window; RunSweep compares what a decoder reads from the window with the block kept
 * beside it. One generator, seeded once, drives the choices in sequence, so adding or reordering a
 * draw changes the pictures after it. ImageMagick's scaling is put off and run as one batch, which
 * is why MakeSweep works in two passes.
 */
#include "outside/rodaraduvid/tests/StripSweep.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "dezuzevov/Dezuzevov.h"
#include "outside/rodaraduvid/StripDecoder.h"
#include "outside/rodaraduvid/tests/MagickBatch.h"

namespace testing_support {

namespace {

// When magick is set, own is not looked at; the Nearest in those rows only fills the field.
struct Scaler {
    const char* name;
    ScaleFilter own;
    const char* magick;  // null: our own
};

constexpr Scaler kScalers[] = {
    {"nearest", ScaleFilter::Nearest, nullptr},         {"bilinear", ScaleFilter::Bilinear, nullptr},
    {"bicubic", ScaleFilter::Bicubic, nullptr},         {"lanczos", ScaleFilter::Lanczos, nullptr},
    {"magick-point", ScaleFilter::Nearest, "Point"},    {"magick-triangle", ScaleFilter::Nearest, "Triangle"},
    {"magick-catrom", ScaleFilter::Nearest, "Catrom"},  {"magick-lanczos", ScaleFilter::Nearest, "Lanczos"},
    {"magick-mitchell", ScaleFilter::Nearest, "Mitchell"},
};

// A block as the link sends it: random bytes, or a short message with mostly-zero engine
// data, or all zero.
LinkBlockBytes SweepBlock(std::mt19937& random, std::string& kind) {
    // Of ten picks, 0 to 3 give random bytes, 4 to 8 a sparse block and 9 an all-zero one.
    const unsigned pick = random() % 10;
    if (pick < 4) {
        kind = "random";
        return RandomBlock(random);
    }
    LinkBlockBytes block{};
    if (pick == 9) {
        kind = "zero";
        return block;
    }
    static const char* const texts[] = {"CONN", "CONN OK", "STAT CN", "STAT RUN", "SELT Nchess", "STTL", ""};
    const char* text = texts[random() % std::size(texts)];
    // The terminator is not copied; the block starts zeroed, so the bytes after the text are zero
    // already.
    std::memcpy(block.data(), text, std::strlen(text));
    const int set = static_cast<int>(random() % 7);
    // Up to six bytes are set, at 40 to 108 (40 + 68), clear of the text. Positions may repeat and
    // a drawn byte may itself be zero.
    for (int i = 0; i < set; ++i) block[40 + random() % 69] = static_cast<std::uint8_t>(random());
    kind = "sparse";
    return block;
}

// The camera's picture under the strip: noise, a gradient, one colour or coloured boxes.
TestPicture SweepFrame(std::mt19937& random, std::string& kind) {
    TestPicture frame(320, 240);
    const auto colour = [&] {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                                           static_cast<std::uint8_t>(random())};
    };
    switch (random() % 4) {
    case 0:
        kind = "noise";
        frame.FillRandom(random);
        break;
    case 1: {
        kind = "gradient";
        const auto a = colour(), b = colour();
        // x + y runs from 0 to 558, so the blend stops just short of b: going from 0 to 255, the
        // last pixel gets 255 * 558 / 560 = 254.
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    frame.Pixel(x, y)[ch] = static_cast<std::uint8_t>(a[ch] + (b[ch] - a[ch]) * (x + y) / 560);
        break;
    }
    case 2: {
        kind = "plain";
        const auto c = colour();
        frame.Fill(0, 0, 320, 240, c.data());
        break;
    }
    default: {
        kind = "boxes";
        frame.FillRandom(random);
        // Boxes may start up to 20 pixels outside the left and top edges and run past the other
        // two; Fill clips them.
        for (int i = 0; i < 40; ++i) {
            const auto c = colour();
            frame.Fill(static_cast<int>(random() % 320) - 20, static_cast<int>(random() % 240) - 20,
                       static_cast<int>(10 + random() % 120), static_cast<int>(2 + random() % 60), c.data());
        }
    }
    }
    return frame;
}

// Sizes of the border around the picture: none, thin or wide.
int BorderSize(std::mt19937& random) {
    switch (random() % 4) {
    case 0: return 0;
    case 1: return static_cast<int>(1 + random() % 4);
    case 2: return static_cast<int>(5 + random() % 40);
    default: return static_cast<int>(45 + random() % 80);
    }
}

struct Pending {
    SweepPicture result;
    // Replaced by the scaled picture before pasting: at once for our own scalers, after the batch
    // for ImageMagick's.
    TestPicture frame{1, 1};  // upright or not, unscaled
    int width, height;
    int left, top, right, bottom;
    std::array<std::uint8_t, 3> border;
    bool noisyBorder, bgra;
};

}  // namespace

// Counts in whole percent and divides, so no rounding error builds up from step to step.
std::vector<double> SweepScales() {
    std::vector<double> scales;
    for (int percent = 100; percent <= 145; ++percent) scales.push_back(percent / 100.0);
    for (double s : {1.5, 1.75, 2.0, 2.5, 3.0}) scales.push_back(s);
    return scales;
}

std::vector<SweepPicture> MakeSweep(const std::vector<double>& scales, int rounds, bool magick, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<Pending> pending;
    MagickBatch batch;
    std::vector<std::size_t> magickIndex;
    for (double scale : scales) {
        for (const Scaler& scaler : kScalers) {
            if (scaler.magick != nullptr && !magick) continue;
            for (int round = 0; round < rounds; ++round) {
                Pending p;
                std::string blockKind, frameKind;
                p.result.block = SweepBlock(random, blockKind);
                p.frame = SweepFrame(random, frameKind);
                // Encode works on a copy, so the block kept for the comparison stays as drawn
                // whatever Encode does to its argument.
                LinkBlockBytes copy = p.result.block;
                Encode(copy.data(), p.frame.Data());
                const bool upright = random() % 5 != 0;
                if (upright) p.frame.FlipRows();
                // Each side is rounded by itself, so the two real scales can differ a little: 1.01
                // gives 323 x 242, which is 1.0094 across and 1.0083 down.
                p.width = static_cast<int>(std::lround(320 * scale));
                p.height = static_cast<int>(std::lround(240 * scale));
                p.left = BorderSize(random);
                p.top = BorderSize(random);
                p.right = BorderSize(random);
                p.bottom = BorderSize(random);
                p.border = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                            static_cast<std::uint8_t>(random())};
                // A third of the borders become pure black or white in place of the drawn colour.
                if (random() % 3 == 0) p.border.fill(random() % 2 ? 255 : 0);
                p.noisyBorder = random() % 6 == 0;
                p.bgra = random() % 4 == 0;
                std::ostringstream label;
                label << "scale " << scale << ' ' << scaler.name << ' ' << blockKind << " block on " << frameKind
                      << (upright ? "" : ", bottom-up") << ", border " << p.left << '/' << p.top << '/' << p.right
                      << '/' << p.bottom << (p.noisyBorder ? " noise" : "") << " seed " << seed;
                p.result.label = label.str();
                p.result.scaler = scaler.name;
                if (scaler.magick != nullptr) {
                    // The size before the push is the index p is about to get.
                    magickIndex.push_back(pending.size());
                    batch.Add(p.frame, p.width, p.height, scaler.magick);
                } else {
                    p.frame = p.frame.Resized(p.width, p.height, scaler.own);
                }
                pending.push_back(std::move(p));
            }
        }
    }
    // Results are matched by position: the i-th scaled picture goes to the i-th noted index, so
    // each Add must stay paired with its push to magickIndex.
    std::vector<TestPicture> scaled = batch.Run();
    for (std::size_t i = 0; i < magickIndex.size(); ++i) pending[magickIndex[i]].frame = std::move(scaled[i]);

    std::vector<SweepPicture> pictures;
    for (Pending& p : pending) {
        TestPicture window(p.width + p.left + p.right, p.height + p.top + p.bottom);
        // Border noise is drawn in this second pass, so it does not shift the blocks and frames
        // drawn in the first.
        if (p.noisyBorder)
            window.FillRandom(random);
        else
            window.Fill(0, 0, window.Width(), window.Height(), p.border.data());
        window.Paste(p.frame, p.left, p.top);
        // Converted only after pasting, because Paste throws when the two pictures differ in bytes
        // per pixel.
        p.result.picture = p.bgra ? window.ToBgra() : std::move(window);
        pictures.push_back(std::move(p.result));
    }
    return pictures;
}

void SweepTally::Add(const SweepTally& other) {
    read += other.read;
    wrong += other.wrong;
    missed += other.missed;
    wrongOnes.insert(wrongOnes.end(), other.wrongOnes.begin(), other.wrongOnes.end());
    missedOnes.insert(missedOnes.end(), other.missedOnes.begin(), other.missedOnes.end());
    // A scaler not yet in this tally starts from zero counts, since operator[] creates its entry.
    for (const auto& [scaler, counts] : other.byScaler) {
        byScaler[scaler].first += counts.first;
        byScaler[scaler].second += counts.second;
    }
}

// Each picture ends as exactly one of missed, wrong or read, so the three add up to the number of
// pictures. Ten pictures of one scaler with one missed and one wrong leave (8, 10) in byScaler.
SweepTally RunSweep(const std::vector<SweepPicture>& pictures) {
    SweepTally tally;
    for (const SweepPicture& p : pictures) {
        CStripDecoder decoder;
        LinkBlockBytes out{};
        auto& counts = tally.byScaler[p.scaler];
        ++counts.second;
        if (!decoder.Decode(p.picture.View(), out.data())) {
            ++tally.missed;
            tally.missedOnes.push_back(p.label);
        } else if (out != p.block) {
            ++tally.wrong;
            tally.wrongOnes.push_back(p.label);
        } else {
            ++tally.read;
            ++counts.first;
        }
    }
    return tally;
}

}  // namespace testing_support
