#pragma once

#include <string>
#include <string_view>

namespace NS {

// The form in which an e-mail address is compared: format characters (zero-width spaces and joiners,
// direction marks, byte-order marks) dropped, case-folded, normalised to NFC and trimmed of Unicode white space
// at both ends (no-break spaces and line breaks too). Two spellings a teacher would take for the same address
// ("Änn@…" and "änn@…", a decomposed "é", a trailing no-break space) come out equal. Malformed UTF-8 is read
// with replacement characters.
std::string canonicalEmailAddress(std::string_view address);

} // namespace NS
