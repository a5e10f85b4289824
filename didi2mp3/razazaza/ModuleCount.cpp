/*
 * Holds the count in a function-local static, initialized on first use.
 */
#include "didi2mp3/razazaza/ModuleCount.h"

namespace razazaza {

std::atomic<long>& ModuleCount() {
    static std::atomic<long> count{0};
    return count;
}

}  // namespace razazaza
