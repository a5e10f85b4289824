// Reads arbitrary text as a service description and as an answer envelope.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/soap/ServiceDescription.h"
#include "platform/soap/SoapMessage.h"

// Feeds the same bytes to both readers; their return values are ignored because only crashes and
// sanitizer reports count.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::soap::ServiceDescription description;
    std::string error;
    platform::soap::ReadServiceDescription(text, "GeneralWebService", "GeneralWebServiceSoap", description, error);
    // A fixed operation lets the envelope reader run even when the text yields no description.
    platform::soap::Operation operation{"SaveDidi", "", {}, platform::soap::Field{"SaveDidiResult", platform::soap::XsdType::Int}, {}};
    platform::soap::SoapAnswer answer;
    platform::soap::ReadAnswer(text, operation, answer, error);
    // Operations found in the text bring names that the input itself controls into the envelope
    // reader.
    for (const auto& op : description.operations) platform::soap::ReadAnswer(text, op, answer, error);
    return 0;
}
