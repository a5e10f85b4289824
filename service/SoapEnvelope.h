// Writes the SOAP 1.1 envelopes the service answers with: a method's response
// (<MethodResponse> with <MethodResult> and the written-back arguments) and a fault.
#pragma once

#include <string>
#include <string_view>

#include "service/MethodAnswer.h"
#include "service/SoapFault.h"
#include "service/WireContract.h"

namespace service {

std::string WriteResponseEnvelope(const MethodSpec& method, const MethodAnswer& answer);
std::string WriteFaultEnvelope(const SoapFault& fault);

}  // namespace service
