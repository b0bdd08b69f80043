#include "NS/EmailAddress.h"

#include <unicode/bytestream.h>
#include <unicode/idna.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cctype>
#include <cstring>
#include <memory>

namespace NS {

namespace {

    bool isJoiner(UChar32 c) { return c == 0x200C || c == 0x200D; }

    icu::UnicodeString nfc(const icu::UnicodeString& text)
    {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
        icu::UnicodeString normal;
        if (U_SUCCESS(status))
            normal = normalizer->normalize(text, status);
        return U_SUCCESS(status) ? normal : text;
    }

    bool isTrimmed(UChar32 c) { return u_isUWhiteSpace(c) || u_charType(c) == U_FORMAT_CHAR; }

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
        auto normal = nfc(kept);
        int32_t begin = 0;
        int32_t end = normal.length();
        while (begin < end && isTrimmed(normal.char32At(begin)))
            begin = normal.moveIndex32(begin, 1);
        while (end > begin) {
            int32_t before = normal.moveIndex32(end, -1);
            if (!isTrimmed(normal.char32At(before)))
                break;
            end = before;
        }
        return icu::UnicodeString(normal, begin, end - begin);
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
            return c != 0xFFFD && !u_isUWhiteSpace(c);
        }
    }

    // A character outside ASCII that may stand in a domain's label (IDNA takes letters, marks and digits).
    bool isLabelCharacter(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK)) != 0; }

    bool isValidLocalPart(std::string_view local)
    {
        if (local.empty() || local.size() > 64 || local.front() == '.' || local.back() == '.'
            || local.find("..") != std::string_view::npos)
            return false;
        auto length = static_cast<int32_t>(local.size());
        for (int32_t i = 0; i < length;) {
            UChar32 c;
            U8_NEXT(local.data(), i, length, c);
            if (c < 0)
                return false;
            if (c < 0x80 ? !(c == '.' || isAsciiAtom(static_cast<unsigned char>(c))) : !isWordCharacter(c))
                return false;
        }
        return true;
    }

    bool isValidDomain(std::string_view domain)
    {
        if (domain.empty() || domain.front() == '.' || domain.back() == '.')
            return false;
        auto length = static_cast<int32_t>(domain.size());
        for (int32_t i = 0; i < length;) {
            UChar32 c;
            U8_NEXT(domain.data(), i, length, c);
            if (c < 0 || (c < 0x80 && !(std::isalnum(c) || c == '-' || c == '.'))
                || (c >= 0x80 && !isLabelCharacter(c)))
                return false;
        }
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::IDNA> idna(icu::IDNA::createUTS46Instance(UIDNA_USE_STD3_RULES | UIDNA_CHECK_BIDI
                | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
            status));
        if (U_FAILURE(status) || !idna)
            return false;
        std::string ascii;
        icu::StringByteSink<std::string> sink(&ascii);
        icu::IDNAInfo info;
        idna->nameToASCII_UTF8(icu::StringPiece(domain.data(), length), sink, info, status);
        return U_SUCCESS(status) && !info.hasErrors() && !ascii.empty() && ascii.size() <= 253 && ascii.back() != '.';
    }

}

std::string cleanEmailAddress(std::string_view address) { return utf8(clean(address)); }

std::string canonicalEmailAddress(std::string_view address)
{
    auto text = clean(address);
    text.toLower(icu::Locale::getRoot());
    return utf8(nfc(text));
}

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
    auto normal = nfc(kept);
    int32_t begin = 0;
    int32_t end = normal.length();
    while (begin < end && u_isUWhiteSpace(normal.char32At(begin)))
        begin = normal.moveIndex32(begin, 1);
    while (end > begin) {
        int32_t before = normal.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(normal.char32At(before)))
            break;
        end = before;
    }
    return utf8(icu::UnicodeString(normal, begin, end - begin));
}

bool isValidMailbox(std::string_view address)
{
    if (address.empty() || address.size() > 254)
        return false;
    auto at = address.rfind('@');
    if (at == std::string_view::npos)
        return false;
    return isValidLocalPart(address.substr(0, at)) && isValidDomain(address.substr(at + 1));
}

} // namespace NS
