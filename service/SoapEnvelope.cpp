#include "service/SoapEnvelope.h"

#include "service/XmlWriter.h"

namespace service {

std::string WriteResponseEnvelope(const MethodSpec& method, const MethodAnswer& answer) {
    XmlWriter w;
    w.Start("soap", "Envelope", kSoapEnvelopeNamespace).Start("soap", "Body");
    w.Start({}, std::string(method.name) + "Response", kServiceNamespace);
    if (method.result != XsdType::None && answer.result)
        w.Element({}, std::string(method.name) + "Result", *answer.result);
    for (const auto& [name, value] : answer.outArgs) w.Element({}, name, value);
    return w.Finish();
}

std::string WriteFaultEnvelope(const SoapFault& fault) {
    XmlWriter w;
    w.Start("soap", "Envelope", kSoapEnvelopeNamespace).Start("soap", "Body").Start("soap", "Fault");
    // faultcode, faultstring and detail are unqualified, as SOAP 1.1 defines them.
    w.Element({}, "faultcode", "soap:" + fault.FaultCode());
    w.Element({}, "faultstring", fault.what());
    w.Start("detail").Start({}, "ServiceError", kServiceNamespace).Element({}, "Code", fault.ErrorCode());
    return w.Finish();
}

}  // namespace service
