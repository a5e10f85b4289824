// One dialog holding every control, drawn headless, written to a PNG file and read
// back, with the pixels that each control must show checked in the file's picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/gdi/Png.h"
#include "testing/TempDir.h"
#include "platform/user/tests/VisibleWindow.h"

using namespace testing_support;

namespace {

// Shows a dialog made from a table of controls on a headless display, saves its pixels as a PNG,
// loads the PNG and checks single pixels and ink counts in the loaded copy. GalleryProc sets the
// state of the controls while the dialog is created and paints the owner-drawn button when asked.
// The test then drops the focus and pumps the pending messages before it takes the pixels. Picture
// turns a control's id into a rectangle of the image by asking the live dialog, so the dialog has
// to exist until the last check.
enum : WORD {
    kLabel = 10,
    kPush,
    kCheckOn,
    kCheckOff,
    kRadioOn,
    kRadioOff,
    kGroup,
    kEdit,
    kPassword,
    kPlainStars,
    kReadOnly,
    kMulti,
    kCombo,
    kOwnerDraw,
    kPicture,
};

// Positions and sizes are dialog units, not pixels. Order matters for the radio buttons: WS_GROUP
// on kRadioOn starts their group and WS_GROUP on kCheckOn ends it. kPassword and kPlainStars must
// keep the same size and border, and "secret" must keep as many letters as there are stars,
// because the test compares the two pixel by pixel.
const DLGITEMTEMPLATE kItems[] = {
    {WS_VISIBLE | SS_LEFT, 0, 7, 7, 90, 10, kLabel, WC_STATICW, L"Video device:"},
    {WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_SORT, 0, 100, 5, 100, 60, kCombo, WC_COMBOBOXW, L""},
    {WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 7, 22, 90, 12, kEdit, WC_EDITW, L"user name"},
    {WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_PASSWORD, 0, 100, 22, 100, 12, kPassword, WC_EDITW, L"secret"},
    {WS_VISIBLE | WS_BORDER, 0, 100, 37, 100, 12, kPlainStars, WC_EDITW, L"******"},
    {WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_READONLY, 0, 7, 37, 90, 12, kReadOnly, WC_EDITW, L"C:/out.avi"},
    {WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_MULTILINE, 0, 7, 52, 90, 30, kMulti, WC_EDITW, L"first\r\nsecond"},
    {WS_VISIBLE | BS_GROUPBOX, 0, 100, 52, 100, 44, kGroup, WC_BUTTONW, L"Format"},
    {WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0, 106, 63, 80, 10, kRadioOn, WC_BUTTONW, L"AVI"},
    {WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 106, 76, 80, 10, kRadioOff, WC_BUTTONW, L"MP3"},
    {WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX, 0, 7, 86, 90, 10, kCheckOn, WC_BUTTONW, L"Start reduced"},
    {WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 7, 98, 90, 10, kCheckOff, WC_BUTTONW, L"Autologin"},
    {WS_VISIBLE | BS_OWNERDRAW, 0, 7, 112, 20, 14, kOwnerDraw, WC_BUTTONW, L""},
    {WS_VISIBLE | SS_BITMAP | SS_CENTERIMAGE, 0, 28, 112, 10, 14, kPicture, WC_STATICW, MAKEINTRESOURCEW(999)},
    {WS_VISIBLE | WS_TABSTOP, 0, 40, 112, 50, 14, kPush, WC_BUTTONW, L"..."},
    {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 100, 112, 50, 14, IDOK, WC_BUTTONW, L"Start"},
    {WS_VISIBLE | WS_TABSTOP, 0, 154, 112, 46, 14, IDCANCEL, WC_BUTTONW, L"Cancel"},
};
// The font given through DS_SETFONT sets how many pixels a dialog unit takes, so changing it moves
// every control. The item count comes from the table itself, so a new control needs only a new
// row.
const DLGTEMPLATE kGallery = {WS_POPUP | WS_VISIBLE | DS_SETFONT, 0, 2, 2, 207, 132, L"Dezodu capture", 8,
                              L"MS Shell Dlg", kItems, static_cast<WORD>(std::size(kItems))};

constexpr COLORREF kOwnerColour = RGB(0, 160, 80);
constexpr COLORREF kPictureColour = RGB(200, 30, 30);

// A 6 x 6 picture of one colour.
HBITMAP Picture6() {
    // The screen's DC gives the bitmap its colour format. A fresh memory DC holds a monochrome
    // bitmap, and a bitmap compatible with that would lose the colour.
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 6, 6);
    ReleaseDC(nullptr, screen);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, bitmap);
    HBRUSH brush = CreateSolidBrush(kPictureColour);
    const RECT all{0, 0, 6, 6};
    FillRect(memory, &all, brush);
    DeleteObject(brush);
    // The bitmap has to leave this DC before the DC goes, since a bitmap can be selected into only
    // one DC at a time and is drawn from another one later.
    SelectObject(memory, old);
    DeleteDC(memory);
    // The caller owns the bitmap; the test deletes it at its end.
    return bitmap;
}

INT_PTR CALLBACK GalleryProc(HWND hwnd, UINT message, WPARAM, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            for (const wchar_t* name : {L"Microphone", L"Line in"})
                SendDlgItemMessageW(hwnd, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
            // CBS_SORT puts "Line in" at index 0 and "Microphone" at index 1 although they were
            // added the other way round, so this chooses "Microphone".
            SendDlgItemMessageW(hwnd, kCombo, CB_SETCURSEL, 1, 0);
            CheckDlgButton(hwnd, kCheckOn, BST_CHECKED);
            // Checks the last argument and clears the rest of the id range, here 14 to 15, so the
            // ids of one radio group must stay next to each other in the enum.
            CheckRadioButton(hwnd, kRadioOn, kRadioOff, kRadioOn);
            // The bitmap resource 999 does not exist: the picture comes later.
            EXPECT_EQ(SendDlgItemMessageW(hwnd, kPicture, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
            SendDlgItemMessageW(hwnd, kPicture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(Picture6()));
            return FALSE;  // no focus: nothing drawn focused
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            HBRUSH brush = CreateSolidBrush(kOwnerColour);
            FillRect(item->hDC, &item->rcItem, brush);
            DeleteObject(brush);
            // A dialog procedure hands over a message's result through DWLP_MSGRESULT; its own
            // return value only says that the message was handled. It is set last so that no call
            // in between can replace it.
            SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        default: return FALSE;
    }
}

// Reads colours from a picture at places taken from a live dialog. It shares ownership of the
// surface but only borrows the dialog's handle.
class Picture {
public:
    Picture(std::shared_ptr<platform::Surface> surface, HWND dialog) : m_surface(std::move(surface)), m_dialog(dialog) {}

    // The control's rectangle in the picture.
    RECT Of(WORD id) const {
        // Both rectangles are in screen coordinates, and taking away the dialog's corner makes
        // them relative to the picture. For a dialog at (4, 4), a control at (110, 60) lands at
        // (106, 56).
        RECT r{};
        GetWindowRect(GetDlgItem(m_dialog, id), &r);
        RECT d{};
        GetWindowRect(m_dialog, &d);
        OffsetRect(&r, -d.left, -d.top);
        return r;
    }
    std::uint32_t At(LONG x, LONG y) const { return m_surface->Get(x, y); }
    // Pixels of the rectangle that differ from the colour.
    int Ink(RECT r, COLORREF background) const {
        // The right and bottom edges are exclusive, as in any RECT, so an empty rectangle counts
        // 0.
        int count = 0;
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x) count += At(x, y) != Opaque(background) ? 1 : 0;
        return count;
    }

private:
    std::shared_ptr<platform::Surface> m_surface;
    HWND m_dialog;
};

}  // namespace

TEST(ControlGallery, EveryControlDrawsItsOwnLookIntoThePng) {
    platform::SelectDisplay(platform::MakeHeadlessDisplay(640, 480));
    HWND dialog = CreateDialogIndirectParamW(nullptr, &kGallery, nullptr, &GalleryProc, 0);
    ASSERT_NE(dialog, nullptr);
    // Without the focus no control shows a caret or a focus rectangle, which would add pixels to
    // the counts.
    SetFocus(nullptr);
    PumpPending();

    auto pixels = platform::WindowPixels(dialog);
    ASSERT_TRUE(pixels);
    TempDir dir;
    const std::string path = (dir.Path() / "gallery.png").string();
    ASSERT_TRUE(platform::SavePngFile(*pixels, false, path));
    // Setting this variable keeps a copy of the picture for viewing; a copy from an earlier run is
    // replaced.
    if (const char* keep = std::getenv("DEZODU_GALLERY_PNG")) std::filesystem::copy_file(path, keep,
                                                                   std::filesystem::copy_options::overwrite_existing);
    auto loaded = platform::LoadPngFile(path);
    ASSERT_TRUE(loaded);
    // The sizes must match because the places checked below come from the live dialog, while the
    // colours come from the loaded file.
    ASSERT_EQ(loaded->Width(), pixels->Width());
    ASSERT_EQ(loaded->Height(), pixels->Height());
    const Picture picture(loaded, dialog);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const COLORREF window = GetSysColor(COLOR_WINDOW);

    // The dialog's face between the controls.
    EXPECT_EQ(picture.At(2, 2), Opaque(face));

    // Static text: ink on the face colour.
    EXPECT_GT(picture.Ink(picture.Of(kLabel), face), 20);

    // Push buttons: a raised edge (light top-left, dark bottom-right); the default button
    // has a black frame around it.
    const RECT push = picture.Of(kPush);
    EXPECT_EQ(picture.At(push.left, push.top + 5), Opaque(GetSysColor(COLOR_BTNHIGHLIGHT)));
    // The right edge is exclusive, so the last column of the button is right - 1. Five rows down
    // keeps clear of the corner, where the edges meet.
    EXPECT_EQ(picture.At(push.right - 1, push.top + 5), Opaque(GetSysColor(COLOR_3DDKSHADOW)));
    const RECT ok = picture.Of(IDOK);
    EXPECT_EQ(picture.At(ok.left, ok.top + 5), Opaque(GetSysColor(COLOR_WINDOWTEXT)));
    // The black frame takes the outermost column of the default button, so its light edge starts
    // one pixel further in than on the plain button.
    EXPECT_EQ(picture.At(ok.left + 1, ok.top + 5), Opaque(GetSysColor(COLOR_BTNHIGHLIGHT)));
    // Leaving out three pixels on each side keeps the frame and the raised edge from being counted
    // as text.
    EXPECT_GT(picture.Ink(RECT{ok.left + 3, ok.top + 3, ok.right - 3, ok.bottom - 3}, face), 10);  // "Start"

    // Check boxes: a white box, the ticked one with its mark.
    auto box = [&](WORD id) {
        const RECT r = picture.Of(id);
        // The box is 13 pixels square, at the control's left edge and centred in its height. In a
        // control 16 pixels high it starts (16 - 13) / 2 = 1 row below the top.
        const LONG top = r.top + (r.bottom - r.top - 13) / 2;
        return RECT{r.left, top, r.left + 13, top + 13};
    };
    const RECT on = box(kCheckOn);
    const RECT off = box(kCheckOff);
    EXPECT_EQ(picture.At(on.left + 3, on.top + 5), Opaque(GetSysColor(COLOR_WINDOWTEXT)));
    // The same place in the box that is black in the ticked one, so the difference is the mark
    // itself.
    EXPECT_EQ(picture.At(off.left + 3, off.top + 5), Opaque(window));
    EXPECT_EQ(picture.At(off.left + 10, off.top + 3), Opaque(window));
    EXPECT_EQ(picture.At(on.left, on.top), Opaque(GetSysColor(COLOR_BTNSHADOW)));

    // Radio buttons: the chosen one has a dot in its circle.
    const RECT radioOn = box(kRadioOn);
    const RECT radioOff = box(kRadioOff);
    // Offset 6 is the middle of the 13 pixels numbered 0 to 12, where the dot must be.
    EXPECT_EQ(picture.At(radioOn.left + 6, radioOn.top + 6), Opaque(GetSysColor(COLOR_WINDOWTEXT)));
    EXPECT_EQ(picture.At(radioOff.left + 6, radioOff.top + 6), Opaque(window));
    EXPECT_EQ(picture.At(radioOff.left, radioOff.top), Opaque(face));  // outside the circle

    // Group box: an etched line at its left edge, below the caption.
    const RECT group = picture.Of(kGroup);
    // Five rows above the bottom the left line is met alone, clear of the bottom line. It is two
    // columns wide, dark then light.
    EXPECT_EQ(picture.At(group.left, group.bottom - 5), Opaque(GetSysColor(COLOR_BTNSHADOW)));
    EXPECT_EQ(picture.At(group.left + 1, group.bottom - 5), Opaque(GetSysColor(COLOR_BTNHIGHLIGHT)));

    // Edits: a sunken border, white inside with text; read-only on the face colour.
    const RECT edit = picture.Of(kEdit);
    EXPECT_EQ(picture.At(edit.left, edit.top), Opaque(GetSysColor(COLOR_BTNSHADOW)));
    EXPECT_EQ(picture.At(edit.right - 3, edit.top + 3), Opaque(window));
    EXPECT_GT(picture.Ink(RECT{edit.left + 3, edit.top + 3, edit.right - 3, edit.bottom - 3}, window), 20);
    const RECT readOnly = picture.Of(kReadOnly);
    EXPECT_EQ(picture.At(readOnly.right - 3, readOnly.top + 3), Opaque(face));
    const RECT multi = picture.Of(kMulti);
    // Each line is looked for in a band of 12 rows, 2 to 13 and 15 to 26. Ink in both shows that
    // the line break started a second line.
    const int firstLine = picture.Ink(RECT{multi.left + 3, multi.top + 2, multi.right - 3, multi.top + 14}, window);
    const int secondLine = picture.Ink(RECT{multi.left + 3, multi.top + 15, multi.right - 3, multi.top + 27}, window);
    EXPECT_GT(firstLine, 10);
    EXPECT_GT(secondLine, 10);

    // The password shows exactly what an edit holding six stars shows.
    const RECT password = picture.Of(kPassword);
    const RECT stars = picture.Of(kPlainStars);
    // The first differing pixel ends the test and its offset is printed.
    for (LONG y = 0; y < password.bottom - password.top; ++y)
        for (LONG x = 0; x < password.right - password.left; ++x)
            ASSERT_EQ(picture.At(password.left + x, password.top + y), picture.At(stars.left + x, stars.top + y))
                << x << "," << y;

    // Combo box: the chosen entry's text and the arrow's triangle.
    const RECT combo = picture.Of(kCombo);
    // Steps over the 2 pixel border to the middle column of the 17 pixel wide arrow button. With
    // right at 200 the button covers 181 to 197 and this gives 200 - 2 - 8 - 1 = 189.
    const LONG arrowX = combo.right - 2 - 17 / 2 - 1;
    const LONG arrowY = (combo.top + combo.bottom) / 2 - 1;
    EXPECT_EQ(picture.At(arrowX, arrowY), Opaque(GetSysColor(COLOR_BTNTEXT)));
    EXPECT_EQ(picture.At(arrowX, arrowY + 5), Opaque(face));
    // The 22 pixels left out on the right cover the border and the arrow button, so only the
    // entry's text is counted.
    EXPECT_GT(picture.Ink(RECT{combo.left + 3, combo.top + 3, combo.right - 22, combo.bottom - 3}, window), 20);

    // The owner-drawn button is what its parent drew.
    const RECT owner = picture.Of(kOwnerDraw);
    EXPECT_EQ(picture.At((owner.left + owner.right) / 2, (owner.top + owner.bottom) / 2), Opaque(kOwnerColour));
    // The corner has the colour too, so no frame was drawn over what the parent painted.
    EXPECT_EQ(picture.At(owner.left, owner.top), Opaque(kOwnerColour));

    // The picture static shows its bitmap centred on the face colour.
    const RECT image = picture.Of(kPicture);
    EXPECT_EQ(picture.At((image.left + image.right) / 2, (image.top + image.bottom) / 2), Opaque(kPictureColour));
    EXPECT_EQ(picture.At(image.left, image.top), Opaque(face));

    // A static control does not delete a bitmap set with STM_SETIMAGE. It must be fetched before
    // the dialog goes, because it is reached through the control.
    DeleteObject(reinterpret_cast<HBITMAP>(SendDlgItemMessageW(dialog, kPicture, STM_GETIMAGE, IMAGE_BITMAP, 0)));
    DestroyWindow(dialog);
}
