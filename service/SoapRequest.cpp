/*
 * Turns the text of a SOAP envelope into a method and a list of argument strings, working from the
 * outside in: envelope, header, body, call, arguments. Each stage throws a SoapFault as soon as
 * something does not fit, so a request that is returned has passed them all. Arguments are stored
 * in the contract's order, which lets Arg find a value by the position of its name. ParseXsdInt
 * serves both the check in Read and the later conversion in IntArg.
 */
#include "service/SoapRequest.h"

#include <charconv>

#include "service/SoapFault.h"
#include "service/XmlDoc.h"

namespace service {
namespace {

std::string_view Name(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

bool IsTrue(const std::optional<std::string>& value) { return value && (*value == "1" || *value == "true"); }

// The namespace is copied because libxml2 needs it null-terminated, which a string_view does not
// promise. xmlGetNsProp returns an allocated copy that must be freed here. A missing attribute
// gives nullopt, an empty one an empty string.
std::optional<std::string> NsAttribute(const xmlNode* node, std::string_view ns, const char* name) {
    const std::string uri(ns);
    xmlChar* value = xmlGetNsProp(const_cast<xmlNode*>(node), reinterpret_cast<const xmlChar*>(name),
                                  reinterpret_cast<const xmlChar*>(uri.c_str()));
    if (!value) return std::nullopt;
    std::string result(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return result;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<int> ParseXsdInt(std::string_view text) {
    text = Trim(text);
    // from_chars takes a leading minus but no plus, which xsd:int allows.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number out of range sets ec, and trailing characters leave end short of the text's end, so
    // 2147483648 and 12a both give nullopt.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

SoapRequest SoapRequest::Read(std::string_view body, const std::optional<std::string>& soapAction) {
    std::string error;
    // An envelope holds one call of a few arguments and a header or two; the documents
    // that arguments carry arrive as text.
    constexpr size_t kMaxEnvelopeNodes = 4096;
    auto doc = XmlDoc::Parse(body, error, kMaxEnvelopeNodes);
    if (!doc) throw SoapFault::Client("BadRequest", "The request is not a SOAP envelope: " + error);

    const xmlNode* envelope = doc->Root();
    if (Name(envelope) != std::string_view("Envelope"))
        throw SoapFault::Client("BadRequest", "The request is not a SOAP envelope");
    if (XmlDoc::NamespaceOf(envelope) != kSoapEnvelopeNamespace)
        throw SoapFault("VersionMismatch", "VersionMismatch", "Only SOAP 1.1 envelopes are served");

    const xmlNode* header = nullptr;
    const xmlNode* bodyNode = nullptr;
    // Header is taken once and only before Body, and nothing may follow Body, so a second Body or
    // a late Header ends in the fault.
    for (const xmlNode* child = XmlDoc::FirstElementChild(envelope); child; child = XmlDoc::NextElement(child)) {
        if (XmlDoc::IsElement(child, kSoapEnvelopeNamespace, "Header") && !header && !bodyNode)
            header = child;
        else if (XmlDoc::IsElement(child, kSoapEnvelopeNamespace, "Body") && !bodyNode)
            bodyNode = child;
        else
            throw SoapFault::Client("BadRequest", "Unexpected element in the envelope: " + std::string(Name(child)));
    }
    if (!bodyNode) throw SoapFault::Client("BadRequest", "The envelope has no body");

    SoapRequest request;
    if (header) {
        for (const xmlNode* entry = XmlDoc::FirstElementChild(header); entry; entry = XmlDoc::NextElement(entry)) {
            // The session entry is handled before the mustUnderstand test, so a client may mark it
            // as mandatory. When several ids are given, the last one stays.
            if (XmlDoc::IsElement(entry, kServiceNamespace, kSessionHeader)) {
                for (const xmlNode* f = XmlDoc::FirstElementChild(entry); f; f = XmlDoc::NextElement(f))
                    if (XmlDoc::IsElement(f, kServiceNamespace, kSessionIdElement))
                        request.m_sessionId = std::string(Trim(XmlDoc::Text(f)));
                continue;
            }
            if (IsTrue(NsAttribute(entry, kSoapEnvelopeNamespace, "mustUnderstand")))
                throw SoapFault("MustUnderstand", "MustUnderstand",
                                "Header element not understood: " + std::string(Name(entry)));
        }
    }

    const xmlNode* call = XmlDoc::FirstElementChild(bodyNode);
    if (!call) throw SoapFault::Client("BadRequest", "The body holds no call");
    if (XmlDoc::NextElement(call)) throw SoapFault::Client("BadRequest", "The body holds more than one call");
    if (XmlDoc::NamespaceOf(call) != kServiceNamespace)
        throw SoapFault::Client("BadRequest", "The call is not in the service namespace");
    const MethodSpec* method = FindMethod(Name(call));
    if (!method) throw SoapFault::Client("UnknownMethod", "The service has no method " + std::string(Name(call)));
    // A missing or empty SOAPAction passes, and the body alone then names the method.
    if (soapAction && !soapAction->empty() && *soapAction != SoapAction(method->name))
        throw SoapFault::Client("BadRequest", "SOAPAction does not match the called method " +
                                                  std::string(method->name));
    // Only the pointer is kept, so the contract's entry must outlive the request.
    request.m_method = method;

    const xmlNode* arg = XmlDoc::FirstElementChild(call);
    // The contract and the elements advance together, one push for each spec, so m_args[i] belongs
    // to method->args[i].
    for (const ArgSpec& spec : method->args) {
        if (!XmlDoc::IsElement(arg, kServiceNamespace, spec.name))
            throw SoapFault::Client("BadRequest", std::string(method->name) + ": argument " +
                                                      std::string(spec.name) + " expected");
        std::string value;
        // A nil argument is kept as empty text, which an Int argument then fails on, since
        // ParseXsdInt gives nothing for it.
        if (!IsTrue(NsAttribute(arg, kXsiNamespace, "nil"))) value = XmlDoc::Text(arg);
        if (spec.type == XsdType::Int) {
            auto number = ParseXsdInt(value);
            if (!number)
                throw SoapFault::Client("BadRequest", std::string(method->name) + ": argument " +
                                                          std::string(spec.name) + " is not an xsd:int");
            // Stores the plain form of the number: " +007 " becomes "7".
            value = std::to_string(*number);
        }
        request.m_args.push_back(std::move(value));
        arg = XmlDoc::NextElement(arg);
    }
    if (arg)
        throw SoapFault::Client("BadRequest", std::string(method->name) + ": unexpected argument " +
                                                  std::string(Name(arg)));
    return request;
}

// An unknown name is a Server fault, because the name comes from the calling code and not from the
// request.
const std::string& SoapRequest::Arg(std::string_view name) const {
    for (size_t i = 0; i < m_method->args.size(); ++i)
        if (m_method->args[i].name == name) return m_args.at(i);
    throw SoapFault::Server("Internal", "No argument " + std::string(name));
}

// Dereferences without a check: name must be an argument the contract declares as Int, for which
// Read stored text that parses.
int SoapRequest::IntArg(std::string_view name) const { return *ParseXsdInt(Arg(name)); }

}  // namespace service
