/*
 * Decides from the characters alone whether a text reads as a decimal number above zero; nothing
 * is converted to a numeric type, so no length or exponent can overflow. One index moves over
 * sign, digits, separator and exponent, and has to land exactly on the end of the text.
 */
#include "lookup/positive_number.h"

#include "common/ascii.h"

#include <clocale>

namespace prelume {

bool IsPositiveNumber(std::string_view value, std::string_view decimalSeparator) {
    std::size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';

    std::size_t digits = 0;
    bool nonZero = false;
    auto readDigits = [&] {
        while (i < value.size() && IsDigit(value[i])) {
            nonZero = nonZero || value[i] != '0';
            ++digits;
            ++i;
        }
    };
    // The count runs on across both calls: with "." as separator, ".5" and "5." pass, while "."
    // alone leaves zero digits and fails.
    readDigits();
    if (!decimalSeparator.empty() && value.substr(i).starts_with(decimalSeparator)) {
        i += decimalSeparator.size();
        readDigits();
    }
    if (digits == 0) return false;

    if (i < value.size() && (value[i] == 'e' || value[i] == 'E')) {
        ++i;
        if (i < value.size() && (value[i] == '+' || value[i] == '-')) ++i;
        const std::size_t exponentStart = i;
        while (i < value.size() && IsDigit(value[i])) ++i;
        if (i == exponentStart) return false;
    }
    if (i != value.size()) return false;
    // A power of ten never changes the sign, nor turns a non-zero into zero.
    return nonZero && !negative;
}

std::string LocaleDecimalSeparator() {
    const std::lconv* conventions = std::localeconv();
    if (conventions == nullptr || conventions->decimal_point == nullptr || *conventions->decimal_point == '\0') {
        return ".";
    }
    // Returned as a copy, because later setlocale or localeconv calls may overwrite the C
    // library's buffer.
    return conventions->decimal_point;
}

}  // namespace prelume
