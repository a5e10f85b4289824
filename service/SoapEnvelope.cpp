/*
 * Builds the response and fault envelopes with XmlWriter, leaving the open elements for Finish to
 * close. The split form renders a marker as the result and cuts the text around it, so both forms
 * share one layout.
 */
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

std::pair<std::string, std::string> WriteResponseEnvelopeAround(const MethodSpec& method, const MethodAnswer& answer) {
    MethodAnswer marked = answer;
    marked.base64File.reset();
    marked.result = "B";  // stands where the result goes; needs no escaping
    const std::string whole = WriteResponseEnvelope(method, marked);
    const std::string end = "B</" + std::string(method.name) + "Result>";
    // The marker is found with its closing tag, since a lone B may occur elsewhere. In
    // "<XResult>B</XResult>" the first part ends after "<XResult>" and the second begins at
    // "</XResult>".
    const size_t at = whole.find(end);
    // A method without a result has no marker, so the whole envelope becomes the first part.
    if (at == std::string::npos) return {whole, {}};
    return {whole.substr(0, at), whole.substr(at + 1)};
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
