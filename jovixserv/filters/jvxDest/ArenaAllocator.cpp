/*
 * Places every media sample's buffer in a block of this process's frame arena. Alloc fills
 * m_blocks, m_samples and m_free together; Free drops the samples before the memory they point
 * into.
 */
#include "jovixserv/filters/jvxDest/ArenaAllocator.h"

#include <cstdint>
#include <memory>

#include "platform/kernel/FrameArena.h"

CArenaAllocator::CArenaAllocator(const wchar_t* name, IUnknown* outer, HRESULT* hr) : CBaseAllocator(name, outer, hr) {}

CArenaAllocator::~CArenaAllocator() {
    std::lock_guard guard(m_lock);
    Free();
}

HRESULT CArenaAllocator::Alloc() {
    platform::FrameArena& arena = platform::FrameArena::Own();
    const std::size_t align = static_cast<std::size_t>(m_props.cbAlign);
    const std::size_t bytes =
        static_cast<std::size_t>(m_props.cbPrefix) + static_cast<std::size_t>(m_props.cbBuffer) + align;
    for (long i = 0; i < m_props.cBuffers; ++i) {
        void* block = arena.Allocate(bytes);
        if (block == nullptr) {
            Free();
            return E_OUTOFMEMORY;
        }
        m_blocks.push_back(block);
        auto address = reinterpret_cast<std::uintptr_t>(block) + static_cast<std::uintptr_t>(m_props.cbPrefix);
        // Rounds the data address, already past the prefix, up to a multiple of align, which must
        // be a power of two: 1010 with align 16 becomes 1024. The extra align bytes in each block
        // make room for this shift.
        address = (address + align - 1) & ~(static_cast<std::uintptr_t>(align) - 1);
        auto sample = std::make_unique<CMediaSample>(this, reinterpret_cast<BYTE*>(address), m_props.cbBuffer);
        m_free.push_back(sample.get());
        m_samples.push_back(std::move(sample));
    }
    return S_OK;
}

void CArenaAllocator::Free() {
    m_free.clear();
    m_samples.clear();
    for (void* block : m_blocks) platform::FrameArena::Own().Free(block);
    m_blocks.clear();
}
