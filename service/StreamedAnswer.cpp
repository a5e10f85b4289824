/*
 * Serves a response envelope as a byte range made of three parts: the text before, the Base64 of a
 * file and the text after. Piece maps an offset into one of these, and Whole calls it until the
 * total length is reached.
 */
#include "service/StreamedAnswer.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace service {
namespace {

// Base64 groups (3 bytes in, 4 characters out) made at once.
constexpr uint64_t kGroupsPerPiece = 16384;

}  // namespace

uint64_t StreamedAnswer::Length() const { return m_before.size() + EncodedLength() + m_after.size(); }

std::string StreamedAnswer::Piece(uint64_t offset) const {
    if (offset < m_before.size()) return m_before.substr(static_cast<size_t>(offset));
    offset -= m_before.size();
    if (offset < EncodedLength()) {
        // Encoding must start at a group boundary, so the offset is rounded down and the surplus
        // characters are cut below. For a 5-byte file (8 characters), offset 6 gives group 1,
        // start 3 and 2 bytes to read, and the first 2 characters are dropped.
        const uint64_t group = offset / 4;
        const uint64_t start = group * 3;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kGroupsPerPiece * 3, m_file->Size() - start));
        std::vector<char> bytes(want);
        if (m_file->Read(start, bytes.data(), want) != want) return {};
        std::string text(sodium_base64_ENCODED_LEN(want, sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), want,
                          sodium_base64_VARIANT_ORIGINAL);
        text.resize(text.size() - 1);  // the terminating NUL
        return text.substr(static_cast<size_t>(offset % 4));
    }
    offset -= EncodedLength();
    if (offset < m_after.size()) return m_after.substr(static_cast<size_t>(offset));
    return {};
}

std::string StreamedAnswer::Whole() const {
    std::string whole;
    whole.reserve(static_cast<size_t>(Length()));
    while (whole.size() < Length()) {
        const std::string piece = Piece(whole.size());
        if (piece.empty()) break;
        whole += piece;
    }
    return whole;
}

}  // namespace service
