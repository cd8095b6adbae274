// The form in which catalogue texts (description and price captions) go onto
// a price page. The page has no escape: the terminal's reader decodes no
// character references, a '<' hides text up to the next '>', and a line
// break ends a field. So, applied to valid UTF-8 when a catalogue is loaded:
//   - control characters (C0, DEL, C1; CR, LF and TAB among them) become spaces;
//   - '<' becomes U+2039 '‹' and '>' becomes U+203A '›';
//   - a page label inside a text ('Preco1:', 'Descricao:', ...) gets a space
//     before its colon, since the reader cuts a field's own label out of its value;
//   - spaces at both ends are removed, as the reader would.
// The result reads back from a page exactly as stored, and the form is
// idempotent: a safe text stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace prelume::server {

// `text` must be valid UTF-8.
std::string SafeText(std::string_view text);

}  // namespace prelume::server
