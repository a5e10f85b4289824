// Handles for windows of other X clients: (tag << 56 | X window id << 24). Window
// handles of this layer always have a slot in their low 24 bits, so the two never meet.
#include "platform/user/DisplayDriver.h"

namespace platform {
namespace {

constexpr unsigned kIdShift = 24;
constexpr unsigned kTagShift = 56;
constexpr ULONG_PTR kTag = 0x58;  // 'X'
constexpr ULONG_PTR kIdMask = 0xFFFFFFFFu;  // X ids are 29 bits on the wire; 32 kept

}  // namespace

HWND ForeignXWindowHandle(unsigned long xid) {
    if (xid == 0 || xid > kIdMask) return nullptr;
    return reinterpret_cast<HWND>((kTag << kTagShift) | (static_cast<ULONG_PTR>(xid) << kIdShift));
}

unsigned long ForeignXWindowId(HWND hwnd) {
    const auto value = reinterpret_cast<ULONG_PTR>(hwnd);
    if ((value >> kTagShift) != kTag || (value & ((ULONG_PTR{1} << kIdShift) - 1)) != 0) return 0;
    return static_cast<unsigned long>((value >> kIdShift) & kIdMask);
}

}  // namespace platform
