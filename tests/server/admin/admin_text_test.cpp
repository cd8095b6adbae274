// The one escaper of the shop's page, the search's folding and the token
// comparison.
#include "server/admin/html_text.h"
#include "server/admin/password_hash.h"
#include "server/admin/text_fold.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace prelume::server {
namespace {

struct ShownCase {
    std::string outside;
    std::string shown;
};

class ShownTextTest : public testing::TestWithParam<ShownCase> {};

TEST_P(ShownTextTest, OutsideTextCannotBecomeMarkup) { EXPECT_EQ(ShownText(GetParam().outside), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ShownTextTest,
    testing::Values(ShownCase{"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
                    ShownCase{"\" onmouseover='x'", "&quot; onmouseover=&#39;x&#39;"},
                    ShownCase{"&lt;", "&amp;lt;"},  // an entity in the text stays text
                    ShownCase{std::string("a\0b", 3), "a\\x00b"},
                    ShownCase{"\xff\xfe<", "\\xFF\\xFE&lt;"},  // bytes that are not UTF-8
                    ShownCase{"\xe2\x80\xae"
                              "abc",
                              "\xe2\x80\xae"
                              "abc"},  // valid UTF-8 is kept as it is
                    ShownCase{"linha\r\nnova\x1b[2J", "linha\\x0D\\x0Anova\\x1B[2J"}, ShownCase{"FEIJÃO", "FEIJÃO"}));

TEST(HtmlText, LongTextIsCutBeforeEscaping) {
    std::string tenEscaped;
    for (int i = 0; i < 10; ++i) tenEscaped += "&lt;";
    EXPECT_EQ(ShownText(std::string(300, '<'), 10), tenEscaped + "...");
}

TEST(HtmlText, QueryEscapeKeepsOnlyUnreservedBytes) {
    EXPECT_EQ(QueryEscape("feijão & arroz=1"), "feij%C3%A3o%20%26%20arroz%3D1");
}

struct FoldCase {
    std::string text;
    std::string folded;
};

class FoldTest : public testing::TestWithParam<FoldCase> {};

TEST_P(FoldTest, CaseAndAccentsDoNotMatter) { EXPECT_EQ(FoldForSearch(GetParam().text), GetParam().folded); }

INSTANTIATE_TEST_SUITE_P(Cases, FoldTest,
                         testing::Values(FoldCase{"FEIJÃO CARIOCA", "feijao carioca"}, FoldCase{"AÇÚCAR", "acucar"},
                                         FoldCase{"feijao", "feijao"}, FoldCase{"Straße", "strasse"},
                                         FoldCase{"Ñandú Ü", "nandu u"}, FoldCase{"12345", "12345"}));

TEST(Tokens, AreRandomHexOfTheirLength) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string token = RandomToken();
        ASSERT_EQ(token.size(), 64u);
        EXPECT_EQ(token.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(Tokens, SameTokenComparesWholeTokens) {
    EXPECT_TRUE(SameToken("ABCDEF", "ABCDEF"));
    EXPECT_FALSE(SameToken("ABCDEF", "ABCDEE"));
    EXPECT_FALSE(SameToken("ABCDEF", "ABCDE"));
    EXPECT_FALSE(SameToken("", "A"));
}

TEST(PasswordHash, MatchesOnlyItsPasswordAndHoldsNoneOfIt) {
    const HashCost cheap{1, 1024, 1};  // the product's cost is higher; only the check is tested here
    const std::string hash = HashPassword("senha-da-loja", cheap);
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u);
    EXPECT_EQ(hash.find("senha"), std::string::npos);
    EXPECT_TRUE(PasswordMatches("senha-da-loja", hash));
    EXPECT_FALSE(PasswordMatches("senha-da-loj", hash));
    EXPECT_FALSE(PasswordMatches("", hash));
    EXPECT_NE(HashPassword("senha-da-loja", cheap), hash);  // a salt of its own
    EXPECT_FALSE(PasswordMatches("x", "$argon2i$v=19$m=1024,t=1,p=1$AAAA$AAAA"));
    EXPECT_FALSE(PasswordMatches("x", "garbage"));
}

}  // namespace
}  // namespace prelume::server
