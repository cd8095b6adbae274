// Where the Windows build's decoding differs from the Linux one's, as
// docs/windows.md says: a charset whose code page the system lacks is
// refused (Wine has no gb18030 or EUC-JP), and bytes that ICU refuses in
// US-ASCII and GB2312 are read as the Windows code pages read them.
#include "lookup/charset.h"
#include "lookup/code_page_names.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace prelume;

struct CodePageCase {
    const char* name;
    std::string body;
    std::string text;  // when the system has the code page
};

class WhereTheSystemHasTheCodePage : public testing::TestWithParam<CodePageCase> {};

TEST_P(WhereTheSystemHasTheCodePage, TheBodyIsDecodedElseRefused) {
    const CodePageCase& c = GetParam();
    const std::optional<unsigned> codePage = CodePageOfCharset(c.name);
    ASSERT_TRUE(codePage);
    if (IsValidCodePage(*codePage)) {
        EXPECT_EQ(DecodeCharset(c.body, std::string(c.name)), c.text);
    } else {
        EXPECT_ANY_THROW(DecodeCharset(c.body, std::string(c.name)));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WhereTheSystemHasTheCodePage,
                         testing::Values(CodePageCase{"gb18030", "\xD6\xD0\xCE\xC4", "中文"},
                                         CodePageCase{"euc-jp", "\xC6\xFC\xCB\xDC", "日本"},
                                         CodePageCase{"euc-kr", "\xC7\xD1", "한"}));

TEST(CodePagesOfWine, LackGb18030AndEucJp) {
    // What docs/windows.md says of Wine 8; a Wine that gains them makes the
    // cases above decode, and this note is to be updated.
    EXPECT_FALSE(IsValidCodePage(54936));
    EXPECT_FALSE(IsValidCodePage(51932));
}

TEST(HighBytes, UsAsciiAndGb2312) {
    // ICU refuses 0x80 in both; the Windows code pages give a character.
    EXPECT_NO_THROW(DecodeCharset("\x80", std::string("us-ascii")));
    EXPECT_NO_THROW(DecodeCharset("\x80", std::string("gb2312")));
}

}  // namespace
