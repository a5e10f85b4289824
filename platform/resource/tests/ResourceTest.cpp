/*
 * Checks resource lookup, string loading and image decoding against resources embedded in the test
 * program and in a separate plug-in. The expected ids, texts, sizes and colours must agree with
 * what the build embeds in those two binaries. Most tests pass module null and so read the
 * program's tables; the last one uses the plug-in's handle to show that equal ids in two modules
 * stay apart.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/gdi/Png.h"
#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"
#include "platform/resource/Resource.h"

namespace {

// Its address lies in the test program's binary, which lets ModuleOfAddress name that module.
const int kAnchorInThisProgram = 0;

TEST(ResourceTest, FindsEmbeddedDataByIdAndType) {
    // The mixed case is deliberate: type names are compared without regard to case.
    HRSRC text = FindResource(nullptr, MAKEINTRESOURCE(7), L"Text");
    ASSERT_NE(text, nullptr);
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(nullptr, text)));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes, SizeofResource(nullptr, text)), "plain data resource\n");

    HRSRC numbered = FindResource(nullptr, MAKEINTRESOURCE(8), RT_RCDATA);
    ASSERT_NE(numbered, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, numbered), SizeofResource(nullptr, text));

    // Type TEXT exists but id 9 does not; further down, id 7 exists but not under a numbered type.
    // Both parts must match.
    EXPECT_EQ(FindResource(nullptr, MAKEINTRESOURCE(9), L"TEXT"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(FindResource(nullptr, MAKEINTRESOURCE(7), RT_BITMAP), nullptr);
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(232), "png") != nullptr, true);
}

TEST(ResourceTest, ModuleOfTheProgramFindsTheSameResources) {
    HMODULE program = platform::ProgramResourceModule();
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program, platform::ModuleOfAddress(&kAnchorInThisProgram));
    // Handles are addresses of table entries, so equal handles mean the very same entry, not just
    // equal data.
    EXPECT_EQ(FindResource(program, MAKEINTRESOURCE(7), L"TEXT"), FindResource(nullptr, MAKEINTRESOURCE(7), L"TEXT"));
    // The drawing library is a module of its own and holds no resources.
    EXPECT_EQ(FindResource(platform::ModuleOfAddress(reinterpret_cast<const void*>(&BitBlt)), MAKEINTRESOURCE(7), L"TEXT"),
              nullptr);
}

TEST(ResourceTest, LoadStringCopiesAndCuts) {
    wchar_t buffer[64];
    EXPECT_EQ(LoadStringW(nullptr, 101, buffer, 64), 6);
    EXPECT_STREQ(buffer, L"Dezodu");
    EXPECT_EQ(LoadStringW(nullptr, 102, buffer, 64), 23);
    EXPECT_STREQ(buffer, L"Two\nlines with \"quotes\"");
    // Room for 4 characters holds 3 and the terminator.
    EXPECT_EQ(LoadStringW(nullptr, 101, buffer, 4), 3);
    EXPECT_STREQ(buffer, L"Dez");
    EXPECT_EQ(LoadStringW(nullptr, 999, buffer, 64), 0);
    EXPECT_STREQ(buffer, L"");
    char narrow[8];
    // Five characters, but ü and ß take two bytes each: 7 bytes and the terminator fill the buffer
    // exactly.
    EXPECT_EQ(LoadStringA(nullptr, 103, narrow, 8), 7);
    EXPECT_STREQ(narrow, "Grüße");
    // A cut never splits a UTF-8 sequence.
    EXPECT_EQ(LoadStringA(nullptr, 103, narrow, 5), 4);
    EXPECT_STREQ(narrow, "Grü");
    // Three bytes are free, and the third would be the first half of ü, so the text ends after 2.
    EXPECT_EQ(LoadStringA(nullptr, 103, narrow, 4), 2);
    EXPECT_STREQ(narrow, "Gr");
}

TEST(ResourceTest, BitmapRenderedFromSvgCarriesTheKeyColourWhereTransparent) {
    HBITMAP bitmap = LoadBitmap(nullptr, MAKEINTRESOURCE(188));
    ASSERT_NE(bitmap, nullptr);
    BITMAP bm{};
    ASSERT_EQ(GetObject(bitmap, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
    EXPECT_EQ(bm.bmWidth, 40);
    EXPECT_EQ(bm.bmHeight, 20);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    EXPECT_EQ(GetPixel(dc, 39, 19), RGB(255, 0, 255));
    EXPECT_EQ(GetPixel(dc, 20, 10), RGB(0x20, 0x80, 0xC0));
    // Pixel 10 is filled and its left neighbour 9 has the pure key colour, so the edge of the
    // shape must be sharp: a blended pixel would match neither value.
    EXPECT_EQ(GetPixel(dc, 10, 5), RGB(0x20, 0x80, 0xC0));
    EXPECT_EQ(GetPixel(dc, 9, 5), RGB(255, 0, 255));
    // The bitmap has to leave the device context before it is deleted, as GDI does not delete a
    // selected bitmap.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    EXPECT_EQ(LoadBitmap(nullptr, MAKEINTRESOURCE(189)), nullptr);
}

TEST(ResourceTest, PngResourceDecodesWithItsAlpha) {
    HRSRC png = FindResource(nullptr, MAKEINTRESOURCE(232), L"PNG");
    ASSERT_NE(png, nullptr);
    auto surface = platform::DecodePng(LockResource(LoadResource(nullptr, png)), SizeofResource(nullptr, png));
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->Width(), 40);
    // Pixels read as alpha, red, green, blue from the top byte down: opaque 20 80 C0, the colour
    // the bitmap test expects too.
    EXPECT_EQ(surface->Get(20, 10), 0xFF2080C0u);
    EXPECT_EQ(surface->Get(39, 0), 0u);
    // Half-transparent red, premultiplied.
    const std::uint32_t corner = surface->Get(1, 1);
    // Premultiplied full red at half alpha has red equal to alpha, about 128; the tolerance of 1
    // allows for rounding.
    EXPECT_NEAR(static_cast<int>(corner >> 24), 128, 1);
    EXPECT_NEAR(static_cast<int>((corner >> 16) & 0xFF), 128, 1);
    EXPECT_EQ(corner & 0xFFFF, 0u);
}

}  // namespace

// Declared outside the unnamed namespace, which would give it internal linkage and keep it from
// reaching the plug-in's definition.
extern "C" HMODULE ResourceTestPluginModule();

namespace {

TEST(ResourceTest, APluginKeepsItsOwnResources) {
    HMODULE plugin = ResourceTestPluginModule();
    ASSERT_NE(plugin, nullptr);
    EXPECT_NE(plugin, platform::ProgramResourceModule());
    HRSRC mine = FindResource(plugin, MAKEINTRESOURCE(7), L"TEXT");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(LockResource(LoadResource(plugin, mine))), SizeofResource(plugin, mine)),
              "data of the plug-in\n");
    HRSRC program = FindResource(nullptr, MAKEINTRESOURCE(7), L"TEXT");
    EXPECT_NE(program, mine);
    // The program has this id and type, but a lookup with the plug-in's handle does not fall back
    // to the program.
    EXPECT_EQ(FindResource(plugin, MAKEINTRESOURCE(232), L"PNG"), nullptr);
    wchar_t buffer[32];
    EXPECT_EQ(LoadStringW(static_cast<HINSTANCE>(plugin), 101, buffer, 32), 7);
    EXPECT_STREQ(buffer, L"Plug-in");
    EXPECT_EQ(LoadStringW(nullptr, 101, buffer, 32), 6);
    EXPECT_STREQ(buffer, L"Dezodu");
}

}  // namespace
