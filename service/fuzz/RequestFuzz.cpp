// Fuzzes the readers of outside input: SOAP request envelopes, tracks documents and the
// catalogue index's XML reading. The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "service/SoapFault.h"
#include "service/SoapRequest.h"
#include "service/TracksDocument.h"
#include "service/XmlDoc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        switch (data[0] % 3) {
        case 0: service::SoapRequest::Read(text, std::string()); break;
        case 1: service::ReadTracksDocument(text, data[0] & 4); break;
        default: {
            std::string error;
            auto doc = service::XmlDoc::Parse(text, error);
            if (doc) (void)service::XmlDoc::Text(doc->Root());
        }
        }
    } catch (const service::SoapFault&) {
    }
    return 0;
}
