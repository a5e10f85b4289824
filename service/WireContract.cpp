/*
 * Holds the one table of web methods that calls are described and looked up by. ServiceMethods
 * owns the table, FindMethod returns pointers into it, and SoapAction and XsdTypeName turn names
 * and types into the text that goes on the wire. The table is built on first use and is const, so
 * pointers to its entries stay good while the program runs.
 */
#include "service/WireContract.h"

namespace service {

std::string_view XsdTypeName(XsdType type) {
    switch (type) {
    case XsdType::String: return "string";
    case XsdType::Int: return "int";
    case XsdType::Short: return "short";
    case XsdType::Boolean: return "boolean";
    case XsdType::Base64Binary: return "base64Binary";
    // None has no schema name and ends in the empty string, so callers must leave the element out
    // instead of writing a type.
    case XsdType::None: break;
    }
    return "";
}

const std::vector<MethodSpec>& ServiceMethods() {
    using T = XsdType;
    // After the arguments come result, optional and needsSession: AddAuthor returns an int, may be
    // skipped by clients and needs a session. A third value on an argument makes it in-out, as for
    // SaveDidi's serverId.
    static const std::vector<MethodSpec> methods = {
        {"Authenticate", {{"userName", T::String}, {"password", T::String}}, T::String, false, false},
        {"Logout", {}, T::None, false, true},
        {"Register",
         {{"userName", T::String}, {"password", T::String}, {"firstName", T::String}, {"lastName", T::String},
          {"email", T::String}, {"title", T::String}, {"address", T::String}, {"city", T::String},
          {"country", T::String}, {"postcode", T::String}, {"phone", T::String}, {"company", T::String},
          {"messenger", T::String}},
         T::Short, false, false},
        {"GetMandVer", {}, T::String, false, false},
        {"GetMandLink", {}, T::String, false, false},
        {"GetNMandVer", {}, T::String, false, false},
        {"GetNMandLink", {}, T::String, false, false},
        {"IAmAlive", {}, T::None, false, true},
        {"HasVirtualAccessory", {}, T::Boolean, false, true},
        {"FetchAccessoryNamesAndDescriptions", {}, T::String, false, true},
        {"FetchAccessoryDisplayNameBySystemName", {{"systemName", T::String}}, T::String, true, true},
        {"FetchAccessoryDescriptionBySystemName", {{"systemName", T::String}}, T::String, true, true},
        {"FetchAccessoryBySystemName", {{"systemName", T::String}}, T::Base64Binary, false, true},
        {"StartProgram", {{"program", T::String}}, T::None, false, true},
        {"FinishProgram", {{"program", T::String}}, T::None, false, true},
        {"AddAuthor", {}, T::Int, true, true},
        {"UpdateCmlTracks", {{"tracksXml", T::String}}, T::String, true, true},
        {"GetLibraryItemStatus", {{"tracksXml", T::String}}, T::String, true, true},
        {"SaveDidi",
         {{"name", T::String}, {"authorId", T::Int}, {"reserved", T::Int}, {"serverId", T::Int, true},
          {"didi", T::String}},
         T::Int, false, true},
    };
    return methods;
}

// Compares exactly, case included: "logout" does not find "Logout".
const MethodSpec* FindMethod(std::string_view name) {
    for (const auto& m : ServiceMethods())
        if (m.name == name) return &m;
    return nullptr;
}

// The namespace already ends in a slash, so the name follows without a separator. An unknown
// method is not refused.
std::string SoapAction(std::string_view method) {
    std::string action(kServiceNamespace);
    action += method;
    return action;
}

}  // namespace service
