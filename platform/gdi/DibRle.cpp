#include "platform/gdi/DibRle.h"

#include <algorithm>

namespace platform {
namespace {

// Writes pixels of one bitmap row by row, from the bottom row up; a pixel outside the
// bitmap is dropped.
class RleTarget {
public:
    RleTarget(const DibLayout& layout, std::vector<BYTE>& rows) : m_layout(layout), m_rows(rows) {}

    void Put(unsigned index) {
        if (m_x < m_layout.width && m_y < m_layout.height) {
            // Rows are stored bottom-up: the first one unpacked is the first one stored.
            BYTE* row = m_rows.data() + static_cast<std::size_t>(m_y) * m_layout.stride;
            if (m_layout.bitCount == 8) {
                row[m_x] = static_cast<BYTE>(index);
            } else {
                BYTE& b = row[m_x >> 1];
                b = (m_x & 1) ? static_cast<BYTE>((b & 0xF0) | (index & 0x0F))
                              : static_cast<BYTE>((b & 0x0F) | ((index & 0x0F) << 4));
            }
        }
        if (m_x < m_layout.width) ++m_x;
    }
    void EndOfLine() {
        m_x = 0;
        ++m_y;
    }
    void Move(unsigned dx, unsigned dy) {
        m_x = std::min<long>(m_x + static_cast<long>(dx), m_layout.width);
        m_y += static_cast<long>(dy);
    }
    bool Done() const { return m_y >= m_layout.height; }

private:
    const DibLayout& m_layout;
    std::vector<BYTE>& m_rows;
    long m_x = 0;
    long m_y = 0;
};

}  // namespace

bool IsRleDib(const BITMAPINFOHEADER& header) {
    return header.biCompression == BI_RLE8 || header.biCompression == BI_RLE4;
}

std::optional<DibLayout> DescribeRleDib(const BITMAPINFOHEADER& header) {
    if (!(header.biCompression == BI_RLE8 && header.biBitCount == 8) &&
        !(header.biCompression == BI_RLE4 && header.biBitCount == 4)) {
        return std::nullopt;
    }
    if (header.biHeight <= 0) return std::nullopt;
    BITMAPINFOHEADER plain = header;
    plain.biCompression = BI_RGB;
    std::optional<DibLayout> layout = DescribeDib(plain);
    if (!layout || static_cast<std::int64_t>(layout->width) * layout->height > kMaxRlePixels) return std::nullopt;
    return layout;
}

std::vector<BYTE> UnpackRle(const DibLayout& layout, DWORD compression, const BYTE* data, std::size_t size) {
    std::vector<BYTE> rows(layout.imageBytes, 0);
    RleTarget target(layout, rows);
    const bool four = compression == BI_RLE4;
    std::size_t at = 0;
    while (at + 2 <= size && !target.Done()) {
        const unsigned count = data[at];
        const unsigned value = data[at + 1];
        at += 2;
        if (count > 0) {
            // A run: `count` pixels of one index, or of two alternating ones in 4 bits.
            for (unsigned i = 0; i < count; ++i) target.Put(four ? ((i & 1) ? value & 0x0F : value >> 4) : value);
            continue;
        }
        if (value == 0) {
            target.EndOfLine();
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (at + 2 > size) break;
            target.Move(data[at], data[at + 1]);
            at += 2;
        } else {
            // Absolute mode: `value` pixels as they are, padded to a whole 16-bit word.
            const std::size_t bytes = four ? (value + 1) / 2 : value;
            if (at + bytes > size) break;
            for (unsigned i = 0; i < value; ++i) {
                const BYTE b = data[at + (four ? i / 2 : i)];
                target.Put(four ? ((i & 1) ? b & 0x0F : b >> 4) : b);
            }
            at += (bytes + 1) & ~std::size_t{1};
        }
    }
    return rows;
}

}  // namespace platform
