// Export marker of the Rodaraduvid library.
#pragma once

#if defined(RODARADUVID_BUILD)
#define RODARADUVID_API __attribute__((visibility("default")))
#else
#define RODARADUVID_API
#endif
