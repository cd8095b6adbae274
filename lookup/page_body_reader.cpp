#include "lookup/page_body_reader.h"

#include "common/decimal.h"
#include "lookup/response_text.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace prelume {

PageBodyReader::PageBodyReader(std::span<const std::string_view> labels, ScanLevel level)
    : labels_(labels), level_(level), page_(labels, level) {}

bool PageBodyReader::TakesBody(const HttpResponse& head) {
    streamed_ = IsPlainUtf8(head);
    if (const std::optional<std::string> length = head.Header("Content-Length")) {
        const std::optional<std::uint64_t> size = ParseDigits<std::uint64_t>(*length);
        if (size && *size <= SIZE_MAX) page_.ExpectSize(static_cast<std::size_t>(*size));
    }
    return streamed_;
}

void PageBodyReader::Piece(std::string_view bytes) {
    utf8_.Check(bytes);
    if (!headDone_) {
        const std::size_t take = std::min(kUtf8Bom.size() - head_.size(), bytes.size());
        head_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (head_.size() < kUtf8Bom.size() && kUtf8Bom.starts_with(head_)) return;  // too early to tell
        headDone_ = true;
        if (head_ != kUtf8Bom) page_.Add(head_);
    }
    page_.Add(bytes);
}

std::vector<std::string> PageBodyReader::Fields(HttpResponse response) {
    if (!streamed_) {
        std::string page = ResponseText(std::move(response));
        return ReadFieldsInPlace(page, labels_, level_);
    }
    // A body that ends within a byte-order mark ends within a sequence too,
    // so the bytes still held are never text.
    utf8_.Finish();
    return page_.Finish();
}

}  // namespace prelume
