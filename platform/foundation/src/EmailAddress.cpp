/*
 * Normalises and checks email addresses with ICU. clean drops invisible format characters except
 * the two joiners, applies NFC and trims both ends. lowerCasedEmailAddress lowers that result, and
 * canonicalEmailAddress then swaps the domain for its IDNA ASCII form from domainInASCII.
 * isValidMailbox splits at the last '@' and checks each side. MailboxRule::New is the stricter
 * rule: it caps the local part at 64 bytes and sends every domain through IDNA.
 * caseFoldedEmailAddress builds its key on a separate path that shares only nfc and trimmed.
 */
#include "NS/EmailAddress.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace NS {

// Returns nullopt in four cases: the converter could not be opened, ICU reports any error (a
// result too long for the 256-byte buffer included), or the ASCII name is empty or longer than 253
// bytes.
std::optional<std::string> domainInASCII(std::string_view domain)
{
    // One converter for the program (ICU's is safe to share between threads).
    static UIDNA* idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto* made = uidna_openUTS46(
            UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_USE_STD3_RULES, &status);
        // A failed open leaves the static null, so every later call returns nullopt without trying
        // again.
        return U_SUCCESS(status) ? made : nullptr;
    }();
    if (!idna)
        return std::nullopt;
    char out[256];
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    auto length = uidna_nameToASCII_UTF8(
        idna, domain.data(), static_cast<int32_t>(domain.size()), out, sizeof out, &info, &status);
    if (U_FAILURE(status) || info.errors != 0 || length <= 0 || length > 253)
        return std::nullopt;
    return std::string(out, static_cast<std::size_t>(length));
}

namespace {

    // Zero-width non-joiner and joiner: the only format characters clean keeps.
    bool isJoiner(UChar32 c) { return c == 0x200C || c == 0x200D; }

    icu::UnicodeString nfc(const icu::UnicodeString& text)
    {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
        icu::UnicodeString normal;
        if (U_SUCCESS(status))
            normal = normalizer->normalize(text, status);
        // If the normaliser cannot be had or fails, the text comes back unnormalised rather than
        // empty.
        return U_SUCCESS(status) ? normal : text;
    }

    bool isTrimmed(UChar32 c) { return u_isUWhiteSpace(c) || u_charType(c) == U_FORMAT_CHAR; }

    // The text without the characters `cut` picks at either end.
    icu::UnicodeString trimmed(const icu::UnicodeString& text, bool (*cut)(UChar32))
    {
        // Steps by code point, so a surrogate pair is kept or cut whole; if every character is
        // cut, begin meets end and the result is empty.
        int32_t begin = 0;
        int32_t end = text.length();
        while (begin < end && cut(text.char32At(begin)))
            begin = text.moveIndex32(begin, 1);
        while (end > begin) {
            int32_t before = text.moveIndex32(end, -1);
            if (!cut(text.char32At(before)))
                break;
            end = before;
        }
        return icu::UnicodeString(text, begin, end - begin);
    }

    icu::UnicodeString clean(std::string_view address)
    {
        auto text
            = icu::UnicodeString::fromUTF8(icu::StringPiece(address.data(), static_cast<int32_t>(address.size())));
        icu::UnicodeString kept;
        for (int32_t i = 0; i < text.length();) {
            UChar32 c = text.char32At(i);
            i += U16_LENGTH(c);
            if (u_charType(c) != U_FORMAT_CHAR || isJoiner(c))
                kept.append(c);
        }
        return trimmed(nfc(kept), isTrimmed);
    }

    std::string utf8(const icu::UnicodeString& text)
    {
        std::string out;
        text.toUTF8String(out);
        return out;
    }

    bool isAsciiAtom(unsigned char c)
    {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return true;
        // The c != 0 test is needed because strchr also finds the string's terminating NUL, which
        // would let a NUL byte pass as an atom character.
        return c != 0 && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr;
    }

    // A character outside ASCII that may stand in an internationalised local part.
    bool isWordCharacter(UChar32 c)
    {
        switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_SPACE_SEPARATOR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return false;
        default:
            // Beyond the refused categories, U+FFFD and any other Unicode white space are refused
            // too.
            return c != 0xFFFD && !u_isUWhiteSpace(c);
        }
    }

    // A character outside ASCII that may stand in a domain's label (IDNA takes letters, marks and digits).
    bool isLabelCharacter(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK)) != 0; }

    // Length is counted in UTF-8 bytes, and the 64-byte cap holds only under MailboxRule::New.
    // Under either rule dots may not start, end or repeat, so "a..b" fails.
    bool isValidLocalPart(std::string_view local, MailboxRule rule)
    {
        if (local.empty() || (local.size() > 64 && rule == MailboxRule::New) || local.front() == '.'
            || local.back() == '.' || local.find("..") != std::string_view::npos)
            return false;
        auto length = static_cast<int32_t>(local.size());
        for (int32_t i = 0; i < length;) {
            UChar32 c;
            U8_NEXT(local.data(), i, length, c);
            // U8_NEXT yields a negative code point for malformed UTF-8, which rejects the whole
            // part.
            if (c < 0)
                return false;
            // ASCII must be an atom character or a dot, and anything else must pass
            // isWordCharacter, so '@' or a space here fails.
            if (c < 0x80 ? !(c == '.' || isAsciiAtom(static_cast<unsigned char>(c))) : !isWordCharacter(c))
                return false;
        }
        return true;
    }

    bool isValidDomain(std::string_view domain, MailboxRule rule)
    {
        if (domain.empty() || domain.front() == '.' || domain.back() == '.')
            return false;
        // Under MailboxRule::Written an all-ASCII domain gets only this syntax check and no IDNA.
        // So "a_b.example" passes here but fails under New, where '_' is neither alphanumeric nor
        // '-'.
        if (rule == MailboxRule::Written
            && std::ranges::all_of(domain, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            return domain.find("..") == std::string_view::npos && std::ranges::all_of(domain, [](char c) {
                return c == '.' || isAsciiAtom(static_cast<unsigned char>(c));
            });
        auto length = static_cast<int32_t>(domain.size());
        for (int32_t i = 0; i < length;) {
            UChar32 c;
            U8_NEXT(domain.data(), i, length, c);
            // ASCII may only be letters, digits, '-' and '.'; other characters must be letters,
            // marks or decimal digits.
            if (c < 0 || (c < 0x80 && !(std::isalnum(c) || c == '-' || c == '.'))
                || (c >= 0x80 && !isLabelCharacter(c)))
                return false;
        }
        // The name must also pass the UTS 46 conversion with its bidi and joiner checks, and its
        // ASCII form must not end in a dot.
        auto ascii = domainInASCII(domain);
        return ascii && ascii->back() != '.';
    }

}

std::string cleanEmailAddress(std::string_view address) { return utf8(clean(address)); }

// The root locale applies no language's special casing. NFC runs again because lowering can leave
// text unnormalised.
std::string lowerCasedEmailAddress(std::string_view address)
{
    auto text = clean(address);
    text.toLower(icu::Locale::getRoot());
    return utf8(nfc(text));
}

std::string canonicalEmailAddress(std::string_view address)
{
    auto key = lowerCasedEmailAddress(address);
    auto at = key.rfind('@');
    if (at == std::string::npos)
        return key;
    // The domain as mail reaches it (IDNA maps it to lower case); one that IDNA refuses (no mailbox of ours) stays
    // as it is.
    if (auto ascii = domainInASCII(std::string_view(key).substr(at + 1)))
        key.replace(at + 1, std::string::npos, *ascii);
    return key;
}

// Differs from clean in three ways: joiners are dropped too, case is folded rather than lowered,
// and only white space is trimmed. Keys from the two paths therefore need not match.
std::string caseFoldedEmailAddress(std::string_view address)
{
    // Exactly as earlier versions made it: every format character dropped, folded, NFC, then trimmed.
    auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(address.data(), static_cast<int32_t>(address.size())));
    icu::UnicodeString kept;
    for (int32_t i = 0; i < text.length();) {
        UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        if (u_charType(c) != U_FORMAT_CHAR)
            kept.append(c);
    }
    kept.foldCase(U_FOLD_CASE_DEFAULT);
    return utf8(trimmed(nfc(kept), [](UChar32 c) -> bool { return u_isUWhiteSpace(c); }));
}

bool isValidMailbox(std::string_view address, MailboxRule rule)
{
    // The 254-byte cap is on the whole UTF-8 address.
    if (address.empty() || address.size() > 254)
        return false;
    auto at = address.rfind('@');
    if (at == std::string_view::npos)
        return false;
    return isValidLocalPart(address.substr(0, at), rule) && isValidDomain(address.substr(at + 1), rule);
}

} // namespace NS
