// The editor's working area: the track as a horizontally scrolling waveform of level
// columns with a time ruler, the bar grid of its tempo, the leading and trailing silence,
// the loop regions and, while lyrics are timed, a box with the lyric lines and a playback
// cursor. It zooms, plays regions in a loop, times lyric lines with Space while the song
// plays, and edits the regions with the mouse: a drag over empty waveform draws a region,
// a drag on an edge resizes one, a drag inside moves it, a click plays or stops it, a right
// click drops one of the remembered length, Delete removes the selected one and '*' and
// '/' double or halve it. Every change goes at once into the track model.
//
// Column k is the k-th level value; its logical x is (int)(k * zoom). Logical x is client
// x plus the horizontal scroll offset. UI thread only, except that the cursor x is guarded
// against the code that invalidates the drawing.
#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "didi2mp3/dexoeditor/LyricLine.h"
#include "didi2mp3/dexoeditor/ViewRegion.h"
#include "platform/afx/ScrollView.h"

class CComposition;
class CLyricFrame;
class CMusicFile;
class IStatusUpdater;

class CDidiEditorView : public CScrollView {
public:
    // Mouse modes.
    enum MouseMode { kIdle = 0, kDrawing = 1, kDraggingEdge = 2, kOverEdge = 3, kMoving = 4 };

    struct HitResult {
        bool hit = false;
        ViewRegion* region = nullptr;  // the last region hit
    };

    explicit CDidiEditorView(IStatusUpdater* status);
    ~CDidiEditorView() override;

    // The time ruler: the distance of its ticks at a zoom level, in whole milliseconds (2
    // seconds over the zoom), and the label of a tick ("m:ss,hh").
    static long long RulerStepMs(float zoom);
    static std::string RulerLabel(long long milliseconds);

    // Takes the model, the music file (both kept, not owned), the level curve (one value per
    // column, the left level in the low word) and the tempo. False, with nothing changed,
    // when one of the first three is missing.
    bool SetData(CComposition* model, CMusicFile* music, std::unique_ptr<std::vector<DWORD>> levels, int bpm);
    // A sentence shown in the middle of the view while it has no data (why the track did
    // not open); empty for none.
    void SetMessage(const std::wstring& text);
    const std::wstring& Message() const { return m_message; }

    void ZoomIn();
    void ZoomOut();
    float GetZoom() const { return m_zoom; }

    void PlayRegion(const ViewRegion& region);
    void StopPlayback();
    void OnPlayRegion();
    void OnStopPlayback();
    void OnDeleteRegion();

    void SelectRegion(ViewRegion* region);
    void DeselectRegion();
    void DeleteRegion(ViewRegion* region);
    void ResizeRegion(ViewRegion* region, bool halve);
    // Finds the regions at logical x and the free span around x that they leave.
    HitResult HitTest(int x);
    // An edge moved to logical x with the other edge at a: at least one bar from a, within
    // the free span of the last hit test and, for an edge drag with `snap`, snapped.
    int ConstrainEdge(int x, int a, bool snap, bool newRegion) const;
    // x snapped to a level snap point or a grid line within 10 pixels, else x.
    int SnapEdge(int x) const;

    // State, for the frame and for tests.
    bool HasData() const;
    int GetMouseMode() const { return m_mouseMode; }
    const std::list<ViewRegion>& GetRegions() const { return m_regions; }
    const ViewRegion* GetSelectedRegion() const { return m_selected; }
    const std::vector<int>& GetGrid() const { return m_grid; }
    int GetBarColumns() const { return m_barColumns; }
    int GetRememberedLength() const { return m_rememberedLength; }
    std::pair<int, int> GetFreeSpan() const { return {m_freeLower, m_freeUpper}; }
    std::pair<int, int> GetSnapPoints() const { return {m_snapBefore, m_snapAfter}; }
    const std::vector<LyricLine>& GetLyricLines() const { return m_lyrics; }
    int GetCurrentLine() const { return m_currentLine; }
    bool IsTimingPlayback() const { return m_timingPlayback; }
    bool AllLinesTimed() const { return m_allTimed; }
    bool IsPreviewPlaying() const { return m_previewPlaying; }
    bool InLyricMode() const { return !m_lyrics.empty() && m_currentLine >= 0; }
    int GetCursorX() const;
    // The lyric box in client coordinates as the last paint drew it; empty when none.
    RECT GetLyricBox() const { return m_lyricBox; }
    // The texts of the lines the lyric box shows now, in order.
    std::vector<std::string> LyricBoxLines() const;
    std::string GetFacebook() const { return m_facebook; }
    std::string GetMySpace() const { return m_mySpace; }

    int X(int column) const { return static_cast<int>(static_cast<float>(column) * m_zoom); }
    int Column(int x) const { return static_cast<int>(static_cast<float>(x) / m_zoom); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Runs the lyric dialog modally; IDOK or IDCANCEL.
    virtual INT_PTR RunLyricDialog(CLyricFrame& dialog);

private:
    struct BoxLine {
        std::string text;
        COLORREF color;
        int indent;  // pixels left of the box's text column
        int height;
    };

    // The off-screen buffer's pixels, when it has them: pixel (0, 0) is logical (originX, originY).
    struct Pixels {
        BYTE* bits = nullptr;
        int stride = 0;
        int width = 0;
        int height = 0;
        int originX = 0;
        int originY = 0;
    };

    // Painting.
    void OnPaint();
    void Draw(HDC dc, const Pixels& pixels, const RECT& client, int scrollX);
    void DrawWaveform(HDC dc, const Pixels& pixels, int left, int right, int top, int bottom);
    void DrawRuler(HDC dc, int left, int right);
    void DrawRegion(HDC dc, const ViewRegion& region, int top, int bottom) const;
    std::vector<BoxLine> LayoutLyricBox(HDC dc, RECT* box) const;
    void DrawLyricBox(HDC dc, const RECT& client, int scrollX);
    bool LyricBoxShown() const;
    RECT ComputeLyricBox() const;
    // Invalidates client `rect` (null: everything) and forgets the cursor drawn there.
    void InvalidateView(const RECT* rect, bool erase = false);
    void InvalidateColumns(int startX, int endX);  // logical span, full height
    void InvalidateLyricBox(const RECT& before);

    // Keys, zoom and playback.
    void OnKeyDown(WPARAM key);
    void OnChar(WPARAM character);
    void Zoom(int step);
    void StartCursor();
    void MoveCursor();
    void EraseCursor();
    void DrawCursorLine(int x);
    // The XOR cursor line at client x, left out across the lyric box.
    void CursorLine(HDC dc, const RECT& client, int x) const;
    void OnCursorTimer();

    // Lyrics.
    void OnSpace();
    void TogglePreview();
    void FollowPreview();
    void FinishTiming();
    LONGLONG Stamp() const;
    void OpenLyricDialog();
    std::string LyricText(size_t index, bool withEnd) const;
    bool LastLineHasEnd() const;

    // Region editing.
    void OnLeftDown(POINT at);
    void OnMouseMove(POINT at, bool snap);
    void OnLeftUp(POINT at, bool snap);
    void OnRightUp(POINT at);
    void OnCaptureLost();
    void Hover(int column);
    void ComputeSnapPoints(int column, int reference);
    void ResetSnapPoints() { m_snapBefore = m_snapAfter = -1; }
    int Level(int column) const;
    int LastColumn() const;
    int BarPixels() const { return static_cast<int>(static_cast<float>(m_barColumns) * m_zoom); }
    LONGLONG Bytes(int column) const { return static_cast<LONGLONG>(column) * m_bytesPerColumn; }
    double Seconds(int column) const;
    void Report(const ViewRegion& region);
    bool RegionPlaying(LONGLONG key) const;
    // The new x of a new region's free edge at pointer x, and whether the remembered length holds.
    int DrawingEdge(int x, bool* remembered) const;
    int ConstrainMove(int x, bool snap) const;
    void FinishDrawing(int x, bool pointerAtAnchor);
    void FinishEdgeDrag(int x, bool snap);
    void FinishMove(int x, bool snap);
    void ClickRegion(ViewRegion& region);
    ViewRegion* AddRegion(int start, int end);
    void StoreChange(ViewRegion& region, const ViewRegion& before);
    void XorBand(int fromX, int toX);
    static void InvertSpan(HDC dc, const RECT& client, int fromX, int toX);
    // The logical span the drag has inverted on the window (its rubber band, line or box).
    std::pair<int, int> CurrentBand() const;
    void XorLine(int x);
    bool Owns(const ViewRegion* region) const;

    int m_mouseMode = kIdle;
    std::unique_ptr<std::vector<DWORD>> m_levels;
    std::wstring m_message;
    double m_songLength = 0;
    double m_barLength = 0;
    int m_bpm = 0;

    // Editing state.
    int m_rememberedLength = 0;  // columns
    int m_snapBefore = -1;       // logical x
    int m_snapAfter = -1;
    int m_pressX = 0;  // logical x of the left press
    int m_anchorX = 0;
    int m_currentX = 0;
    bool m_bandDrawn = false;  // the rubber band, edge line or moving box is on the window
    int m_freeLower = 0;       // columns
    int m_freeUpper = 0;
    int m_grabOffset = 0;
    int m_referenceLevel = 0;
    std::optional<ViewRegion> m_dragBefore;  // the region as it was when the drag began

    int m_cursorX = -1;  // guarded by m_cursorLock
    int m_barColumns = 0;
    int m_bytesPerColumn = 0;
    int m_firstSoundColumn = 0;
    int m_lastSoundColumn = 0;
    int m_hoveredEdge = 0;  // 0 start, 1 end
    std::list<ViewRegion> m_regions;
    std::vector<int> m_grid;
    std::vector<LyricLine> m_lyrics;
    int m_currentLine = -1;
    bool m_startStamped = false;
    bool m_timingPlayback = false;
    bool m_allTimed = false;
    bool m_previewPlaying = false;
    LONGLONG m_lastPreviewPosition = 0;
    char m_facebook[256] = {};
    char m_mySpace[256] = {};
    ViewRegion* m_hovered = nullptr;
    ViewRegion* m_selected = nullptr;
    CComposition* m_model = nullptr;
    CMusicFile* m_music = nullptr;
    IStatusUpdater* m_status = nullptr;
    mutable std::mutex m_cursorLock;
    bool m_moved = false;
    float m_zoom = 1.0f;
    int m_zoomStep;
    bool m_painted = false;
    RECT m_lyricBox{0, 0, 0, 0};
};
