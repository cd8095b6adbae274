/*
 * Packs a product into bytes and unpacks it again. Writers append to the caller's vector, while a
 * small cursor reads in place and steps past each field. The fields carry no tags, so writing and
 * reading must go through them in the same order, and a change to one side needs the same change
 * to the other.
 */
#include "server/catalogue/product_record.h"

#include <cstdint>
#include <optional>

namespace prelume::server {

namespace {

// Seven bits go in each byte, with the top bit set on every byte but the last: 300 becomes 0xAC
// 0x02.
void PutNumber(std::vector<char>& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

void PutText(std::vector<char>& out, std::string_view text) {
    PutNumber(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

// A price is 0 when absent, else its zigzag form (sign in the low bit) plus one.
void PutPrice(std::vector<char>& out, std::optional<std::int64_t> cents) {
    if (!cents) return PutNumber(out, 0);
    const auto value = static_cast<std::uint64_t>(*cents);
    // The one added leaves 0 free for an absent price: 0 is stored as 1, -1 as 2 and 250 as 501.
    PutNumber(out, ((value << 1) ^ static_cast<std::uint64_t>(*cents >> 63)) + 1);
}

// Knows no end of its input, so it must start at the first byte of a complete record or text.
class RecordReader {
public:
    explicit RecordReader(const char* at) : at_(at) {}
    std::uint64_t Number() {
        std::uint64_t value = 0;
        for (int shift = 0;; shift += 7) {
            const auto byte = static_cast<unsigned char>(*at_++);
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if (byte < 0x80) return value;
        }
    }
    std::string_view Text() {
        const std::size_t size = Number();
        const std::string_view text(at_, size);
        at_ += size;
        return text;
    }
    std::optional<std::int64_t> Price() {
        const std::uint64_t stored = Number();
        if (stored == 0) return std::nullopt;
        const std::uint64_t zigzag = stored - 1;
        // The second term is all ones for an odd zigzag and zero for an even one: stored 2 gives 1
        // and so -1, stored 501 gives 500 and so 250.
        return static_cast<std::int64_t>((zigzag >> 1) ^ (~(zigzag & 1) + 1));
    }

private:
    const char* at_;
};

}  // namespace

void AppendProductRecord(std::vector<char>& out, const Product& p) {
    PutText(out, p.barcode);
    PutText(out, p.description);
    PutText(out, p.label1);
    PutPrice(out, p.price1Cents);
    PutText(out, p.label2);
    PutPrice(out, p.price2Cents);
    // The net quantity and the promotion: absent as 0, as prices are.
    PutPrice(out, p.netQuantity ? std::optional(p.netQuantity->milli) : std::nullopt);
    if (p.netQuantity) PutNumber(out, static_cast<std::uint64_t>(p.netQuantity->unit));
    PutPrice(out, p.promotion ? std::optional(p.promotion->priceCents) : std::nullopt);
    if (p.promotion) {
        PutPrice(out, p.promotion->start);
        PutPrice(out, p.promotion->end);
    }
    PutText(out, p.store);  // one byte for the chain's row
}

Product ReadProductRecord(const char* record) {
    RecordReader in(record);
    Product p;
    p.barcode = in.Text();
    p.description = in.Text();
    p.label1 = in.Text();
    p.price1Cents = in.Price().value_or(0);
    p.label2 = in.Text();
    p.price2Cents = in.Price();
    if (const auto milli = in.Price()) p.netQuantity = NetQuantity{*milli, static_cast<NetUnit>(in.Number())};
    if (const auto cents = in.Price()) {
        const std::int64_t start = in.Price().value_or(0);
        // The start is read in a statement of its own, since each read moves the cursor and the
        // end lies behind it.
        p.promotion = Promotion{*cents, start, in.Price().value_or(0)};
    }
    p.store = in.Text();
    return p;
}

// The view points into the record, so it holds only while those bytes stay where they are.
std::string_view RecordBarcode(const char* record) { return RecordReader(record).Text(); }

void AppendRecordText(std::vector<char>& out, std::string_view text) { PutText(out, text); }

std::string_view ReadRecordText(const char*& at) {
    RecordReader in(at);
    const std::string_view text = in.Text();
    at = text.data() + text.size();
    return text;
}

}  // namespace prelume::server
