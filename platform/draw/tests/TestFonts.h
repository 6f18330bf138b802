// The fonts a drawing test sees: fontconfig is pointed at a folder of its own holding DejaVu Sans alone
// (regular and bold, Debian's fonts-dejavu-core), so that every face name falls back to it and pixels do not
// depend on what the machine has installed. DejaVu Serif stays outside that folder: a test registers it as a
// private font and can tell its glyphs from the fallback's.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/tests/TempFolder.h"

namespace mx::test {

inline const std::filesystem::path kDejaVuFolder = "/usr/share/fonts/truetype/dejavu";

class TestFonts : public ::testing::Environment {
public:
    void SetUp() override {
        std::filesystem::create_directories(folder_ / "fonts");
        for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"})
            std::filesystem::copy_file(kDejaVuFolder / file, folder_ / "fonts" / file);
        std::ofstream(folder_ / "fonts.conf")
            << "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" << (folder_ / "fonts").string()
            << "</dir>\n  <cachedir>" << (folder_ / "cache").string() << "</cachedir>\n</fontconfig>\n";
        setenv("FONTCONFIG_FILE", (folder_ / "fonts.conf").c_str(), 1);
    }

    // A font file outside fontconfig's folders.
    static std::filesystem::path SerifFile() { return kDejaVuFolder / "DejaVuSerif.ttf"; }

private:
    TempFolder folder_;
};

// Every test program that includes this header runs its tests with these fonts.
inline ::testing::Environment* const kTestFontsEnvironment =
    ::testing::AddGlobalTestEnvironment(new TestFonts);

} // namespace mx::test
