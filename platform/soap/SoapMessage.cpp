/*
 * Builds the envelope of a call as text and takes the envelope of its answer apart with libxml2.
 * Both directions rely on the same naming: the request element bears the operation's name, the
 * response element that name plus "Response", and the return value that name plus "Result".
 * Whether the texts found fit the declared types is left to the caller.
 */
#include "platform/soap/SoapMessage.h"

#include "platform/soap/XmlHelpers.h"

namespace platform::soap {
namespace {
constexpr std::string_view kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
}

std::string BuildRequest(const ServiceDescription& service, const Operation& operation,
                         const std::vector<std::string>& arguments, std::string_view headerXml) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<soap:Envelope xmlns:soap=\"";
    xml += kEnvelopeNs;
    xml += "\">";
    if (!headerXml.empty()) {
        xml += "<soap:Header>";
        // Inserted as markup without escaping, so it has to be well-formed XML that declares its
        // own prefixes, apart from `soap`, which is in scope here.
        xml += headerXml;
        xml += "</soap:Header>";
    }
    xml += "<soap:Body><" + operation.name + " xmlns=\"" + EscapeXml(service.targetNamespace) + "\">";
    // Pairs inputs and arguments by position and stops at the shorter list, so neither is read
    // past its end.
    for (size_t i = 0; i < operation.inputs.size() && i < arguments.size(); ++i) {
        const std::string& name = operation.inputs[i].name;
        xml += "<" + name + ">" + EscapeXml(arguments[i]) + "</" + name + ">";
    }
    xml += "</" + operation.name + "></soap:Body></soap:Envelope>";
    return xml;
}

bool ReadAnswer(std::string_view text, const Operation& operation, SoapAnswer& answer, std::string& error) {
    // Clears what an earlier call left, since outputs are appended and hasResult is tested below.
    answer = {};
    const XmlDocPtr doc = ParseXml(text);
    const xmlNode* envelope = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    const xmlNode* body = IsElement(envelope, kEnvelopeNs, "Envelope") ? FirstChild(envelope, kEnvelopeNs, "Body")
                                                                        : nullptr;
    if (body == nullptr) {
        error = "the answer is not a SOAP 1.1 envelope";
        return false;
    }
    // A fault is a successfully read answer: the return value is true and the caller has to test
    // `fault`.
    if (const xmlNode* fault = FirstChild(body, kEnvelopeNs, "Fault")) {
        answer.fault = true;
        answer.faultCode = TextOf(FirstChild(fault, {}, "faultcode"));
        answer.faultString = TextOf(FirstChild(fault, {}, "faultstring"));
        const xmlNode* detail = FirstChild(fault, {}, "detail");
        // Each helper accepts a null node, so a fault without any of these elements ends in an
        // empty string.
        answer.detailCode = TextOf(FirstChild(FirstChild(detail, {}, "ServiceError"), {}, "Code"));
        return true;
    }
    const xmlNode* response = FirstChild(body, {}, operation.name + "Response");
    if (response == nullptr) {
        error = "the answer holds no " + operation.name + "Response";
        return false;
    }
    const std::string resultName = operation.name + "Result";
    for (const xmlNode* child = response->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        const std::string name = reinterpret_cast<const char*>(child->name);
        // For Save, the first SaveResult is the return value; every other element, even a second
        // SaveResult, goes to the outputs.
        if (name == resultName && !answer.hasResult) {
            answer.hasResult = true;
            answer.result = TextOf(child);
        } else {
            answer.outputs.emplace_back(name, TextOf(child));
        }
    }
    return true;
}

}  // namespace platform::soap
