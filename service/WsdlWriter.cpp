/*
 * Generates the service description from the method table, so that it cannot drift from the names,
 * types and session flags declared there. WriteWsdl first picks the methods to show, then walks
 * that same list for the schema, the messages, the port type and the binding. Each section refers
 * to the one before by name, so the suffixes "Response", "SoapIn" and "SoapOut" must agree between
 * them.
 */
#include "service/WsdlWriter.h"

#include "service/WireContract.h"
#include "service/XmlWriter.h"

namespace service {
namespace {

constexpr std::string_view kWsdl = "http://schemas.xmlsoap.org/wsdl/";
constexpr std::string_view kWsdlSoap = "http://schemas.xmlsoap.org/wsdl/soap/";
constexpr std::string_view kXsd = "http://www.w3.org/2001/XMLSchema";

// Declares a value that must occur exactly once. The type must not be None, which would leave a
// bare "s:" as the type name.
void SchemaElement(XmlWriter& w, std::string_view name, XsdType type) {
    w.Start("s", "element").Attribute("minOccurs", "1").Attribute("maxOccurs", "1").Attribute("name", name);
    w.Attribute("type", "s:" + std::string(XsdTypeName(type)));
    w.End();
}

// Runs body while the sequence is open. It must close whatever it starts, because the three End
// calls close the innermost open elements. A body that writes nothing, as for Logout's request,
// leaves an empty sequence.
void WrapperElement(XmlWriter& w, const std::string& name, auto&& body) {
    w.Start("s", "element").Attribute("name", name).Start("s", "complexType").Start("s", "sequence");
    body();
    w.End().End().End();
}

}  // namespace

std::string WriteWsdl(std::string_view location, const std::set<std::string, std::less<>>& omitted) {
    // Filtering once keeps a hidden method out of every section; left in only one, it would refer
    // to names that are not declared.
    std::vector<const MethodSpec*> methods;
    for (const auto& m : ServiceMethods())
        if (!omitted.contains(m.name)) methods.push_back(&m);

    XmlWriter w;
    w.Start("wsdl", "definitions", kWsdl);
    // Declared on the root because later Start calls give only a prefix, and the "tns:" and "s:"
    // inside attribute values need these bindings too.
    w.Attribute("xmlns:soap", kWsdlSoap).Attribute("xmlns:s", kXsd).Attribute("xmlns:tns", kServiceNamespace);
    w.Attribute("targetNamespace", kServiceNamespace);

    w.Start("wsdl", "types");
    w.Start("s", "schema").Attribute("elementFormDefault", "qualified").Attribute("targetNamespace", kServiceNamespace);
    for (const MethodSpec* m : methods) {
        WrapperElement(w, std::string(m->name), [&] {
            for (const ArgSpec& a : m->args) SchemaElement(w, a.name, a.type);
        });
        // The result comes first, then the in-out arguments in table order: SaveDidiResponse holds
        // SaveDidiResult, then serverId.
        WrapperElement(w, std::string(m->name) + "Response", [&] {
            if (m->result != XsdType::None) SchemaElement(w, std::string(m->name) + "Result", m->result);
            for (const ArgSpec& a : m->args)
                if (a.inOut) SchemaElement(w, a.name, a.type);
        });
    }
    // The element and its type can share a name because XML Schema keeps elements and types in
    // separate symbol spaces.
    w.Start("s", "element").Attribute("name", kSessionHeader).Attribute("type", "tns:" + std::string(kSessionHeader)).End();
    w.Start("s", "complexType").Attribute("name", kSessionHeader).Start("s", "sequence");
    SchemaElement(w, kSessionIdElement, XsdType::String);
    w.End().End();
    w.End().End();  // schema, types

    for (const MethodSpec* m : methods) {
        const std::string name(m->name);
        w.Start("wsdl", "message").Attribute("name", name + "SoapIn");
        w.Start("wsdl", "part").Attribute("name", "parameters").Attribute("element", "tns:" + name).End().End();
        // A method without a result still gets an output message, which points to its empty
        // Response wrapper.
        w.Start("wsdl", "message").Attribute("name", name + "SoapOut");
        w.Start("wsdl", "part").Attribute("name", "parameters").Attribute("element", "tns:" + name + "Response").End();
        w.End();
    }
    // One header message serves all the methods that need a session; the binding below refers to
    // it by message and part name.
    w.Start("wsdl", "message").Attribute("name", kSessionHeader);
    w.Start("wsdl", "part").Attribute("name", kSessionHeader).Attribute("element", "tns:" + std::string(kSessionHeader));
    w.End().End();

    w.Start("wsdl", "portType").Attribute("name", kPortName);
    for (const MethodSpec* m : methods) {
        const std::string name(m->name);
        w.Start("wsdl", "operation").Attribute("name", name);
        w.Start("wsdl", "input").Attribute("message", "tns:" + name + "SoapIn").End();
        w.Start("wsdl", "output").Attribute("message", "tns:" + name + "SoapOut").End();
        w.End();
    }
    w.End();

    w.Start("wsdl", "binding").Attribute("name", kPortName).Attribute("type", "tns:" + std::string(kPortName));
    w.Start("soap", "binding").Attribute("transport", "http://schemas.xmlsoap.org/soap/http").Attribute("style", "document").End();
    for (const MethodSpec* m : methods) {
        w.Start("wsdl", "operation").Attribute("name", m->name);
        w.Start("soap", "operation").Attribute("soapAction", SoapAction(m->name)).Attribute("style", "document").End();
        // Only the soap body is closed here. The input stays open so that the session header can
        // go in beside the body.
        w.Start("wsdl", "input").Start("soap", "body").Attribute("use", "literal").End();
        if (m->needsSession) {
            w.Start("soap", "header").Attribute("message", "tns:" + std::string(kSessionHeader));
            w.Attribute("part", kSessionHeader).Attribute("use", "literal").End();
        }
        w.End();
        w.Start("wsdl", "output").Start("soap", "body").Attribute("use", "literal").End().End();
        w.End();
    }
    w.End();

    w.Start("wsdl", "service").Attribute("name", kServiceName);
    w.Start("wsdl", "port").Attribute("name", kPortName).Attribute("binding", "tns:" + std::string(kPortName));
    w.Start("soap", "address").Attribute("location", location).End();
    // The port, service and definitions elements are still open; Finish closes them.
    return w.Finish();
}

}  // namespace service
