// Decoding bodies by their charset name, on each platform's converters (ICU
// on Linux, the Windows code pages on Windows): the cases both must agree
// on, and the names-to-code-pages table the Windows build decodes by.
#include "lookup/charset.h"
#include "lookup/code_page_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace prelume;

// The name here is the charset name handed to the decoder, not a test name. Several cases share
// one.
struct CharsetCase {
    std::string name;
    std::string body;
    std::optional<std::string> text;  // nothing: the body is refused
};

// GoogleTest prints parameters with this operator. The name is enough to recognise a case and
// keeps raw body bytes out of the test log.
std::ostream& operator<<(std::ostream& out, const CharsetCase& c) { return out << c.name; }

class Decoding : public testing::TestWithParam<CharsetCase> {};

TEST_P(Decoding, GivesUtf8OrRefuses) {
    const CharsetCase& c = GetParam();
    if (c.text) {
        EXPECT_EQ(DecodeCharset(c.body, c.name), *c.text);
    } else {
        // The kind of exception is left open, since the converters differ by platform. What counts
        // is that no text comes back.
        EXPECT_ANY_THROW(DecodeCharset(c.body, c.name));
    }
}

// Bodies with zero bytes are built with an explicit length, because a plain literal would end at
// the first zero. The six bytes 00 50 00 E3 00 6F are "Pão" in big-endian UTF-16, and the same
// text after FF FE is read as little-endian. Tests are named by index because charset names repeat
// and contain hyphens, which test names may not. Inserting a case therefore renumbers those after
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Decoding,
    testing::Values(CharsetCase{"ISO-8859-1", "P\xE3o", "Pão"}, CharsetCase{"latin1", "P\xE3o", "Pão"},
                    CharsetCase{"iso_8859-1", "P\xE3o", "Pão"}, CharsetCase{"windows-1252", "\x80 5", "€ 5"},
                    CharsetCase{"CP1252", "\x80 5", "€ 5"}, CharsetCase{"iso-8859-15", "\xA4", "€"},
                    CharsetCase{"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет"},
                    CharsetCase{"windows-1251", "\xCF\xF0\xE8", "При"}, CharsetCase{"ibm850", "P\xC6o", "Pão"},
                    CharsetCase{"Shift_JIS", "\x93\xFA\x96\x7B", "日本"},
                    CharsetCase{"Shift_JIS", "\x93", std::nullopt},  // a lead byte cut short
                    CharsetCase{"gbk", "\xD6\xD0\xCE\xC4", "中文"}, CharsetCase{"big5", "\xA4\xA4\xA4\xE5", "中文"},
                    CharsetCase{"utf-16le", std::string("P\0\xE3\0o\0", 6), "Pão"},
                    CharsetCase{"utf-16be", std::string("\0P\0\xE3\0o", 6), "Pão"},
                    CharsetCase{"utf-16", std::string("\0P\0\xE3\0o", 6), "Pão"},  // no mark: big-endian
                    CharsetCase{"utf-16", std::string("\xFF\xFEP\0\xE3\0o\0", 8), "Pão"},
                    CharsetCase{"utf-16le", std::string("\0\xD8", 2), std::nullopt},  // unpaired surrogate
                    CharsetCase{"utf-16le", std::string("P", 1), std::nullopt},       // half a unit
                    CharsetCase{"utf-32le", std::string("P\0\0\0\xE3\0\0\0", 8), "Pã"},
                    CharsetCase{"utf8", "P\xC3\xA3o", "Pão"}, CharsetCase{"utf8", "P\xE3o", std::nullopt},
                    CharsetCase{"no-such-charset", "abc", std::nullopt}, CharsetCase{"cp", "abc", std::nullopt}),
    [](const testing::TestParamInfo<CharsetCase>& info) { return "Case" + std::to_string(info.index); });

// No code page means that the name is not known, which is different from a code page of 0.
struct NameCase {
    std::string name;
    std::optional<unsigned> codePage;
};

class CodePageNames : public testing::TestWithParam<NameCase> {};

TEST_P(CodePageNames, GiveTheCodePage) { EXPECT_EQ(CodePageOfCharset(GetParam().name), GetParam().codePage); }

// Letter case does not matter, and "utf_8" finds the same page as "UTF-8". A prefix without a
// number ("cp", "windows-") gives nothing, and neither does the six-digit "cp123456". The name
// with a zero byte is built with its length of 7, to show that the lookup compares the whole name
// and does not stop at "utf-8".
INSTANTIATE_TEST_SUITE_P(
    Cases, CodePageNames,
    testing::Values(NameCase{"UTF-8", 65001}, NameCase{"utf_8", 65001}, NameCase{"ISO-8859-1", 28591},
                    NameCase{"Latin1", 28591}, NameCase{"ISO_8859-15", 28605}, NameCase{"Shift_JIS", 932},
                    NameCase{"windows-31j", 932}, NameCase{"US-ASCII", 20127}, NameCase{"ANSI_X3.4-1968", 20127},
                    NameCase{"KOI8-R", 20866}, NameCase{"GB2312", 936}, NameCase{"gb18030", 54936},
                    NameCase{"EUC-JP", 51932}, NameCase{"cp1252", 1252}, NameCase{"CP850", 850},
                    NameCase{"windows-1250", 1250}, NameCase{"cp123456", std::nullopt}, NameCase{"cp", std::nullopt},
                    NameCase{"windows-", std::nullopt}, NameCase{"latin-99", std::nullopt},
                    NameCase{std::string("utf-8\0x", 7), std::nullopt}, NameCase{"", std::nullopt}),
    [](const testing::TestParamInfo<NameCase>& info) { return "Case" + std::to_string(info.index); });

}  // namespace
