// The price query's streamed reading of a page body, held to the reading of
// the whole body (ReadFieldsInPlace of ResponseText) for every way the body
// can be cut into the pieces the transport hands over.
#include "lookup/page_body_reader.h"
#include "lookup/page_reader.h"
#include "lookup/query_failure.h"
#include "lookup/response_text.h"
#include "tests/support/compression.h"
#include "tests/support/sample_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace prelume;
using namespace std::string_literals;

// The query's labels, and the empty label (whose value is the first line).
constexpr std::string_view kLabels[] = {"Descricao:", "Label1:", "Preco1:", "Label2:", "Preco2:", ""};

// The values, or nothing for a body that fails.
using Reading = std::optional<std::vector<std::string>>;

HttpResponse Head(std::string contentType, std::string contentEncoding = {}) {
    HttpResponse head;
    head.status = 200;
    if (!contentType.empty()) head.headers.emplace_back("Content-Type", std::move(contentType));
    if (!contentEncoding.empty()) head.headers.emplace_back("Content-Encoding", std::move(contentEncoding));
    return head;
}

// The reading of the whole body, as the query read every page before.
Reading Whole(HttpResponse response) {
    try {
        std::string page = ResponseText(std::move(response));
        return ReadFieldsInPlace(page, kLabels);
    } catch (const QueryFailure&) {
        return std::nullopt;
    }
}

// The body through PageBodyReader, cut before each offset of `cuts` (in
// order; an offset may repeat, for an empty piece).
Reading Streamed(const HttpResponse& head, std::string_view body, const std::vector<std::size_t>& cuts,
                 ScanLevel level) {
    PageBodyReader reader(kLabels, level);
    EXPECT_TRUE(reader.TakesBody(head));
    try {
        std::size_t from = 0;
        for (const std::size_t cut : cuts) {
            reader.Piece(body.substr(from, cut - from));
            from = cut;
        }
        reader.Piece(body.substr(from));
        return reader.Fields(head);
    } catch (const QueryFailure&) {
        return std::nullopt;
    }
}

std::string Show(const Reading& reading) { return reading ? testing::PrintToString(*reading) : std::string("failure"); }

#define FOR_EACH_SCAN_LEVEL(level)                                   \
    for (const ScanLevel level : prelume::ScanLevelsOfThisMachine()) \
        if (SCOPED_TRACE(prelume::ScanLevelName(level)); false) {    \
        } else

struct BodyCase {
    std::string name;
    std::string body;
    bool valid;  // whether the whole reading succeeds (so that the table means what it says)
};

void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name << ": " << testing::PrintToString(c.body); }

class EverySplit : public testing::TestWithParam<BodyCase> {};

// Every cut into two and three pieces, and into pieces of every size.
TEST_P(EverySplit, ReadsAsTheWholeBody) {
    const HttpResponse head = Head("text/html; charset=utf-8");
    const std::string& body = GetParam().body;
    HttpResponse whole = head;
    whole.body = body;
    const Reading expected = Whole(whole);
    ASSERT_EQ(expected.has_value(), GetParam().valid) << Show(expected);
    FOR_EACH_SCAN_LEVEL(level) {
        for (std::size_t i = 0; i <= body.size(); ++i) {
            for (std::size_t j = i; j <= body.size(); ++j) {
                ASSERT_EQ(Streamed(head, body, {i, j}, level), expected) << "cut at " << i << " and " << j;
            }
        }
        for (std::size_t size = 1; size <= body.size(); ++size) {
            std::vector<std::size_t> cuts;
            for (std::size_t cut = size; cut < body.size(); cut += size) cuts.push_back(cut);
            ASSERT_EQ(Streamed(head, body, cuts, level), expected) << "pieces of " << size;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EverySplit,
    testing::Values(
        BodyCase{"Fields", "<b>Descricao:</b> Pão\r\n<b>Preco1:</b> 1,5\r\nLabel1: x", true},
        BodyCase{"TagAcrossLines", "Descricao: a<br\r\n>Preco1: 5\r\nPreco1: 6", true},
        BodyCase{"Bom", "\xEF\xBB\xBFPreco1: 1\nDescricao: x", true},
        BodyCase{"BomOnlyOnce", "\xEF\xBB\xBF\xEF\xBB\xBFPreco1: 1", true},  // the second is text
        BodyCase{"BomAlone", "\xEF\xBB\xBF", true}, BodyCase{"Empty", "", true},
        BodyCase{"BomCutShort", "\xEF\xBB", false}, BodyCase{"BomLeadAlone", "\xEF", false},
        BodyCase{"BomLikeStart", "\xEF\xBB\xBEPreco1: 1", true}, BodyCase{"NotABom", "\xEF\xBC\x80Preco1: 1", true},
        BodyCase{"FourByteSequences", "Descricao: \xF0\x9F\x98\x80<i>\xF0\x9F\x8D\x9A</i>\nPreco1: 2", true},
        BodyCase{"FourByteCutShort", "Preco1: 2\nDescricao: \xF0\x9F\x98", false},
        BodyCase{"InvalidInsideATag", "Preco1: 1<a title=\"\xC3\">x</a>", false},
        BodyCase{"InvalidAfterTheFields", "Descricao: a\nPreco1: 1\nLabel1: b\nLabel2: c\nPreco2: 2\n\x80", false},
        BodyCase{"Surrogate", "Preco1: 1 \xED\xA0\x80", false}, BodyCase{"Overlong", "<\xC0\xAF>Preco1: 1", false},
        BodyCase{"AboveUnicode", "Preco1: 1 \xF4\x90\x80\x80", false}, BodyCase{"ByteFF", "\xFF", false},
        BodyCase{"LeadThenAscii", "Preco1: 1\xC3x", false},
        BodyCase{"BlanksAround", " \t\r\n <p> \r\n Preco1:  7 \r\n\r\n \0 "s, true},
        BodyCase{"FieldInTheFirstLine", "  Preco1: 3 Preco1: \r\r\nDescricao:\nDescricao: b", true},
        BodyCase{"NoLineBreak", "<td>Descricao: a</td><td>Preco1: 5</td>", true},
        BodyCase{"UnclosedTag", "Descricao: 2 < 3\r\nPreco1: 5", true}),
    [](const auto& info) { return info.param.name; });

// Many generated bodies, valid and not, cut at random, some longer than the
// pieces the reader works in and with lines longer than them.
TEST(PageBodyReader, GeneratedBodiesCutAnywhere) {
    const std::string parts[] = {"<",
                                 ">",
                                 "\r",
                                 "\n",
                                 " ",
                                 "\t",
                                 "\0"s,
                                 "a",
                                 "xy",
                                 "\xC3\xA3",
                                 "\xE2\x82\xAC",
                                 "\xF0\x9F\x98\x80",
                                 ":",
                                 "Preco1:",
                                 "Label1:",
                                 "Descricao:",
                                 "<br>",
                                 "\xEF\xBB\xBF",
                                 "\xC3",
                                 "\x80",
                                 "\xED\xA0\x80",
                                 "\xF4\x90\x80\x80"};
    const HttpResponse head = Head("");
    std::mt19937 random(20261217);
    int valid = 0;
    for (int round = 0; round < 4000; ++round) {
        // Invalid bytes now and then, so that most bodies get read whole.
        const double invalid = round % 3 == 0 ? 0.02 : 0;
        std::discrete_distribution<std::size_t> pick(
            {2, 2, 1, 1, 2, 1, 0.3, 12, 6, 2, 1, 1, 1, 1, 1, 1, 1, 0.3, invalid, invalid, invalid, invalid});
        const std::size_t most = round % 100 == 0 ? 40000 : 300;
        const std::size_t count = std::uniform_int_distribution<std::size_t>(0, most)(random);
        std::string body = round % 5 == 0 ? "\xEF\xBB\xBF" : "";
        for (std::size_t i = 0; i < count; ++i) body += parts[pick(random)];

        HttpResponse whole = head;
        whole.body = body;
        const Reading expected = Whole(whole);
        valid += expected.has_value();
        std::vector<std::size_t> cuts;
        const std::size_t pieces = std::uniform_int_distribution<std::size_t>(0, 12)(random);
        for (std::size_t k = 0; k < pieces; ++k)
            cuts.push_back(std::uniform_int_distribution<std::size_t>(0, body.size())(random));
        std::sort(cuts.begin(), cuts.end());
        FOR_EACH_SCAN_LEVEL(level) {
            ASSERT_EQ(Streamed(head, body, cuts, level), expected)
                << "body: " << testing::PrintToString(body) << "\ncuts: " << testing::PrintToString(cuts);
        }
    }
    EXPECT_GT(valid, 2000);
}

// A field line far longer than a piece (and than the size past which the
// text gets room for the whole announced page), and lines dropped behind
// it; with the page's length announced, announced wrongly, or not at all.
TEST(PageBodyReader, LongLines) {
    const std::string longText(3'000'000, 'a');
    const std::string body = "<p>" + std::string(50000, ' ') + "Label1: x\n" + std::string(70000, '-') +
                             "\r\nDescricao: " + longText + "<br>\r\n" + std::string(30000, '\n') + "Preco1: 1" +
                             std::string(20000, ' ');
    for (const std::string& length : {""s, std::to_string(body.size()), "1"s, std::to_string(4 * body.size())}) {
        HttpResponse head = Head("text/html");
        if (!length.empty()) head.headers.emplace_back("Content-Length", length);
        for (const std::size_t size : {std::size_t{1000}, std::size_t{16 * 1024}, std::size_t{256 * 1024}}) {
            std::vector<std::size_t> cuts;
            for (std::size_t cut = size; cut < body.size(); cut += size) cuts.push_back(cut);
            const Reading read = Streamed(head, body, cuts, BestScanLevel());
            ASSERT_TRUE(read) << "pieces of " << size << ", length " << length;
            EXPECT_EQ((*read)[0], longText);
            EXPECT_EQ((*read)[1], "x");
            EXPECT_EQ((*read)[2], "1");
            EXPECT_EQ((*read)[5], "Label1: x");
        }
    }
}

struct HeadCase {
    std::string name;
    std::string contentType;
    std::string contentEncoding;
    bool streamed;
};

class Heads : public testing::TestWithParam<HeadCase> {};

// Only a body that ResponseText would only check as UTF-8 is streamed; any
// other is kept whole by the exchange and read as before.
TEST_P(Heads, StreamOnlyPlainUtf8) {
    const HttpResponse head = Head(GetParam().contentType, GetParam().contentEncoding);
    PageBodyReader reader(kLabels);
    EXPECT_EQ(reader.TakesBody(head), GetParam().streamed);
    if (GetParam().streamed) return;
    HttpResponse response = head;
    response.body = test::kSamplePage;
    if (GetParam().contentEncoding == "gzip") response.body = test::GzipCompress(response.body);
    if (GetParam().contentEncoding == "deflate") response.body = test::ZlibCompress(response.body);
    const Reading expected = Whole(response);
    ASSERT_TRUE(expected);
    EXPECT_EQ(reader.Fields(response), *expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Heads,
                         testing::Values(HeadCase{"NoContentType", "", "", true},
                                         HeadCase{"NoCharset", "text/html", "", true},
                                         HeadCase{"Utf8", "text/html; charset=UTF-8", "", true},
                                         HeadCase{"Utf8Quoted", "text/html; charset=\"utf-8\"", "", true},
                                         HeadCase{"EmptyCharset", "text/html; charset=", "", true},
                                         HeadCase{"UnknownCodingLeftAlone", "text/html", "GZIP", true},
                                         HeadCase{"Gzip", "text/html; charset=utf-8", "gzip", false},
                                         HeadCase{"Deflate", "text/html", "deflate", false},
                                         HeadCase{"Latin1", "text/html; charset=iso-8859-1", "", false},
                                         HeadCase{"Windows1252", "text/html; charset=windows-1252", "", false},
                                         HeadCase{"Utf8WithoutDash", "text/html; charset=utf8", "", false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
