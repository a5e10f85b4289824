// Layer pictures as ImageMagick writes them, in every common PNG form, read by the
// accessory loader.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "outside/doviv3dengine/Accessory.h"
#include "testing/TempDir.h"
#include "testing/Tool.h"

namespace {

// Chunks that say how samples map to light; without them a reader must take sRGB.
const char* const kNoColourChunks = "png:exclude-chunks=gAMA,cHRM,sRGB,iCCP";

// One form of PNG to write and the pixel it must load as. The prefix in `output`, such as "PNG8:",
// picks the form; the file is l.png in each case, because the description written below names it.
struct Case {
    const char* what;
    const char* picture;               // ImageMagick's colour of a 4 x 3 picture
    std::vector<std::string> options;  // between the picture and the output file
    std::string output;
    int r, g, b, a;  // every pixel as the layer must hold it
};

}  // namespace

// Each case has ImageMagick write a picture into a fresh folder, wraps it in a one-layer
// accessory, loads that and compares pixels of the layer's first frame.
TEST(LayerPng, ReadsWhatImageMagickWrites) {
    const char* const colour = "xc:rgb(128,64,32)";
    const char* const translucent = "xc:rgba(128,64,32,0.5)";
    const char* const grey = "xc:rgb(128,128,128)";
    const char* const translucentGrey = "xc:rgba(128,128,128,0.5)";
    const std::vector<std::string> deep = {"-depth", "16", "-define", "png:bit-depth=16"};
    // Takes its first list by value, so the shared option lists stay as they are and can be
    // extended again.
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // At 16 bits and with no colour chunks, a reader could take the samples for linear light and
    // convert them: 128 would then load as about 188. The cases with these options catch that.
    const std::vector<std::string> deepLinearFree = with(deep, {"-define", kNoColourChunks});
    const Case cases[] = {
        {"8-bit RGB with sRGB chunks", colour, {}, "PNG24:l.png", 128, 64, 32, 255},
        {"8-bit RGBA", translucent, {}, "PNG32:l.png", 128, 64, 32, 128},
        {"palette", colour, {}, "PNG8:l.png", 128, 64, 32, 255},
        {"8-bit grey", grey, {"-define", "png:color-type=0"}, "PNG:l.png", 128, 128, 128, 255},
        {"interlaced", colour, {"-interlace", "PNG"}, "PNG24:l.png", 128, 64, 32, 255},
        {"16-bit RGB with gAMA", colour, deep, "PNG48:l.png", 128, 64, 32, 255},
        {"16-bit RGB without gAMA", colour, deepLinearFree, "PNG48:l.png", 128, 64, 32, 255},
        {"16-bit RGBA without gAMA", translucent, deepLinearFree, "PNG64:l.png", 128, 64, 32, 128},
        {"16-bit grey without gAMA", grey, with(deepLinearFree, {"-define", "png:color-type=0"}), "PNG:l.png",
         128, 128, 128, 255},
        {"16-bit grey and alpha without gAMA", translucentGrey, with(deepLinearFree, {"-define", "png:color-type=4"}),
         "PNG:l.png", 128, 128, 128, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::TempDir folder;
        std::vector<std::string> argv = {"convert", "-size", "4x3", c.picture};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(c.output);
        // Runs in the accessory's folder, so the relative name l.png lands beside accessory.txt.
        const testing_support::ToolRun run = testing_support::RunTool(argv, folder.Path());
        ASSERT_EQ(run.status, 0) << run.err;
        std::ofstream(folder.Path() / "accessory.txt") << "layer image=l.png anchor=nose width=0.2\n";
        doviv3d::AccessoryError error;
        const auto accessory = doviv3d::CAccessory::Load(folder.Path(), error);
        ASSERT_TRUE(accessory) << error.Text();
        const doviv3d::LayerImage& image = accessory->Layers().at(0).frames.at(0);
        ASSERT_EQ(image.width, 4);
        ASSERT_EQ(image.height, 3);
        // The last pixel: 4 x 3 pixels of 4 bytes make 48 bytes, so it starts at byte 44. Checking
        // both ends shows that the rows were filled to the end.
        const std::uint8_t* last = image.rgba.data() + image.rgba.size() - 4;
        for (const std::uint8_t* p : {image.rgba.data(), last}) {
            // One step either way allows for rounding: an alpha of 0.5 is 127.5 of 255.
            EXPECT_NEAR(p[0], c.r, 1);
            EXPECT_NEAR(p[1], c.g, 1);
            EXPECT_NEAR(p[2], c.b, 1);
            EXPECT_NEAR(p[3], c.a, 1);
        }
    }
}
