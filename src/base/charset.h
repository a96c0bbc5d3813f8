#pragma once
// Text of a body received with a Content-Type: the bytes decoded to UTF-8 by the character set
// the type names, a byte-order mark overriding it, UTF-8 when neither says otherwise.
#include <string>
#include <string_view>

namespace lirvane {

// The charset parameter of a Content-Type value ("text/plain; charset=\"ISO-8859-1\"" gives
// "iso-8859-1"): lower-cased, quotes removed; empty when there is none.
std::string content_type_charset(std::string_view content_type);

// `bytes` as valid UTF-8. A byte-order mark for UTF-8, UTF-16LE or UTF-16BE decides the
// encoding and is dropped; otherwise the charset of `content_type` does (labels read as the web
// reads them: ISO-8859-1 and US-ASCII as windows-1252, bare UTF-16 as little-endian), and
// UTF-8 when there is none or it is unknown here. Malformed sequences become U+FFFD.
std::string decode_body_text(std::string_view bytes, std::string_view content_type);

}  // namespace lirvane
