// Byte-level text helpers shared by the terminal's lookup and the price
// server. Everything here works on bytes and knows only ASCII, so it gives
// the same result on UTF-8 as a character-by-character rule would.
#pragma once

#include <string>
#include <string_view>

namespace prelume {

// A byte of 0x00..0x20 inclusive: space, TAB, CR, LF, NUL and the other C0
// controls. Nothing above 0x20 counts (not even U+00A0 or U+FEFF).
constexpr bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// `text` without blanks at its start and end.
constexpr std::string_view Trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// `text` without spaces and TABs at its start and end: the rule for a cell of
// a catalogue's rows, which keeps any other control character to be reported.
constexpr std::string_view TrimSpacesAndTabs(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return text.substr(begin, end - begin);
}

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal when compared with ASCII letters folded to lower case; other bytes
// compare exactly.
constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

// Appends `byte` as two upper-case hexadecimal digits.
inline void AppendHexByte(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

inline std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

}  // namespace prelume
