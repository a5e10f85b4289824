/*
 * Creates a DOM object from its class ID and hands it out through the requested interface. The
 * libxml2 set-up comes first, then the class is chosen, and QueryInterface on the new object
 * decides whether `riid` fits.
 */
#include <libxml/parser.h>

#include "platform/xml/DocumentObject.h"
#include "platform/xml/NamespaceManagerObject.h"

HRESULT XmlCreateInstance(REFCLSID clsid, REFIID riid, void** object) {
    // Clearing the out pointer first means that an unknown class or a failed allocation leaves
    // null behind.
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // libxml2 sets up its global tables once, before any thread parses.
    static const bool initialised = (xmlInitParser(), true);
    (void)initialised;
    // Holds the object while QueryInterface runs and drops its reference on each way out.
    CComPtr<IUnknown> created;
    try {
        if (IsEqualGUID(clsid, CLSID_DOMDocument) || IsEqualGUID(clsid, CLSID_DOMDocument40))
            created = static_cast<IXMLDOMDocument2*>(MakeComObject<platform::DocumentObject>());
        else if (IsEqualGUID(clsid, CLSID_MXNamespaceManager40))
            created = static_cast<IMXNamespaceManager*>(MakeComObject<platform::NamespaceManagerObject>());
        else
            return REGDB_E_CLASSNOTREG;
    } catch (const std::bad_alloc&) {
        // An allocation failure becomes an HRESULT here instead of leaving a COM-style function as
        // an exception.
        return E_OUTOFMEMORY;
    }
    // The caller gets a reference of its own. An interface that the class does not have gives
    // E_NOINTERFACE, as when CLSID_DOMDocument40 is asked for IID_IMXNamespaceManager.
    return created->QueryInterface(riid, object);
}
