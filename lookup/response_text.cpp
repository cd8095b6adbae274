/*
 * Turns a reply's body into UTF-8 text in two steps, content coding first and character set
 * second, since the charset describes the uncompressed bytes. IsPlainUtf8 reads the same two
 * headers through the same helpers, keeping both answers consistent.
 */
#include "lookup/response_text.h"

#include "lookup/charset.h"
#include "lookup/content_coding.h"

namespace prelume {

namespace {

std::string ContentCoding(const HttpResponse& head) { return head.Header("Content-Encoding").value_or(""); }

std::optional<std::string> Charset(const HttpResponse& head) {
    const std::optional<std::string> contentType = head.Header("Content-Type");
    return contentType ? CharsetName(*contentType) : std::nullopt;
}

}  // namespace

std::string ResponseText(HttpResponse response) {
    const std::string coding = ContentCoding(response);
    return DecodeCharset(DecodeContent(std::move(response.body), coding), Charset(response));
}

bool IsPlainUtf8(const HttpResponse& head) {
    return !IsUndoneCoding(ContentCoding(head)) && IsStrictUtf8Name(Charset(head));
}

}  // namespace prelume
