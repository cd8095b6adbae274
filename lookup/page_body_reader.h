// The price query's reading of the final response's body: a plain UTF-8
// body is read as it arrives, each piece checked, its tags removed and its
// lines looked up while it is in the cache (PageStreamReader), so that the
// body is never held whole; any other
// body (compressed, or in another character set) is kept whole and read as
// ResponseText and ReadFieldsInPlace read it.
#pragma once

#include "lookup/http_exchange.h"
#include "lookup/page_reader.h"
#include "lookup/utf8_check.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace prelume {

class PageBodyReader : public BodyConsumer {
public:
    // `labels` must outlive the reader.
    explicit PageBodyReader(std::span<const std::string_view> labels, ScanLevel level = BestScanLevel());

    // Takes the body when IsPlainUtf8(head).
    bool TakesBody(const HttpResponse& head) override;

    // Throws QueryFailure as soon as the body is not valid UTF-8.
    void Piece(std::string_view bytes) override;

    // The labels' values, exactly ReadFieldsInPlace(ResponseText(response)):
    // from the pieces when this reader took the body, from response.body
    // otherwise. Throws QueryFailure as ResponseText does.
    std::vector<std::string> Fields(HttpResponse response);

private:
    std::span<const std::string_view> labels_;
    ScanLevel level_;
    bool streamed_ = false;
    Utf8PieceCheck utf8_;
    // The first bytes of the body, held until they show whether it begins
    // with a byte-order mark (which is no part of the text).
    std::string head_;
    bool headDone_ = false;
    PageStreamReader page_;
};

}  // namespace prelume
