#include <gtest/gtest.h>

#include "ImageBuilder.h"
#include "qorPE.h"

TEST(Builder, BuildsAValidImage) {
    ImageBuilder builder;
    builder.imports = {{"kernel32.dll", {ImportThunk::ByName("ExitProcess", 0x11)}}};
    const BuiltImage image = builder.Build();
    const ImageView view(image.bytes.data(), image.bytes.size());
    EXPECT_TRUE(IsValidPE(&view));
    EXPECT_EQ(GetNumberOfSections(&view), 2);
    EXPECT_NE(GetImportDescriptors(&view, true), nullptr);
}
