// What the peer link calls when the peer starts or stops the shared tool; the tool
// manager implements it. Called on the link decoder's thread.
#pragma once

class IToolStatusCB {
public:
    // The peer asks to start `tool`: non-zero when it now runs here (the user agreed).
    virtual int OnStartTool(const char* tool, int reserved) = 0;
    // Stops `tool` here.
    virtual void OnStopTool(const char* tool, int reserved) = 0;
    // Not called by the link.
    virtual void OnToolReserved() = 0;

protected:
    ~IToolStatusCB() = default;
};
