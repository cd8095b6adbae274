#include "lookup/response_text.h"

#include "lookup/charset.h"
#include "lookup/content_coding.h"

namespace prelume {

std::string ResponseText(HttpResponse response) {
    std::string body = DecodeContent(std::move(response.body), response.Header("Content-Encoding").value_or(""));
    const std::optional<std::string> contentType = response.Header("Content-Type");
    return DecodeCharset(std::move(body), contentType ? CharsetName(*contentType) : std::nullopt);
}

}  // namespace prelume
