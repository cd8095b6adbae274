#include "server/pricing/gtin.h"

#include "common/ascii.h"

namespace prelume::server {

bool HasGtinCheckDigit(std::string_view code) {
    if (code.size() < 2) return false;
    int sum = 0;
    // Weights 3 and 1 alternate from the digit next to the check digit leftwards.
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (!IsDigit(code[i])) return false;
        if (i + 1 == code.size()) break;
        const std::size_t fromRight = code.size() - 1 - i;  // 1 for the digit next to the check digit
        sum += (code[i] - '0') * (fromRight % 2 == 1 ? 3 : 1);
    }
    return code.back() - '0' == (10 - sum % 10) % 10;
}

std::optional<std::string> OtherGtinSpelling(std::string_view code) {
    if (!HasGtinCheckDigit(code)) return std::nullopt;
    if (code.size() == 12) return "0" + std::string(code);
    if (code.size() == 13 && code.front() == '0') return std::string(code.substr(1));
    return std::nullopt;
}

}  // namespace prelume::server
