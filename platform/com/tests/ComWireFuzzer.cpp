// Fuzzes the reading of requests from other processes: VARIANTs and error information as
// calls carry them, and whole requests as the server side takes them. References name no
// live process, so nothing leaves this one.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/com/RemoteObjects.h"
#include "platform/com/Variant.h"
#include "platform/com/WireReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::WireReader in(data, size);
    while (in.Ok() && in.Left() > 0) {
        VARIANT value;
        if (FAILED(platform::ReadVariant(in, 0, &value))) break;
        VariantClear(&value);
    }
    platform::WireReader info(data, size);
    platform::ReadErrorInfo(info);
    std::vector<BYTE> request(data, data + size);
    std::vector<BYTE> reply;
    platform::RemoteObjects::Instance().Serve(0, request, reply);
    return 0;
}
