// CStatusBarUpdater: writes what the waveform view reports (selection and playback
// position, in seconds) into the frame's status bar panes 1 to 4, "%0.6f" each. Without a
// status bar every operation does nothing. UI thread only.
#pragma once

#include "didi2mp3/dexoeditor/StatusUpdater.h"
#include "platform/afx/StatusBarCtrl.h"

class CDidiEditorView;

class CStatusBarUpdater : public IStatusUpdater {
public:
    // Panes of the frame's status bar.
    static constexpr int kSelectionStartPane = 1;
    static constexpr int kSelectionEndPane = 2;
    static constexpr int kSelectionLengthPane = 3;
    static constexpr int kPlaybackPositionPane = 4;

    CStatusBarUpdater(CStatusBarCtrl* statusBar, CDidiEditorView* view) : m_statusBar(statusBar), m_view(view) {}
    virtual ~CStatusBarUpdater() = default;

    void SetSelectionStart(double seconds) override { SetSeconds(kSelectionStartPane, seconds); }
    void SetSelectionEnd(double seconds) override { SetSeconds(kSelectionEndPane, seconds); }
    void SetSelectionLength(double seconds) override { SetSeconds(kSelectionLengthPane, seconds); }
    void ClearSelection() override;
    void SetPlaybackPosition(double seconds) override { SetSeconds(kPlaybackPositionPane, seconds); }
    void ClearPlaybackPosition() override { SetPane(kPlaybackPositionPane, L""); }

    CDidiEditorView* View() const { return m_view; }

private:
    void SetSeconds(int pane, double seconds);
    void SetPane(int pane, const wchar_t* text);

    CStatusBarCtrl* m_statusBar;
    CDidiEditorView* m_view;
};
