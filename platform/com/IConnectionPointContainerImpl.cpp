/*
 * Lists the connection points registered in m_points through a snapshot enumerator, or finds the
 * one for a given interface id.
 */
#include "platform/com/IConnectionPointContainerImpl.h"

#include "platform/com/ComEnumSnapshot.h"

namespace {

using PointEnum = CComEnumSnapshot<IEnumConnectionPoints, IID_IEnumConnectionPoints, IConnectionPoint*,
                                   CComPtr<IConnectionPoint>, CComPtrCopy<IConnectionPoint>>;

}  // namespace

HRESULT IConnectionPointContainerImpl::EnumConnectionPoints(IEnumConnectionPoints** points) {
    if (!points) return E_POINTER;
    *points = nullptr;
    std::vector<CComPtr<IConnectionPoint>> items;
    try {
        // Each item takes a reference of its own, whereas m_points holds plain pointers.
        for (auto* point : m_points) items.emplace_back(point);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return PointEnum::Create(std::move(items), this, points);
}

HRESULT IConnectionPointContainerImpl::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
    if (!point) return E_POINTER;
    *point = nullptr;
    // The first registered match wins, and the caller receives a counted reference to release.
    for (auto* candidate : m_points)
        if (candidate->Interface() == riid) return CComPtr<IConnectionPoint>(candidate).CopyTo(point);
    return CONNECT_E_NOCONNECTION;
}
