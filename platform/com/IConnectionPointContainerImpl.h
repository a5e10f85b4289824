// IConnectionPointContainerImpl: the container side of an object's connection points.
// The object embeds its CConnectionPointImpl members and registers them in its
// constructor; it still implements IUnknown itself (and answers IConnectionPointContainer
// in its QueryInterface).
#pragma once

#include <vector>

#include "platform/com/ConnectionPointImpl.h"

class IConnectionPointContainerImpl : public IConnectionPointContainer {
public:
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) override;
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

protected:
    IConnectionPointContainerImpl() = default;
    ~IConnectionPointContainerImpl() = default;
    void RegisterConnectionPoint(CConnectionPointImpl* point) { m_points.push_back(point); }

private:
    std::vector<CConnectionPointImpl*> m_points;
};
