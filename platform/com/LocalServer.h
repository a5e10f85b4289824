// Internals of activation through local servers (programs registered with LocalServer32).
// Program code never includes this header.
//
// A server program publishes each class object that it registers for CLSCTX_LOCAL_SERVER
// (and has not suspended) as the file "classes/{CLSID}" in the user's runtime folder,
// holding its process id; it removes the file when it revokes the class. A client reads
// the file; with no live server behind it, it takes the class's start lock (the flock of
// "classes/{CLSID}.lock"), starts the program (an absolute path, quoted or not, with the
// argument "-Embedding", through posix_spawn: never a shell; it inherits the environment
// and the standard streams, no other descriptor) and waits, serving messages
// sent to its thread, until the program has published the class, the program has ended
// or the start time-out has passed (CO_E_SERVER_EXEC_FAILURE for both; a program that
// is still running then is ended with SIGTERM). The class object
// is then asked for over the server's message socket (RemoteObjects.h); a server that is
// stopping (CO_E_SERVER_STOPPING) is passed by and a new one started.
#pragma once

#include <string>

#include "platform/com/Unknown.h"

namespace platform {

// Server side: writes and removes this process's entry for the class.
HRESULT PublishClassEntry(REFCLSID clsid);
void RemoveClassEntry(REFCLSID clsid);
// The export of the class object registered for local servers (Activation.cpp);
// CO_E_SERVER_STOPPING when it is gone or suspended, so the client starts a new server.
HRESULT PublishedClassObject(REFCLSID clsid, uint64_t& oid);

// Client side: the class object of `clsid` from its local server, as interface `riid`.
HRESULT LocalServerClassObject(REFCLSID clsid, const std::wstring& localServer, REFIID riid, void** object);

// How long a client waits for a server program to publish its class (default 30 s).
void SetLocalServerStartTimeout(DWORD milliseconds);
DWORD LocalServerStartTimeout();

}  // namespace platform
