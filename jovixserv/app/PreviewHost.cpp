#include "jovixserv/app/PreviewHost.h"

#include "jovixserv/app/AppResources.h"
#include "jovixserv/app/VideoDlg.h"

namespace {

// The program's preview: the preview window (CVideoDlg) made modeless, owned by the main
// window, shown and running from the start.
class CVideoPreviewHost final : public IPreviewHost {
public:
    ~CVideoPreviewHost() override {
        if (m_dialog.m_hWnd != nullptr) m_dialog.DestroyWindow();
    }
    bool Create(CWnd* parent) override {
        if (m_dialog.m_hWnd != nullptr) return true;
        if (!m_dialog.Create(IDD_PREVIEW, parent)) return false;
        m_dialog.ShowWindow(SW_SHOW);
        return true;
    }
    HWND GetSafeHwnd() const override { return m_dialog.m_hWnd; }
    bool IsHiddenByUser() const override { return m_dialog.IsHiddenByUser(); }
    void SetHiddenByUser(bool hidden) override { m_dialog.SetHiddenByUser(hidden); }
    void SetMouseEvents(IMouseEvents* sink) override { m_dialog.SetMouseEvents(sink); }

private:
    CVideoDlg m_dialog;
};

}  // namespace

std::unique_ptr<IPreviewHost> MakePreviewHost() { return std::make_unique<CVideoPreviewHost>(); }
