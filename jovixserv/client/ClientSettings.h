// The web-service client's settings, values of the application key.
#pragma once

#include <string>

#include "platform/kernel/WinTypes.h"

// "server": the server address, before "/server/GeneralWebService.asmx?wsdl"
// (default the local service); trailing slashes are dropped.
inline constexpr char kServerAddressValue[] = "server";
inline constexpr char kDefaultServerAddress[] = "http://127.0.0.1:18087";
// "soap_timeout": seconds for connecting and for one whole call (1 to 3600, default 30).
inline constexpr char kSoapTimeoutValue[] = "soap_timeout";
constexpr DWORD kDefaultSoapTimeoutSeconds = 30;

std::string GetServerAddress();
DWORD GetSoapTimeoutMs();
