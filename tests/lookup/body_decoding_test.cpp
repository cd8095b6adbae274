// Reply bodies in other character sets and content codings, read through
// the whole query against a loopback server.
#include "lookup/price_query.h"
#include "tests/support/compression.h"
#include "tests/support/http_test_server.h"
#include "tests/support/recording_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using namespace prelume;
using namespace prelume::test;
using namespace std::string_literals;

// The display for a page "Descricao: <description>" with "Preco1: 1".
std::string Shows(const std::string& description) { return description + "\r\n\r\n: R$ 1\r\n: R$ "; }
// The whole display when the body cannot be decoded. No field text is mixed in, even when a
// readable price comes before the damaged byte, as in the Utf8Truncated case.
const std::string kError = "Erro ao consultar!";

// One reply and the display it must lead to. The name becomes part of the test's name, so it must
// be unique and hold just letters, digits and underscores.
struct BodyCase {
    std::string name;
    std::string contentType;  // empty: no Content-Type header
    std::string body;
    std::string display;
};

class Charsets : public testing::TestWithParam<BodyCase> {};

TEST_P(Charsets, DecodeTheBody) {
    HttpTestServer server;
    // The body goes out as raw bytes. Nothing on the server's side converts it to the character
    // set that the content type names.
    server.Enqueue(Page(GetParam().body, GetParam().contentType));
    RecordingWindow window(HttpTestServer::Address(), server.PortText(), "1");
    ConsultarPreco(window);
    EXPECT_EQ(window.display, GetParam().display);
}

// Splits each unit by arithmetic, low byte first, so the result does not depend on the byte order
// of the machine running the test. U+00E3 becomes E3 00, and a leading U+FEFF becomes the mark FF
// FE.
std::string Utf16Le(std::u16string_view text) {
    std::string out;
    for (const char16_t unit : text) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
    return out;
}

// The same units with the high byte first: U+00E3 becomes 00 E3, and a leading U+FEFF becomes the
// mark FE FF.
std::string Utf16Be(std::u16string_view text) {
    std::string out;
    for (const char16_t unit : text) {
        out += static_cast<char>(unit >> 8);
        out += static_cast<char>(unit & 0xFF);
    }
    return out;
}

// Four bytes for each character, lowest first. U+FEFF becomes FF FE 00 00, whose first two bytes
// equal the UTF-16 little-endian mark.
std::string Utf32Le(std::u32string_view text) {
    std::string out;
    for (const char32_t unit : text) {
        for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((unit >> shift) & 0xFF);
    }
    return out;
}

// The byte E3 is "ã" in ISO-8859-1. In UTF-8 it opens a three-byte sequence, and the "o" after it
// is no continuation byte, so this page can be read only when its character set is named.
const std::string kLatin1Page = "Descricao: P\xE3o de queijo\nPreco1: 1";
const std::string kUtf8Page = "Descricao: Pão de queijo\nPreco1: 1";
const std::string kPao = "Pão de queijo";

// Without a usable charset name the body is read as strict UTF-8: kUtf8Page is shown and
// kLatin1Page gives the error. Two literals need care when edited. In Utf8BomOnlyOnce the text is
// split after \xBF because the "D" that follows is a hex digit and would join the escape. In
// Utf16LoneSurrogate the s suffix keeps the leading zero byte, at which a plain literal would end.
// An empty body is no decoding failure, even under a named set: it leads to the not-found text.
INSTANTIATE_TEST_SUITE_P(
    Cases, Charsets,
    testing::Values(
        BodyCase{"Latin1Named", "text/html; charset=ISO-8859-1", kLatin1Page, Shows(kPao)},
        BodyCase{"Latin1Unnamed", "text/html", kLatin1Page, kError},
        BodyCase{"Latin1NoContentType", "", kLatin1Page, kError},
        BodyCase{"Utf8Quoted", "text/html; charset=\"UTF-8\"", kUtf8Page, Shows(kPao)},
        BodyCase{"Utf8Apostrophes", "text/html;charset='utf-8'", kUtf8Page, Shows(kPao)},
        BodyCase{"Utf8Unnamed", "text/html", kUtf8Page, Shows(kPao)},
        BodyCase{"EmptyName", "text/html; charset=", kUtf8Page, Shows(kPao)},
        BodyCase{"NameCaseAndBlanks", "text/html ;  CharSet = iso-8859-1 ", kLatin1Page, Shows(kPao)},
        BodyCase{"TwoEqualsIsNoName", "text/html; charset=iso-8859-1=x", kLatin1Page, kError},
        BodyCase{"FirstCharsetPieceCounts", "text/html; charsetx; charset=iso-8859-1", kLatin1Page, kError},
        BodyCase{"UnknownName", "text/html; charset=x-no-such-set", kUtf8Page, kError},
        BodyCase{"Utf8Bom", "text/html", "\xEF\xBB\xBF" + kUtf8Page, Shows(kPao)},
        // Only one BOM is skipped: the second is text, and its line no field line.
        BodyCase{"Utf8BomOnlyOnce", "text/html",
                 "\xEF\xBB\xBF\xEF\xBB\xBF"
                 "Descricao: x\nPreco1: 1",
                 Shows("")},
        BodyCase{"Utf8NameNoDashKnown", "text/html; charset=UTF8", kUtf8Page, Shows(kPao)},
        BodyCase{"Utf8NameNoDash", "text/html; charset=utf8", "Descricao: \xC0\xAF\nPreco1: 1", kError},
        BodyCase{"Utf8Surrogate", "text/html", "Descricao: \xED\xA0\x80\nPreco1: 1", kError},
        BodyCase{"Utf8AboveUnicode", "text/html", "Descricao: \xF4\x90\x80\x80\nPreco1: 1", kError},
        BodyCase{"Utf8Truncated", "text/html", "Preco1: 1\nDescricao: \xC3", kError},
        BodyCase{"Utf16WithBomLe", "text/html; charset=utf-16", Utf16Le(u"\uFEFFDescricao: P\u00E3o\nPreco1: 1"),
                 Shows("Pão")},
        BodyCase{"Utf16WithBomBe", "text/html; charset=UTF-16", Utf16Be(u"\uFEFFDescricao: P\u00E3o\nPreco1: 1"),
                 Shows("Pão")},
        // The converters that read the byte order from the BOM take that one
        // BOM; a U+FEFF after it is text.
        BodyCase{"Utf16SecondBomIsTextLe", "text/html; charset=utf-16", Utf16Le(u"\uFEFF\uFEFFDescricao: x\nPreco1: 1"),
                 Shows("")},
        BodyCase{"Utf16SecondBomIsTextBe", "text/html; charset=utf-16", Utf16Be(u"\uFEFF\uFEFFDescricao: x\nPreco1: 1"),
                 Shows("")},
        BodyCase{"Utf32WithBom", "text/html; charset=utf-32", Utf32Le(U"\uFEFFDescricao: x\nPreco1: 1"), Shows("x")},
        BodyCase{"Utf32SecondBomIsText", "text/html; charset=utf-32", Utf32Le(U"\uFEFF\uFEFFDescricao: x\nPreco1: 1"),
                 Shows("")},
        BodyCase{"Utf16LeSecondBomIsText", "text/html; charset=utf-16le",
                 Utf16Le(u"\uFEFF\uFEFFDescricao: x\nPreco1: 1"), Shows("")},
        BodyCase{"Utf16LeBomSkipped", "text/html; charset=utf-16le", Utf16Le(u"\uFEFFDescricao: x\nPreco1: 1"),
                 Shows("x")},
        BodyCase{"Utf16OddLength", "text/html; charset=utf-16le", Utf16Le(u"Preco1: 1") + "x", kError},
        BodyCase{"Utf16LoneSurrogate", "text/html; charset=utf-16le", Utf16Le(u"Preco1: 1\n") + "\x00\xD8"s, kError},
        BodyCase{"Cp1252", "text/html; charset=cp1252", "Descricao: 5\x80 P\xE3o\nPreco1: 1", Shows("5€ Pão")},
        BodyCase{"Windows1252", "text/html; charset=Windows-1252", "Descricao: \x93x\x94\nPreco1: 1", Shows("“x”")},
        BodyCase{"Cp1200IsLittleEndian", "text/html; charset=CP1200", Utf16Le(u"Descricao: x\nPreco1: 1"), Shows("x")},
        BodyCase{"Cp65001IsStrictUtf8", "text/html; charset=cp65001", "Descricao: \xC0\xAF\nPreco1: 1", kError},
        BodyCase{"ShiftJisInvalid", "text/html; charset=Shift_JIS", "Preco1: 1\nDescricao: \x81", kError},
        BodyCase{"EmptyBodyNamed", "text/html; charset=utf-16", "", "O produto 1 não foi encontrado!"}),
    [](const auto& info) { return info.param.name; });

// A complete reply instead of a bare body, because these cases vary the headers, the compression
// and the chunked framing.
struct CodingCase {
    std::string name;
    HttpReply reply;
    std::string display;
};

class ContentCodings : public testing::TestWithParam<CodingCase> {};

TEST_P(ContentCodings, AreUndone) {
    HttpTestServer server;
    server.Enqueue(GetParam().reply);
    RecordingWindow window(HttpTestServer::Address(), server.PortText(), "1");
    ConsultarPreco(window);
    EXPECT_EQ(window.display, GetParam().display);
    // The request never offers a coding, yet gzip and deflate bodies are still undone. Decoding
    // must therefore depend on the reply's header alone.
    EXPECT_FALSE(server.Requests().at(0).HasHeader("Accept-Encoding"));
}

// Labels the bytes as they are and compresses nothing, so a case can give a body that does not
// match its label.
HttpReply WithCoding(std::string body, std::string coding) {
    HttpReply reply = Page(std::move(body));
    reply.With("Content-Encoding", std::move(coding));
    return reply;
}

// The tags stand between the line start, the labels and the values, so the expected display
// appears only if the tags are removed after decoding.
const std::string kPage = "<b>Descricao:</b> " + kPao + "\r\n<b>Preco1:</b> 1\r\n";

// `body` as one chunk, with `trailer` (one field line) after the last chunk.
HttpReply ChunkedWithTrailer(const std::string& body, const std::string& trailer) {
    // Chunk sizes are written in hexadecimal without a prefix: the 52 bytes of kPage are announced
    // as 34.
    char size[16];
    std::snprintf(size, sizeof size, "%zx", body.size());
    return Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n" + body +
                   "\r\n0\r\n" + trailer + "\r\n\r\n",
               ReplyEnding::KeepAlive);
}

// A body far larger than its compressed form, to show nothing is cut.
std::string LargePage() { return std::string(3'000'000, ' ') + kPage; }

// The "deflate" coding means a zlib stream, so bare deflate data fails. DamagedGzip keeps 20
// bytes, and the stream stops before its end. A body left compressed cannot pass as text either,
// since gzip's second byte, 8B, cannot start a UTF-8 character. GzipLatin1 works only if the
// coding is undone before the character set is applied. In CharsetInTheTrailerIgnored the page is
// UTF-8, so obeying the trailer would turn "ã" into the two characters "Ã£" and change the
// display.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContentCodings,
    testing::Values(CodingCase{"Gzip", Gzipped(Page(kPage)), Shows(kPao)},
                    CodingCase{"Deflate", Deflated(Page(kPage)), Shows(kPao)},
                    CodingCase{"GzipLarge", Gzipped(Page(LargePage())), Shows(kPao)},
                    CodingCase{"GzipLatin1", Gzipped(Page(kLatin1Page, "text/html; charset=iso-8859-1")), Shows(kPao)},
                    CodingCase{"RawDeflateIsNotZlib", WithCoding(RawDeflateCompress(kPage), "deflate"), kError},
                    CodingCase{"DamagedGzip", WithCoding(GzipCompress(kPage).substr(0, 20), "gzip"), kError},
                    CodingCase{"GarbageGzip", WithCoding("not compressed at all", "gzip"), kError},
                    CodingCase{"CodingNameIsExact", WithCoding(GzipCompress(kPage), "GZIP"), kError},
                    CodingCase{"OtherCodingLeftAlone", WithCoding(kPage, "identity"), Shows(kPao)},
                    // Fields of the trailer do not describe the body.
                    CodingCase{"CodingInTheTrailerIgnored", ChunkedWithTrailer(kPage, "Content-Encoding: gzip"),
                               Shows(kPao)},
                    CodingCase{"CharsetInTheTrailerIgnored",
                               ChunkedWithTrailer(kPage, "Content-Type: text/html; charset=iso-8859-1"), Shows(kPao)}),
    [](const auto& info) { return info.param.name; });

}  // namespace
