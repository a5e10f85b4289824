/*
 * Carries a BSTR as a null flag, a character count and the raw characters, and reads it back
 * through one failure flag that stays set.
 */
#include "platform/com/Bstr.h"
#include "platform/com/WireReader.h"
#include "platform/com/WireWriter.h"

namespace platform {

void WireWriter::Bstr(BSTR text) {
    U8(text ? 1 : 0);
    if (!text) return;
    const UINT length = SysStringLen(text);
    U32(length);
    Raw(text, length * sizeof(OLECHAR));
}

const BYTE* WireReader::Take(size_t size) {
    // Subtracting cannot wrap, since m_offset never passes m_size; adding size to the offset
    // could.
    if (!m_ok || size > m_size - m_offset) {
        m_ok = false;
        return nullptr;
    }
    const BYTE* at = m_data + m_offset;
    m_offset += size;
    return at;
}

BSTR WireReader::Bstr() {
    if (U8() == 0) return nullptr;
    const uint32_t length = U32();
    // Checked before allocating, so a corrupt length cannot ask for more characters than the
    // remaining bytes hold.
    if (!m_ok || length > Left() / sizeof(OLECHAR)) {
        m_ok = false;
        return nullptr;
    }
    const BYTE* chars = Take(length * sizeof(OLECHAR));
    BSTR text = SysAllocStringLen(nullptr, length);
    if (!text) {
        m_ok = false;
        return nullptr;
    }
    std::memcpy(text, chars, length * sizeof(OLECHAR));
    return text;
}

}  // namespace platform
