// Writes the SOAP 1.1 envelopes the service answers with: a method's response
// (<MethodResponse> with <MethodResult> and the written-back arguments) and a fault.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "service/MethodAnswer.h"
#include "service/SoapFault.h"
#include "service/WireContract.h"

namespace service {

std::string WriteResponseEnvelope(const MethodSpec& method, const MethodAnswer& answer);
std::string WriteFaultEnvelope(const SoapFault& fault);
// The response envelope split where the result's text goes, for a result written apart:
// the text before it and the text after it.
std::pair<std::string, std::string> WriteResponseEnvelopeAround(const MethodSpec& method, const MethodAnswer& answer);

}  // namespace service
