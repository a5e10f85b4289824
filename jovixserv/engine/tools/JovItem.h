// CJovItem: one entry of the tool lists. The tool manager creates, holds and drives the
// items; the list views read them through this interface to show icons, captions and
// tooltips and to decide what a click does. Items are reference counted (the manager's
// list and the views hold references). Texts come back as new strings owned by the caller.
#pragma once

#include <string>

#include "jovixserv/common/IUnknownImpl.h"
#include "platform/kernel/HResult.h"

// The value of CJovItem::GetType.
enum JovItemType : int {
    JOV_DOWNLOADING = 0,     // a tool still being downloaded
    JOV_ACCESSORY = 1,
    JOV_ANIMATION = 2,       // played once by the 3D engine when activated
    JOV_GAME = 3,            // started and stopped on both sides through the peer link
    JOV_DANCE = 5,           // started as soon as it is listed, never suspended
    JOV_MUSIC = 6,
    JOV_BASIC_MUSIC = 7,
    JOV_TRACK_TOOL = 8,      // started with the music file of its track
    JOV_GET_NEW_TOOLS = 100,
    JOV_CONNECTING = 101,
    JOV_BACK = 102,
};

class CJovItem : public IUnknownImpl {
public:
    // The tool's system name: its folder's name in the Didi data folder, the accessory's
    // name for the 3D engine and the tool's name on the peer link.
    virtual std::string GetName() = 0;
    // Items of one type with the same key replace each other when activated.
    virtual std::string GetKey() = 0;
    virtual int GetType() = 0;
    // Shown under the icon and copied into the 3D engine's accessory parameters.
    virtual std::string GetCaption() = 0;
    // The tooltip.
    virtual std::string GetDescription() = 0;
    // True while the accessory is applied in the 3D engine.
    virtual bool IsActive() = 0;
    // The folder that holds the tool's folder, with a trailing separator.
    virtual std::string GetFolder() = 0;
    // Full path of the colour icon.
    virtual std::string GetIconPath() = 0;
    // Track tools: the music-library record ID of the track.
    virtual std::string GetTrackId() { return {}; }
    // Track tools: the author part of the system name.
    virtual std::string GetAuthor() { return {}; }
    // True when the item may be activated and animated.
    virtual bool IsEnabled() = 0;
    virtual void SetEnabled(bool) {}
    virtual HRESULT SetActive(bool active) = 0;
    virtual int GetScore() { return 0; }
    virtual int GetVotes() { return 0; }
    virtual int GetInteractivityLevel() { return 0; }

protected:
    CJovItem() = default;
};
