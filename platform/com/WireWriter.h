// Internals of calls between processes: the bytes of a request or an answer, written in
// this machine's byte order (both ends run on the same machine). Program code never
// includes this header.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/com/Variant.h"

namespace platform {

class WireWriter {
public:
    void U8(uint8_t value) { Raw(&value, sizeof value); }
    void U16(uint16_t value) { Raw(&value, sizeof value); }
    void U32(uint32_t value) { Raw(&value, sizeof value); }
    void I32(int32_t value) { Raw(&value, sizeof value); }
    void U64(uint64_t value) { Raw(&value, sizeof value); }
    void Guid(const GUID& value) { Raw(&value, sizeof value); }
    // A BSTR: a flag for null (distinct from empty), its length and its characters.
    void Bstr(BSTR text);
    void Raw(const void* data, size_t size) {
        const auto* bytes = static_cast<const BYTE*>(data);
        m_bytes.insert(m_bytes.end(), bytes, bytes + size);
    }

    std::vector<BYTE>& Bytes() { return m_bytes; }

private:
    std::vector<BYTE> m_bytes;
};

}  // namespace platform
