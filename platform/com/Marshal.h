// Interfaces handed to another thread. An interface is marshalled into a stream (usually
// one over a global memory block) on the thread that owns it and unmarshalled from the
// stream on another thread:
//  - an object of the owner's single-threaded apartment reaches the other thread as a
//    proxy: each call runs on the owner thread, served from its message pump, while the
//    caller waits (and serves messages sent to its own thread meanwhile);
//  - unmarshalled on the owner thread itself, or when the object lives in the
//    multithreaded apartment (or on a thread in no apartment), it is the object itself;
//  - a proxy marshalled again stands for its object, so it reaches the owner thread as
//    the object itself.
// An object of no apartment that reaches an STA thread as itself is, from then on, one
// that thread hands on: passed out again it leaves as a proxy to that thread.
// A thread needs no CoInitialize to unmarshal and call a proxy. A call on a proxy whose
// owner thread has left its apartment, or ended, fails with RPC_E_DISCONNECTED.
//
// Marshal data (40 bytes in the stream) names an entry of a table in this process:
//  - MSHLFLAGS_NORMAL: unmarshalled once; the unmarshal consumes it.
//  - MSHLFLAGS_TABLESTRONG: unmarshalled any number of times; keeps the object alive
//    until CoReleaseMarshalData.
//  - MSHLFLAGS_TABLEWEAK: unmarshalled any number of times while the object is held by
//    someone else; it holds no reference of its own once a proxy made from it (or any
//    other strong holder) has come and gone, after which it can no longer be
//    unmarshalled (CO_E_OBJNOTCONNECTED).
// Marshal data of an object of no single-threaded apartment holds a reference of its
// own whatever its kind, until it is consumed or released.
// CoReleaseMarshalData removes the entry; data that was consumed or released already
// answers CO_E_OBJNOTCONNECTED, data that is no marshal data RPC_E_INVALID_OBJREF.
// Interfaces other than IUnknown and IDispatch need a proxy (Proxy.h: built in or registered);
// without one, unmarshalling on another thread answers E_NOINTERFACE.
#pragma once

#include "platform/com/Stream.h"

enum MSHLFLAGS : DWORD {
    MSHLFLAGS_NORMAL = 0,
    MSHLFLAGS_TABLESTRONG = 1,
    MSHLFLAGS_TABLEWEAK = 2,
    MSHLFLAGS_NOPING = 4,
};

enum MSHCTX : DWORD {
    MSHCTX_LOCAL = 0,
    MSHCTX_NOSHAREDMEM = 1,
    MSHCTX_DIFFERENTMACHINE = 2,
    MSHCTX_INPROC = 3,
    MSHCTX_CROSSCTX = 4,
};

// Writes the marshal data of `object`'s interface `riid` at the stream's position.
// Contexts on this machine only (MSHCTX_DIFFERENTMACHINE: E_NOTIMPL).
HRESULT CoMarshalInterface(IStream* stream, REFIID riid, IUnknown* object, DWORD destContext, LPVOID destContextData,
                           DWORD flags);
// Reads marshal data at the stream's position and gives the interface `riid` (IID_NULL:
// the marshalled one) for the calling thread.
HRESULT CoUnmarshalInterface(IStream* stream, REFIID riid, LPVOID* object);
// Reads marshal data at the stream's position and releases it.
HRESULT CoReleaseMarshalData(IStream* stream);
// The size of the marshal data (40 bytes).
HRESULT CoGetMarshalSizeMax(ULONG* size, REFIID riid, IUnknown* object, DWORD destContext, LPVOID destContextData,
                            DWORD flags);

// A new stream (on its own global memory block) holding normal marshal data of the
// interface, positioned at its start.
HRESULT CoMarshalInterThreadInterfaceInStream(REFIID riid, IUnknown* object, LPSTREAM* stream);
// Unmarshals the interface from such a stream and releases the stream (also on failure).
HRESULT CoGetInterfaceAndReleaseStream(LPSTREAM stream, REFIID riid, LPVOID* object);
