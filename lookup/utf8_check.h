// The strict UTF-8 check of a page body (common/utf8.h's rule), for a body
// held whole and for one that arrives in pieces cut anywhere.
#pragma once

#include <cstddef>
#include <string_view>

namespace prelume {

// The byte-order mark a UTF-8 body may begin with; it is not part of the text.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Whether `text` is strict UTF-8, with runs of ASCII passed over eight bytes
// at a time: a page is mostly markup and unaccented text.
bool IsValidPageUtf8(std::string_view text);

// Throws the one failure of a body that is not valid UTF-8.
[[noreturn]] void FailInvalidUtf8();

// IsValidPageUtf8 over a body given a piece at a time: the body is valid
// exactly when no Check throws and Finish does not. A sequence cut by the end
// of a piece (at most 3 bytes of it) is carried into the next piece.
class Utf8PieceCheck {
public:
    // Throws QueryFailure (FailInvalidUtf8) as soon as the bytes so far
    // cannot begin valid UTF-8.
    void Check(std::string_view piece);

    // The body ended: throws QueryFailure if it ended inside a sequence.
    void Finish() const;

private:
    char carried_[4] = {};
    std::size_t carriedSize_ = 0;   // bytes of an unfinished sequence held from the last piece
    std::size_t sequenceSize_ = 0;  // how long that sequence is, by its first byte
};

}  // namespace prelume
