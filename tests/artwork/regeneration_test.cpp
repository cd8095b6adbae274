// The committed pictures are exactly what make-artwork draws, so they cannot
// drift from their generator.

#include "tests/artwork/bitmap_reader.h"

#include <gtest/gtest.h>

#include <stdlib.h>  // mkdtemp
#include <cstdlib>
#include <string>

namespace prelume::artwork::test {
namespace {

// Runs the generator once for the whole suite into a new temporary directory, then compares each
// picture byte for byte with the committed one of the same name. Directory and exit status are
// static, so the parameterised cases share that run, and a failed run stops each case before it
// reads a file.
class RegenerationTest : public testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (std::filesystem::temp_directory_path() / "prelume-artwork-XXXXXX").string();
        // On failure outDir_ stays empty and status_ stays -1, so the cases fail at their first
        // check and the teardown removes nothing.
        if (mkdtemp(pattern.data()) == nullptr) return;
        outDir_ = pattern;
        const std::string command = std::string("'") + MAKE_ARTWORK_PATH + "' '" + outDir_.string() + "'";
        status_ = std::system(command.c_str());
    }
    static void TearDownTestSuite() {
        if (!outDir_.empty()) std::filesystem::remove_all(outDir_);
    }

    static inline std::filesystem::path outDir_;
    static inline int status_ = -1;
};

TEST_P(RegenerationTest, GeneratorReproducesCommittedFile) {
    ASSERT_EQ(status_, 0);
    const Bytes fresh = ReadFile(outDir_ / GetParam());
    const Bytes committed = ReadFile(std::filesystem::path(PRELUME_ASSETS_DIR) / GetParam());
    ASSERT_EQ(fresh.size(), committed.size());
    EXPECT_TRUE(fresh == committed) << GetParam() << " differs: run the update-artwork target and commit";
}

INSTANTIATE_TEST_SUITE_P(Pictures, RegenerationTest,
                         testing::Values("background.bmp", "logo.bmp", "close.bmp", "icon.ico"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // Test names may not hold a dot, so "logo.bmp" becomes "logo".
                             return info.param.substr(0, info.param.find('.'));
                         });

TEST(MakeArtworkTest, RefusesAMissingDirectoryArgument) {
    EXPECT_NE(std::system((std::string("'") + MAKE_ARTWORK_PATH + "' 2>/dev/null").c_str()), 0);
}

}  // namespace
}  // namespace prelume::artwork::test
