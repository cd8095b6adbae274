/*
 * Decodes a body in a named character set to UTF-8 through ICU. The name becomes an open
 * converter, by way of a Windows code page number when it is "cp" and digits. The body then goes
 * through UTF-16 into a growing UTF-8 string, or to DecodeUtf8 when the converter turns out to be
 * UTF-8. Failures leave as QueryFailure, with the converters closed by their owners.
 */
#include "lookup/charset_conversion.h"

#include "common/ascii.h"
#include "common/decimal.h"
#include "lookup/query_failure.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>

namespace prelume {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter Open(const std::string& name) {
    // ICU gets the name as a C string, which ends at the first NUL: "latin1", a NUL and more text
    // would open as latin1.
    if (name.find('\0') != std::string::npos) return nullptr;
    UErrorCode error = U_ZERO_ERROR;
    Converter converter(ucnv_open(name.c_str(), &error));
    if (U_FAILURE(error)) return nullptr;
    return converter;
}

// Windows code pages whose ICU converter is not "windows-<number>".
std::string_view IcuNameOfCodePage(unsigned long codePage) {
    switch (codePage) {
        case 1200: return "UTF-16LE";
        case 1201: return "UTF-16BE";
        case 12000: return "UTF-32LE";
        case 12001: return "UTF-32BE";
        case 65000: return "UTF-7";
        case 65001: return "UTF-8";
        case 20127: return "US-ASCII";
        case 20866: return "KOI8-R";
        case 21866: return "KOI8-U";
        case 10000: return "macintosh";
        case 54936: return "GB18030";
        case 50220: return "ISO-2022-JP";
        case 51932: return "EUC-JP";
        case 51949: return "EUC-KR";
        case 52936: return "HZ-GB-2312";
        case 28591: return "ISO-8859-1";
        case 28592: return "ISO-8859-2";
        case 28593: return "ISO-8859-3";
        case 28594: return "ISO-8859-4";
        case 28595: return "ISO-8859-5";
        case 28596: return "ISO-8859-6";
        case 28597: return "ISO-8859-7";
        case 28598: return "ISO-8859-8";
        case 28599: return "ISO-8859-9";
        case 28603: return "ISO-8859-13";
        case 28605: return "ISO-8859-15";
        default: return {};
    }
}

// "cp" and a number name a Windows code page, which ICU mostly knows as
// "windows-<number>" (its own "cp<number>" names are IBM code pages, and
// cp1200 there is big-endian where Windows means little-endian).
Converter OpenCodePage(std::string_view digits) {
    const std::optional<unsigned long> codePage = ParseDigits<unsigned long>(digits);
    if (digits.size() > 5 || !codePage) return nullptr;
    const std::string_view known = IcuNameOfCodePage(*codePage);
    // cp1200 opens "UTF-16LE" here; cp1252 has no entry and goes on to "windows-1252" below.
    if (!known.empty()) return Open(std::string(known));
    return Open("windows-" + std::to_string(*codePage));
}

bool IsCodePageName(std::string_view name) {
    return name.size() > 2 && EqualsIgnoringAsciiCase(name.substr(0, 2), "cp") &&
           name.find_first_not_of("0123456789", 2) == std::string_view::npos;
}

std::string Convert(UConverter* source, std::string_view body) {
    UErrorCode error = U_ZERO_ERROR;
    Converter utf8(ucnv_open("UTF-8", &error));
    if (U_FAILURE(error)) throw QueryFailure("no UTF-8 converter");
    // ICU's default callbacks substitute a replacement for bad input; the stop callbacks make it
    // an error, which the loop below reports.
    ucnv_setToUCallBack(source, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    ucnv_setFromUCallBack(utf8.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    if (U_FAILURE(error)) throw QueryFailure("cannot set converter callbacks");

    // Room for 1.5 times the body plus 16 bytes, 1516 for a body of 1000; text that needs more
    // doubles it, to 3032, and goes on.
    std::string out(body.size() + body.size() / 2 + 16, '\0');
    char* target = out.data();
    const char* next = body.data();
    UChar pivot[4096];
    // Both pointers must outlive each call: after an overflow the pivot may still hold UTF-16
    // units read from the body but not yet written.
    UChar* pivotSource = pivot;
    UChar* pivotTarget = pivot;
    bool reset = true;
    for (;;) {
        error = U_ZERO_ERROR;
        // Only the first call resets, since a later reset would drop the converters' state and
        // what the pivot holds. Flush is true because the whole body is at hand: a character cut
        // off at its end is an error.
        ucnv_convertEx(utf8.get(), source, &target, out.data() + out.size(), &next, body.data() + body.size(), pivot,
                       &pivotSource, &pivotTarget, pivot + std::size(pivot), reset, true, &error);
        reset = false;
        if (error == U_BUFFER_OVERFLOW_ERROR) {
            // Growing may move the buffer, so the write position is kept as an offset.
            const std::size_t used = static_cast<std::size_t>(target - out.data());
            out.resize(out.size() * 2);
            target = out.data() + used;
            continue;
        }
        if (U_FAILURE(error)) throw QueryFailure("body is not valid in its character set");
        break;
    }
    out.resize(static_cast<std::size_t>(target - out.data()));
    // U+FEFF at the start is the character set's byte-order mark, except
    // after the converters that read the byte order from the mark: they have
    // taken the one mark already, and a U+FEFF after it is text.
    const UConverterType type = ucnv_getType(source);
    // "UTF-16LE" has a converter type of its own, so for it FF FE 41 00 first becomes EF BB BF 41
    // and leaves as "A".
    const bool markTaken = type == UCNV_UTF16 || type == UCNV_UTF32;
    if (!markTaken && std::string_view(out).starts_with(kUtf8Bom)) out.erase(0, kUtf8Bom.size());
    return out;
}

}  // namespace

std::string DecodeNamedCharset(std::string body, const std::string& name) {
    Converter converter = IsCodePageName(name) ? OpenCodePage(std::string_view(name).substr(2)) : Open(name);
    if (!converter) throw QueryFailure("unknown character set");
    if (ucnv_getType(converter.get()) == UCNV_UTF8) return DecodeUtf8(std::move(body));
    // Comes after the name is checked, so an unknown name fails even with an empty body.
    if (body.empty()) return {};
    return Convert(converter.get(), body);
}

}  // namespace prelume
