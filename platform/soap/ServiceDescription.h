// What the SOAP client takes from a WSDL 1.1 document (document/literal, wrapped): the
// endpoint and, for every operation of the port's binding, its SOAPAction, its argument
// elements in order and the elements of its response.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/HResult.h"

namespace platform::soap {

enum class XsdType { String, Int, Short, Boolean, Base64Binary, Other };

struct Field {
    std::string name;
    XsdType type = XsdType::Other;
};

struct Operation {
    std::string name;
    std::string soapAction;
    std::vector<Field> inputs;       // the request element's children, in order
    std::optional<Field> result;     // <name>Result in the response element
    std::vector<Field> outputs;      // the response element's other children
};

struct ServiceDescription {
    std::string targetNamespace;
    std::string endpoint;            // soap:address of the port
    std::vector<Operation> operations;

    const Operation* Find(std::string_view name) const;
};

// Reads `wsdl` for the service and port named. SOAP_E_WSDL when the text is no WSDL (or
// has a document type declaration), or names no such service, port or binding; `error`
// then says why.
HRESULT ReadServiceDescription(std::string_view wsdl, std::string_view service, std::string_view port,
                               ServiceDescription& description, std::string& error);

}  // namespace platform::soap
