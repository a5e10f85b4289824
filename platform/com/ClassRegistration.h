// Class registrations in HKEY_CLASSES_ROOT, as a plug-in's DllRegisterServer and
// DllUnregisterServer and a server program's registration write and remove them:
//
//   CLSID\{clsid}                    default value: the class's description
//     InprocServer32                 default value: the plug-in's absolute path;
//                                    value ThreadingModel ("Apartment", "Both", "Free"),
//                                    absent for classes of the main single-threaded apartment
//     LocalServer32                  default value: the server program's absolute path
//     ProgID                         default value: the versioned program id
//     VersionIndependentProgID       default value: the program id without version
//     Implemented Categories\{catid} one empty key per component category
//   <ProgID>                         default value: the description; CLSID: the class id
//     CLSID                          default value: the class id in text form
//     CurVer                         default value: the current versioned program id
//
// Writes go to the user's classes (HKEY_CURRENT_USER\Software\Classes); reads see the
// user's and the machine's registrations merged. Every helper answers S_OK or the
// failure as an HRESULT (REGDB_E_WRITEREGDB for a store that refuses the write).
#pragma once

#include <string>
#include <vector>

#include "platform/com/ComError.h"
#include "platform/com/Guid.h"

using CATID = GUID;
using REFCATID = const CATID&;

namespace platform {

struct ClassRegistration {
    CLSID clsid{};
    std::wstring description;     // default value of the class key
    std::wstring inprocServer;    // plug-in path; empty: no InprocServer32 key
    std::wstring threadingModel;  // empty: no ThreadingModel value
    std::wstring localServer;     // program path; empty: no LocalServer32 key
    std::wstring progId;          // empty: no ProgID key
    std::wstring versionIndependentProgId;  // empty: none
};

// Replaces the class key as a whole with the registration's keys and values. The
// program-id keys are not written here (RegisterProgId).
HRESULT RegisterClassKey(const ClassRegistration& registration);
// Removes the class key with everything below it; a class that is not registered is no error.
HRESULT UnregisterClassKey(REFCLSID clsid);

// Writes the program-id key: default value `description`, CLSID, and CurVer when given.
HRESULT RegisterProgId(const std::wstring& progId, const std::wstring& description, REFCLSID clsid,
                       const std::wstring& curVer = {});
// Removes the program-id key; a missing key is no error.
HRESULT UnregisterProgId(const std::wstring& progId);

// Component categories of a class (keys under "Implemented Categories").
HRESULT RegisterClassImplCategories(REFCLSID clsid, const std::vector<CATID>& categories);
HRESULT UnRegisterClassImplCategories(REFCLSID clsid, const std::vector<CATID>& categories);
// Every registered class that implements the category, in key order.
std::vector<CLSID> ClassesImplementingCategory(REFCATID category);

// DllRegisterServer of a plug-in: registers `clsid` with InprocServer32 = the plug-in that
// holds `addressInModule` (one of its own functions). SELFREG_E_CLASS when the path is unknown.
HRESULT RegisterInprocClass(REFCLSID clsid, const std::wstring& description, const std::wstring& threadingModel,
                            const void* addressInModule);

// The absolute path of the loaded module (program or plug-in) that holds `address`, for
// a plug-in's DllRegisterServer: pass the address of one of its own functions.
std::wstring ModulePathOfAddress(const void* address);

// What activation reads: the servers of a registered class. False when the class key
// does not exist.
struct ClassServers {
    std::wstring inprocServer;
    bool hasThreadingModel = false;
    std::wstring threadingModel;
    std::wstring localServer;
};
bool ReadClassServers(REFCLSID clsid, ClassServers& servers);
// A string value of a key under HKEY_CLASSES_ROOT (null name: the default value).
bool ReadClassesRootString(const std::wstring& path, const wchar_t* name, std::wstring& value);
// Creates the key HKEY_CLASSES_ROOT\<path> and, when `value` is given, sets its string value
// `name` (null: the default value); for the keys a server registers beside its classes.
HRESULT WriteClassesRootString(const std::wstring& path, const wchar_t* name, const std::wstring* value);
// Removes the key HKEY_CLASSES_ROOT\<path> with everything below it; a missing key is no error.
HRESULT DeleteClassesRootKey(const std::wstring& path);

}  // namespace platform
