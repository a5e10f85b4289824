// Internals of calls between processes: reads what WireWriter wrote. Every read checks
// the bounds; a read past the end (or a length that cannot be) makes the reader fail for
// good, and every later read gives zeros.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/com/Variant.h"

namespace platform {

class WireReader {
public:
    WireReader(const BYTE* data, size_t size) : m_data(data), m_size(size) {}
    explicit WireReader(const std::vector<BYTE>& bytes) : WireReader(bytes.data(), bytes.size()) {}

    uint8_t U8() { return Read<uint8_t>(); }
    uint16_t U16() { return Read<uint16_t>(); }
    uint32_t U32() { return Read<uint32_t>(); }
    int32_t I32() { return Read<int32_t>(); }
    uint64_t U64() { return Read<uint64_t>(); }
    GUID Guid() { return Read<GUID>(); }
    // A new BSTR (null when null was written, or on failure).
    BSTR Bstr();
    // Takes `size` bytes; null (and failure) when fewer are left.
    const BYTE* Take(size_t size);

    bool Ok() const { return m_ok; }
    void Fail() { m_ok = false; }
    size_t Left() const { return m_ok ? m_size - m_offset : 0; }

private:
    template <class T>
    T Read() {
        T value{};
        if (const BYTE* bytes = Take(sizeof value)) std::memcpy(&value, bytes, sizeof value);
        return value;
    }

    const BYTE* m_data;
    size_t m_size;
    size_t m_offset = 0;
    bool m_ok = true;
};

}  // namespace platform
