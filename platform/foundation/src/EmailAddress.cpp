#include "NS/EmailAddress.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace NS {

std::string canonicalEmailAddress(std::string_view address)
{
    auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(address.data(), static_cast<int32_t>(address.size())));
    icu::UnicodeString kept;
    for (int32_t i = 0; i < text.length();) {
        UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        if (u_charType(c) != U_FORMAT_CHAR)
            kept.append(c);
    }
    kept.foldCase(U_FOLD_CASE_DEFAULT);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString normal;
    if (U_SUCCESS(status))
        normal = nfc->normalize(kept, status);
    if (U_FAILURE(status))
        normal = kept;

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
    std::string out;
    normal.tempSubStringBetween(begin, end).toUTF8String(out);
    return out;
}

} // namespace NS
