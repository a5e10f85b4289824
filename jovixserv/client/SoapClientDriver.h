// CSoapClientDriver: the client worker's SOAP client block, passed to every command's
// execution. It holds the SOAP client and, after the first login, the session header
// handler. Both belong to the worker thread, which makes the block (through the host's
// driver factory) and releases them before it ends. The web-service commands reach the
// service through the block; their calls come with the concrete block.
#pragma once

#include <functional>
#include <memory>

class CSoapClientDriver {
public:
    virtual ~CSoapClientDriver() = default;
    // Releases the SOAP client and the session header handler; the block stays, empty.
    // Called on the worker thread as it ends; may be called again.
    virtual void Release() = 0;
};

// Makes the worker's empty block (no SOAP client yet); called on the worker thread.
using SoapClientDriverFactory = std::function<std::unique_ptr<CSoapClientDriver>()>;
