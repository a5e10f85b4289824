// Starting a local web service on a fixed port that another test may still hold.
#pragma once

#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include "service/WebService.h"

namespace app_testing {

// Starts `web`, trying again for up to half a minute while its port is taken (another test
// of a first run may hold the default port for a moment). Empty once started; otherwise
// the last failure.
inline std::string StartWhenPortFree(service::WebService& web) {
    std::string taken;
    for (int i = 0; i < 300; ++i) {
        try {
            web.Start();
            return {};
        } catch (const std::exception& e) {
            taken = e.what();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    return taken;
}

}  // namespace app_testing
