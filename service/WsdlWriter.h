// Writes the WSDL 1.1 description of GeneralWebService (document/literal, one port
// "GeneralWebServiceSoap"), leaving out the methods that a test script hides.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace service {

std::string WriteWsdl(std::string_view location, const std::set<std::string, std::less<>>& omitted);

}  // namespace service
