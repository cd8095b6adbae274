#include "server/product_table.h"

#include <bit>
#include <functional>
#include <limits>
#include <stdexcept>

namespace prelume::server {

namespace {

// A record is the product's fields in order, each a variable-length number
// (7 bits a byte, the low ones first) or a text as its length and bytes.
// The barcode comes first, so that the index reads it in place. A price is 0
// when absent, else its zigzag form (sign in the low bit) plus one.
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

void PutPrice(std::vector<char>& out, std::optional<std::int64_t> cents) {
    if (!cents) return PutNumber(out, 0);
    const auto value = static_cast<std::uint64_t>(*cents);
    PutNumber(out, ((value << 1) ^ static_cast<std::uint64_t>(*cents >> 63)) + 1);
}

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
        return static_cast<std::int64_t>((zigzag >> 1) ^ (~(zigzag & 1) + 1));
    }

private:
    const char* at_;
};

void Encode(std::vector<char>& out, const Product& p) {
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

Product Decode(const char* record) {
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
        p.promotion = Promotion{*cents, start, in.Price().value_or(0)};
    }
    p.store = in.Text();
    return p;
}

std::size_t Hash(std::string_view barcode) { return std::hash<std::string_view>{}(barcode); }

}  // namespace

void ProductTable::Reserve(std::size_t products, std::size_t recordBytes) {
    offsets_.reserve(products);
    records_.reserve(recordBytes);
}

void ProductTable::Add(const Product& product) {
    if (!offsets_.empty() && BarcodeAt(offsets_.back()) == product.barcode) {
        records_.resize(offsets_.back());
        offsets_.pop_back();
    }
    offsets_.push_back(records_.size());
    Encode(records_, product);
}

std::string_view ProductTable::BarcodeAt(std::uint64_t offset) const { return RecordReader(&records_[offset]).Text(); }

void ProductTable::Finish() {
    if (records_.size() >= std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("more than 4 GiB of product texts");
    }
    // A copy to give back what doubling left unused; none when reserved about right.
    if (records_.capacity() > records_.size() + records_.size() / 8) records_.shrink_to_fit();
    // Between a third and two thirds full: a lookup probes one or two slots.
    slots_.assign(std::bit_ceil(offsets_.size() + offsets_.size() / 2 + 2), 0);
    const std::size_t mask = slots_.size() - 1;
    for (const std::uint64_t offset : offsets_) {
        std::size_t slot = Hash(BarcodeAt(offset)) & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = static_cast<std::uint32_t>(offset + 1);
    }
    size_ = offsets_.size();
    offsets_ = {};  // the index holds them now
}

std::optional<Product> ProductTable::Find(std::string_view barcode) const {
    if (slots_.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = Hash(barcode) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const std::uint64_t offset = slots_[slot] - 1;
        if (BarcodeAt(offset) == barcode) return Decode(&records_[offset]);
    }
    return std::nullopt;
}

std::size_t ProductTable::Bytes() const {
    return records_.capacity() + offsets_.capacity() * sizeof(std::uint64_t) +
           slots_.capacity() * sizeof(std::uint32_t);
}

}  // namespace prelume::server
