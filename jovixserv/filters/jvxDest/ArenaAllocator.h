// CArenaAllocator: the hand-over pin's allocator. Its buffers lie in this process's frame
// arena, the memory that readers in other processes can copy from, so a frame that the
// upstream filter writes into one of them is published where it is, without a copy.
#pragma once

#include <vector>

#include "platform/dshow/MemAllocator.h"

class CArenaAllocator : public CBaseAllocator {
public:
    CArenaAllocator(const wchar_t* name, IUnknown* outer, HRESULT* hr);
    ~CArenaAllocator() override;

protected:
    // E_OUTOFMEMORY when the arena has no room; the upstream pin then takes its own allocator.
    HRESULT Alloc() override;
    void Free() override;

private:
    std::vector<void*> m_blocks;  // arena blocks, freed by Free
};
