/*
 * Parses a WSDL text and copies what a client needs into a ServiceDescription.
 * ReadServiceDescription follows the references from service to port, binding and port type, then
 * joins each bound operation with its abstract counterpart, its messages and the schema elements
 * they name. The XML tree lives only during that call. Problems with the service, port, address or
 * binding fail the whole read, while an operation that does not fit is left out.
 */
#include "platform/soap/ServiceDescription.h"

#include <map>

#include "platform/soap/Soap.h"
#include "platform/soap/XmlHelpers.h"

namespace platform::soap {
namespace {

constexpr std::string_view kWsdlNs = "http://schemas.xmlsoap.org/wsdl/";
constexpr std::string_view kWsdlSoapNs = "http://schemas.xmlsoap.org/wsdl/soap/";
constexpr std::string_view kXsdNs = "http://www.w3.org/2001/XMLSchema";

XsdType TypeOf(std::string_view qname) {
    // The prefix is not looked at, so "xsd:int" and "s:int" both give Int. Types without a case of
    // their own become Other rather than an error.
    const std::string_view local = LocalPart(qname);
    if (local == "string") return XsdType::String;
    if (local == "int") return XsdType::Int;
    if (local == "short") return XsdType::Short;
    if (local == "boolean") return XsdType::Boolean;
    if (local == "base64Binary") return XsdType::Base64Binary;
    return XsdType::Other;
}

xmlNode* FindNamed(const xmlNode* parent, std::string_view ns, std::string_view localName, std::string_view name) {
    // The first match in document order wins. The lookups are chained, so `parent` may be null
    // when an outer element was not found; it is handed on as it is.
    for (xmlNode* node = FirstChild(parent, ns, localName); node != nullptr; node = NextSibling(node, ns, localName))
        if (Attribute(node, "name") == name) return node;
    return nullptr;
}

// The fields of every top-level schema element with a sequence: element name -> fields.
std::map<std::string, std::vector<Field>, std::less<>> ReadSchemaElements(const xmlNode* definitions) {
    std::map<std::string, std::vector<Field>, std::less<>> elements;
    const xmlNode* types = FirstChild(definitions, kWsdlNs, "types");
    if (types == nullptr) return elements;
    for (xmlNode* schema = FirstChild(types, kXsdNs, "schema"); schema != nullptr;
         schema = NextSibling(schema, kXsdNs, "schema")) {
        for (xmlNode* element = FirstChild(schema, kXsdNs, "element"); element != nullptr;
             element = NextSibling(element, kXsdNs, "element")) {
            std::vector<Field> fields;
            const xmlNode* sequence = FirstChild(FirstChild(element, kXsdNs, "complexType"), kXsdNs, "sequence");
            if (sequence != nullptr)
                for (xmlNode* field = FirstChild(sequence, kXsdNs, "element"); field != nullptr;
                     field = NextSibling(field, kXsdNs, "element"))
                    fields.push_back({Attribute(field, "name"), TypeOf(Attribute(field, "type"))});
            // An element without an inline sequence is still entered, with no fields. With
            // duplicate names, even across schemas, emplace keeps the first and drops the later
            // one.
            elements.emplace(Attribute(element, "name"), std::move(fields));
        }
    }
    return elements;
}

// The element of a message's "parameters" part (or its only part).
std::string MessageElement(const xmlNode* definitions, std::string_view messageQName) {
    const xmlNode* message = FindNamed(definitions, kWsdlNs, "message", LocalPart(messageQName));
    const xmlNode* part = FirstChild(message, kWsdlNs, "part");
    return part != nullptr ? std::string(LocalPart(Attribute(part, "element"))) : std::string();
}

}  // namespace

// Compares names exactly, case included. The pointer refers into `operations` and is valid only
// until that vector changes or is destroyed.
const Operation* ServiceDescription::Find(std::string_view name) const {
    for (const Operation& operation : operations)
        if (operation.name == name) return &operation;
    return nullptr;
}

HRESULT ReadServiceDescription(std::string_view wsdl, std::string_view service, std::string_view port,
                               ServiceDescription& description, std::string& error) {
    // Cleared first so that nothing from an earlier read survives. After a failure the namespace
    // or endpoint may already be filled, so callers should go by the HRESULT.
    description = {};
    const XmlDocPtr doc = ParseXml(wsdl);
    const xmlNode* definitions = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!IsElement(definitions, kWsdlNs, "definitions")) {
        error = "the service description is not a WSDL document";
        return SOAP_E_WSDL;
    }
    description.targetNamespace = Attribute(definitions, "targetNamespace");

    const xmlNode* serviceNode = FindNamed(definitions, kWsdlNs, "service", service);
    const xmlNode* portNode = FindNamed(serviceNode, kWsdlNs, "port", port);
    if (portNode == nullptr) {
        error = "the service description has no service \"" + std::string(service) + "\" with the port \"" +
                std::string(port) + "\"";
        return SOAP_E_WSDL;
    }
    description.endpoint = Attribute(FirstChild(portNode, kWsdlSoapNs, "address"), "location");
    // References are qualified names matched by their local part: a port with binding
    // "tns:OrderSoap" leads to the binding named "OrderSoap", whose type attribute leads to the
    // port type in the same way.
    const xmlNode* binding = FindNamed(definitions, kWsdlNs, "binding", LocalPart(Attribute(portNode, "binding")));
    const xmlNode* portType =
        binding ? FindNamed(definitions, kWsdlNs, "portType", LocalPart(Attribute(binding, "type"))) : nullptr;
    if (description.endpoint.empty() || portType == nullptr) {
        error = "the service description's port has no address or no binding";
        return SOAP_E_WSDL;
    }

    // Read once before the loop, since each operation looks up both its request and its response
    // element here.
    const auto elements = ReadSchemaElements(definitions);
    for (xmlNode* bound = FirstChild(binding, kWsdlNs, "operation"); bound != nullptr;
         bound = NextSibling(bound, kWsdlNs, "operation")) {
        Operation operation;
        operation.name = Attribute(bound, "name");
        // The SOAPAction comes from the binding, whereas the input and output messages are found
        // through the port type; the operation's name connects the two.
        operation.soapAction = Attribute(FirstChild(bound, kWsdlSoapNs, "operation"), "soapAction");
        const xmlNode* abstract = FindNamed(portType, kWsdlNs, "operation", operation.name);
        if (operation.name.empty() || abstract == nullptr) continue;
        const std::string input = MessageElement(definitions, Attribute(FirstChild(abstract, kWsdlNs, "input"), "message"));
        const std::string output =
            MessageElement(definitions, Attribute(FirstChild(abstract, kWsdlNs, "output"), "message"));
        // Wrapped document/literal: the request element is named after the operation.
        if (input != operation.name) continue;
        if (auto it = elements.find(input); it != elements.end()) operation.inputs = it->second;
        if (auto it = elements.find(output); it != elements.end())
            for (const Field& field : it->second) {
                // For an operation "Login" whose response holds LoginResult and userId,
                // LoginResult becomes `result` and userId goes to `outputs`. A second LoginResult
                // would also go to `outputs`, because `result` is already set.
                if (field.name == operation.name + "Result" && !operation.result)
                    operation.result = field;
                else
                    operation.outputs.push_back(field);
            }
        description.operations.push_back(std::move(operation));
    }
    // A binding without a usable operation still succeeds, with `operations` empty.
    return S_OK;
}

}  // namespace platform::soap
