// The scan of picture rows for the strip's marker: sharp, or greyed by a smoothing scaler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "outside/rodaraduvid/PictureReader.h"

namespace rodaraduvid {

// A place in one picture row where the marker's runs were seen.
struct Candidate {
    int firstRow, lastRow;
    double edge4;  // x of the boundary before marker bit 4
    double pitch;
};

// Looks for the marker along row y of a picture of Bpp bytes a pixel (3 or 4): sharp markers
// go to `found`, markers that a smoothing scaler greyed to `greyed`. `scratch` is working
// memory that the scan of the next row may use again.
template <int Bpp>
void ScanRow(const PictureReader& reader, int y, std::vector<std::uint8_t>& scratch, std::vector<Candidate>& found,
             std::vector<Candidate>& greyed);
extern template void ScanRow<3>(const PictureReader&, int, std::vector<std::uint8_t>&, std::vector<Candidate>&,
                                std::vector<Candidate>&);
extern template void ScanRow<4>(const PictureReader&, int, std::vector<std::uint8_t>&, std::vector<Candidate>&,
                                std::vector<Candidate>&);

// Candidates in consecutive rows at the same place are one strip row seen several
// times. Joins the candidates of one row to the groups that reached the row scanned before
// (the row below it: rows are scanned from the bottom up).
void JoinCandidates(std::vector<Candidate>& groups, std::size_t firstNew);

}  // namespace rodaraduvid
