/*
 * Maps a character set name to the number of a Windows code page. A name is first reduced to a
 * compared form without case and separators; a known prefix followed by digits then gives its
 * number directly, and other names are searched for in a fixed table. Whether a byte-order mark
 * decides the byte order is asked separately, from the same compared form.
 */
#include "lookup/code_page_names.h"

#include "common/ascii.h"
#include "common/decimal.h"

#include <string>

namespace prelume {

namespace {

// Entries are matched byte for byte against the result of Compared, so one written as "iso-8859-1"
// would never be found.
struct NamedCodePage {
    std::string_view name;  // already in the compared form: lower case, no '-', '_', ' ', '.'
    unsigned codePage;
};

// The IANA charset registry's names and aliases of the character sets that
// Windows has a code page for, and the aliases browsers accept for them.
constexpr NamedCodePage kNames[] = {
    {"utf8", 65001},
    {"unicode11utf8", 65001},
    {"utf16", 1201},
    {"utf16le", 1200},
    {"utf16be", 1201},
    {"utf32", 12001},
    {"utf32le", 12000},
    {"utf32be", 12001},
    {"usascii", 20127},
    {"ascii", 20127},
    {"ansix341968", 20127},
    {"ansix341986", 20127},
    {"iso646us", 20127},
    {"isoir6", 20127},
    {"us", 20127},
    {"ibm367", 20127},
    {"csascii", 20127},
    {"iso88591", 28591},
    {"latin1", 28591},
    {"l1", 28591},
    {"isoir100", 28591},
    {"ibm819", 28591},
    {"cp819", 28591},
    {"csisolatin1", 28591},
    {"iso88592", 28592},
    {"latin2", 28592},
    {"l2", 28592},
    {"isoir101", 28592},
    {"csisolatin2", 28592},
    {"iso88593", 28593},
    {"latin3", 28593},
    {"l3", 28593},
    {"isoir109", 28593},
    {"iso88594", 28594},
    {"latin4", 28594},
    {"l4", 28594},
    {"isoir110", 28594},
    {"iso88595", 28595},
    {"cyrillic", 28595},
    {"isoir144", 28595},
    {"iso88596", 28596},
    {"arabic", 28596},
    {"isoir127", 28596},
    {"iso88597", 28597},
    {"greek", 28597},
    {"greek8", 28597},
    {"isoir126", 28597},
    {"iso88598", 28598},
    {"hebrew", 28598},
    {"isoir138", 28598},
    {"iso88599", 28599},
    {"latin5", 28599},
    {"l5", 28599},
    {"isoir148", 28599},
    {"iso885913", 28603},
    {"iso885915", 28605},
    {"latin9", 28605},
    {"latin0", 28605},
    {"koi8r", 20866},
    {"cskoi8r", 20866},
    {"koi8u", 21866},
    {"shiftjis", 932},
    {"mskanji", 932},
    {"csshiftjis", 932},
    {"sjis", 932},
    {"windows31j", 932},
    {"eucjp", 51932},
    {"iso2022jp", 50220},
    {"gb2312", 936},
    {"gbk", 936},
    {"ms936", 936},
    {"csgb2312", 936},
    {"gb18030", 54936},
    {"big5", 950},
    {"csbig5", 950},
    {"euckr", 51949},
    {"cseuckr", 51949},
    {"ksc56011987", 949},
    {"ibm850", 850},
    {"850", 850},
    {"cspc850multilingual", 850},
    {"ibm437", 437},
    {"437", 437},
    {"cspc8codepage437", 437},
    {"ibm866", 866},
    {"866", 866},
    {"csibm866", 866},
    {"macintosh", 10000},
    {"mac", 10000},
    {"csmacintosh", 10000},
    {"tis620", 874},
    {"hzgb2312", 52936},
};

// "ISO_8859-1" and "iso 8859.1" both become "iso88591".
std::string Compared(std::string_view name) {
    std::string compared;
    for (const char c : name) {
        if (c == '-' || c == '_' || c == ' ' || c == '.') continue;
        compared += c;
    }
    return LowerAscii(compared);
}

std::optional<unsigned> NumberedCodePage(std::string_view digits) {
    // Five digits at most keep the number within 99999, so it fits an unsigned.
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    return ParseDigits<unsigned>(digits);
}

}  // namespace

std::optional<unsigned> CodePageOfCharset(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string compared = Compared(name);
    for (const std::string_view prefix : {std::string_view("cp"), std::string_view("windows")}) {
        // The rest must be digits and not empty: "Windows-1252" gives 1252 here, while
        // "windows-31j" fails the test and is found in the table as 932.
        if (compared.starts_with(prefix) && compared.size() > prefix.size() &&
            compared.find_first_not_of("0123456789", prefix.size()) == std::string::npos) {
            // Final even when it gives nothing: "cp123456" is not looked up in the table.
            return NumberedCodePage(std::string_view(compared).substr(prefix.size()));
        }
    }
    for (const NamedCodePage& known : kNames) {
        if (known.name == compared) return known.codePage;
    }
    return std::nullopt;
}

// The code page alone cannot tell this: "utf-16" and "utf-16be" both map to 1201, but only the
// first lets a mark change the order.
bool TakesByteOrderFromMark(std::string_view name) {
    const std::string compared = Compared(name);
    return compared == "utf16" || compared == "utf32";
}

}  // namespace prelume
