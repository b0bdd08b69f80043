/*
 * Holds the helpers the cloud protocol shares. It makes random identifiers and hex hashes through
 * libsodium, gives email canonical forms, and checks class names, keys, object ids and storage
 * names. It builds and reads file URLs, writes JSON strings, checks UTF-8, validates encoded
 * values, and applies changes, including list appends. isRecordText decides whether stored text is
 * one JSON object: a one-pass scan settles the plain cases, and it falls back to the checked
 * parser only when the scan is in doubt or refuses a text that starts with a byte-order mark.
 */
#include "Protocol.h"

#include <NS/EmailAddress.h>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Cloud::detail {

namespace {
    void initSodium()
    {
        // The static is initialised once, even across threads. sodium_init returns a negative
        // value only on failure, and every later call then throws again.
        static const bool ready = sodium_init() >= 0;
        if (!ready)
            throw std::runtime_error("libsodium cannot be initialised");
    }

    bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
}

std::string randomAlphanumeric(std::size_t length)
{
    initSodium();
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string text(length, ' ');
    // randombytes_uniform(62) picks evenly among the 62 letters and digits of the alphabet, with
    // no modulo bias.
    for (auto& c : text)
        c = alphabet[randombytes_uniform(62)];
    return text;
}

std::string randomHex(std::size_t bytes)
{
    initSodium();
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    // sodium_bin2hex writes a terminating NUL, so the buffer has one extra byte, which pop_back
    // drops. For example, 16 bytes give a 33-byte buffer and a 32-character result.
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
    hex.pop_back();
    // The random bytes are wiped once they have been turned into hex.
    sodium_memzero(raw.data(), raw.size());
    return hex;
}

std::string hashHex(std::span<const std::uint8_t> bytes)
{
    initSodium();
    unsigned char digest[crypto_generichash_BYTES];
    // This is an unkeyed hash of the default digest size, returned as twice that many hex
    // characters.
    crypto_generichash(digest, sizeof digest, bytes.data(), bytes.size(), nullptr, 0);
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

std::string hashHex(std::string_view bytes)
{
    return hashHex(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string canonical(std::string_view text) { return NS::canonicalEmailAddress(text); }

std::string lowerCasedCanonical(std::string_view text) { return NS::lowerCasedEmailAddress(text); }

std::string caseFoldedCanonical(std::string_view text) { return NS::caseFoldedEmailAddress(text); }

std::string earlierCanonical(std::string_view text)
{
    auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos)
        return {};
    auto end = text.find_last_not_of(" \t\r\n");
    std::string out(text.substr(begin, end - begin + 1));
    std::transform(
        out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

namespace {
    std::atomic<std::int64_t> clockOffset { 0 };
}

std::int64_t nowMilliseconds()
{
    using namespace std::chrono;
    // The test offset is added to every reading. It is atomic, so tests can change it while other
    // threads read the clock.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() + clockOffset.load();
}

void setClockOffsetForTesting(std::int64_t milliseconds) { clockOffset = milliseconds; }

std::int64_t clockOffsetForTesting() { return clockOffset.load(); }

bool isValidClassName(std::string_view name)
{
    // UserClass is accepted before the rules below are checked.
    if (name == UserClass)
        return true;
    // A class name has 1 to 64 characters, starts with a letter, and may contain only letters,
    // digits and underscores.
    if (name.empty() || name.size() > 64 || !std::isalpha(static_cast<unsigned char>(name[0])))
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return isAlnum(c) || c == '_'; });
}

bool isValidKey(std::string_view key)
{
    // A key has 1 to 128 bytes and must not start with "__". Control characters and DEL are
    // refused, while bytes of 0x80 and above are allowed.
    if (key.empty() || key.size() > 128 || key.starts_with("__"))
        return false;
    return std::none_of(
        key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

bool isValidObjectId(std::string_view id)
{
    // An object id has 1 to 32 letters or digits.
    return !id.empty() && id.size() <= 32 && std::all_of(id.begin(), id.end(), isAlnum);
}

bool isValidStorageName(std::string_view name)
{
    // A storage name has 24 letters or digits, then '-', then at most 64 characters drawn from
    // letters, digits, '.', '_' and '-'. This is the form storageNameFor produces.
    if (name.size() < 25 || name.size() > 24 + 1 + 64 || name[24] != '-')
        return false;
    if (!std::all_of(name.begin(), name.begin() + 24, isAlnum))
        return false;
    auto rest = name.substr(25);
    if (rest.find("..") != std::string_view::npos)
        return false;
    return std::all_of(rest.begin(), rest.end(), [](char c) { return isAlnum(c) || c == '.' || c == '_' || c == '-'; });
}

std::string storageNameFor(std::string_view visibleName)
{
    std::string cleaned;
    for (char c : visibleName) {
        // At most 64 characters are kept. Any character outside the allowed set becomes '_'.
        if (cleaned.size() >= 64)
            break;
        cleaned += (isAlnum(c) || c == '.' || c == '_' || c == '-') ? c : '_';
    }
    // Each ".." is rewritten until none is left, and the length stays the same. For example,
    // "a...b" becomes "a_..b" and then "a__.b".
    while (cleaned.find("..") != std::string::npos)
        cleaned.replace(cleaned.find(".."), 2, "_.");
    if (cleaned.empty())
        cleaned = "file";
    // The result always passes isValidStorageName: the cleaned part is 1 to 64 allowed characters
    // with no "..".
    return randomAlphanumeric(24) + "-" + cleaned;
}

std::string fileURLFor(std::string_view storageName)
{
    return std::string(FileURLScheme) + "://files/" + std::string(storageName);
}

std::optional<std::string> storageNameFromURL(std::string_view url)
{
    auto prefix = std::string(FileURLScheme) + "://files/";
    if (!url.starts_with(prefix))
        return std::nullopt;
    auto name = url.substr(prefix.size());
    // Only a valid storage name is returned, so a URL from fileURLFor with a valid name reads back
    // to that same name.
    if (!isValidStorageName(name))
        return std::nullopt;
    return std::string(name);
}

void appendJsonString(std::string& out, std::string_view text)
{
    out += '"';
    std::size_t plain = 0; // start of the run of characters copied as they are
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // Only the quote, the backslash and bytes below 0x20 are escaped. Everything else is
        // copied in runs, including UTF-8 bytes and DEL.
        if (c != '"' && c != '\\' && c >= 0x20)
            continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out.append(text.substr(plain));
    out += '"';
}

std::string jsonTextArray(const std::vector<std::string>& texts)
{
    // The size is reserved for the brackets plus two quotes and a comma per text. Escapes can push
    // the output past this estimate.
    std::size_t size = 2;
    for (auto& text : texts)
        size += text.size() + 3;
    std::string out;
    out.reserve(size);
    out += '[';
    for (auto& text : texts) {
        // After the first string, the output is longer than "[", because even an empty text adds
        // two quotes. That is what makes this check place commas correctly.
        if (out.size() > 1)
            out += ',';
        appendJsonString(out, text);
    }
    out += ']';
    return out;
}

namespace {
    bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    bool isDigit(char c) { return c >= '0' && c <= '9'; }
    bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    // The bytes a run of plain characters in a string stops at: its end, an escape, a control character, the
    // first byte of a longer UTF-8 sequence.
    constexpr auto StringStops = [] {
        // The table marks as stops the control bytes, every byte of 0x80 and above, the quote and
        // the backslash.
        std::array<bool, 256> stops {};
        for (std::size_t c = 0; c < 0x20; ++c)
            stops[c] = true;
        for (std::size_t c = 0x80; c < stops.size(); ++c)
            stops[c] = true;
        stops['"'] = stops['\\'] = true;
        return stops;
    }();

    // What the scan cannot settle by itself and leaves to the parser: an escaped surrogate (the parser reads
    // only whole pairs) and a number with an exponent or hundreds of digits (it must fit a finite double).
    struct Doubt {
        bool any { false };
    };

    std::uint32_t hexValue(const char* p)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = p[i];
            // Setting bit 0x20 lowercases 'A' to 'F'. Callers have already checked that the four
            // characters are hex digits.
            value = value * 16 + static_cast<std::uint32_t>(isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        return value;
    }

    // Moves `p` past the string that starts at it; false when it is not one.
    bool skipString(const char*& p, const char* end, Doubt& doubt)
    {
        // `p` starts on the opening quote. `start` is the first byte of the contents and is used
        // for the UTF-8 check.
        const char* start = ++p;
        bool ascii = true;
        while (p < end) {
            while (p < end && !StringStops[static_cast<unsigned char>(*p)])
                ++p;
            if (p == end)
                break;
            auto c = static_cast<unsigned char>(*p);
            if (c == '"') {
                // UTF-8 is validated once, at the closing quote, and only when a byte of 0x80 or
                // above was seen. An all-ASCII string skips the check.
                if (!ascii && !isValidUTF8(std::string_view(start, static_cast<std::size_t>(p - start))))
                    return false;
                ++p;
                return true;
            }
            // JSON strings may not hold raw control characters.
            if (c < 0x20)
                return false;
            if (c >= 0x80)
                ascii = false;
            if (c == '\\') {
                if (++p == end)
                    return false;
                if (*p == 'u') {
                    if (end - p < 5 || !isHexDigit(p[1]) || !isHexDigit(p[2]) || !isHexDigit(p[3]) || !isHexDigit(p[4]))
                        return false;
                    // A surrogate does not fail the scan: an escaped pair can be valid and a lone
                    // one cannot, so the parser decides.
                    if (auto code = hexValue(p + 1); code >= 0xD800 && code <= 0xDFFF)
                        doubt.any = true;
                    // Together with the ++p below, this moves past the last of the four hex
                    // digits.
                    p += 4;
                } else if (!std::strchr("\"\\/bfnrt", *p) || *p == '\0') {
                    return false;
                }
            }
            ++p;
        }
        // The input ended before the closing quote.
        return false;
    }

    // Moves `p` past the digits at it; false when there are none.
    bool skipDigits(const char*& p, const char* end)
    {
        const char* start = p;
        while (p < end && isDigit(*p))
            ++p;
        return p != start;
    }

    // Moves `p` past the number, string or literal that starts at it; false when it is none of them.
    bool skipScalar(const char*& p, const char* end, Doubt& doubt)
    {
        if (*p == '"')
            return skipString(p, end, doubt);
        for (std::string_view literal : { "true", "false", "null" })
            if (std::string_view(p, static_cast<std::size_t>(end - p)).starts_with(literal)) {
                p += literal.size();
                return true;
            }
        if (*p == '-')
            ++p;
        const char* digits = p;
        // A single leading 0 is taken on its own. In "01", the scan stops after the 0, and the
        // caller then refuses the '1'.
        if (p < end && *p == '0')
            ++p;
        else if (!skipDigits(p, end))
            return false;
        // More than 300 integer digits leaves the result to the parser.
        if (p - digits > 300)
            doubt.any = true;
        // A fraction needs at least one digit, so "1." is refused.
        if (p < end && *p == '.' && !skipDigits(++p, end))
            return false;
        if (p < end && (*p == 'e' || *p == 'E')) {
            // Every number with an exponent is left to the parser, whatever its digits.
            doubt.any = true;
            if (++p < end && (*p == '+' || *p == '-'))
                ++p;
            if (!skipDigits(p, end))
                return false;
        }
        return true;
    }
}

namespace {
    bool parsesAsObject(std::string_view text)
    {
        // parseChecked refuses deep nesting before parsing, so a discarded result covers both
        // too-deep and unparsable text.
        auto json = parseChecked(text);
        return !json.is_discarded() && json.is_object();
    }

    // True when the text is certainly what the parser reads as one object (nesting and strings as
    // isRecordText says); `doubt` is set when that depends on something only the parser decides.
    bool scansAsRecord(std::string_view text, Doubt& doubt)
    {
        const char* p = text.data();
        const char* end = p + text.size();
        // Records whether each open level is an object or an array, so a comma or closing bracket
        // can be matched to it.
        std::array<char, MaxJsonNesting> open {}; // '{' or '[' at each level
        int depth = 0;
        // What may come next: a value, a key (or the end of an object just opened), a value or the end of an array
        // just opened, a key after a comma, or a comma or the end of the container.
        enum class Next { Value, KeyOrEnd, ValueOrEnd, Key, CommaOrEnd } next = Next::Value;
        while (p < end && isSpace(*p))
            ++p;
        // The text must open with '{' after optional whitespace. Text starting with a byte-order
        // mark fails here.
        if (p == end || *p != '{')
            return false;
        for (;;) {
            while (p < end && isSpace(*p))
                ++p;
            // Once the outermost object has closed, only whitespace may follow. For example, "{}
            // x" is refused.
            if (next == Next::CommaOrEnd && depth == 0)
                return p == end;
            if (p == end)
                return false;
            switch (next) {
            case Next::KeyOrEnd:
                if (*p == '}') {
                    ++p;
                    --depth;
                    next = Next::CommaOrEnd;
                    break;
                }
                [[fallthrough]];
            case Next::Key:
                // A '}' is taken only straight after '{'. After a comma the state is Key, so a
                // trailing comma, as in {"a":1,}, is refused.
                if (*p != '"' || !skipString(p, end, doubt))
                    return false;
                while (p < end && isSpace(*p))
                    ++p;
                if (p == end || *p != ':')
                    return false;
                ++p;
                next = Next::Value;
                break;
            case Next::ValueOrEnd:
                if (*p == ']') {
                    ++p;
                    --depth;
                    next = Next::CommaOrEnd;
                    break;
                }
                [[fallthrough]];
            case Next::Value:
                if (*p == '{' || *p == '[') {
                    // Nesting stops at MaxJsonNesting open containers, the same limit parseChecked
                    // applies.
                    if (depth == MaxJsonNesting)
                        return false;
                    open[static_cast<std::size_t>(depth++)] = *p;
                    next = *p++ == '{' ? Next::KeyOrEnd : Next::ValueOrEnd;
                    break;
                }
                if (!skipScalar(p, end, doubt))
                    return false;
                next = Next::CommaOrEnd;
                break;
            case Next::CommaOrEnd: {
                // depth is at least 1 here, because CommaOrEnd at depth 0 has already returned.
                bool inObject = open[static_cast<std::size_t>(depth - 1)] == '{';
                if (*p == ',') {
                    ++p;
                    next = inObject ? Next::Key : Next::Value;
                } else if (*p == (inObject ? '}' : ']')) {
                    ++p;
                    --depth;
                } else {
                    return false;
                }
                break;
            }
            }
        }
    }
}

bool isRecordText(std::string_view text)
{
    // The parser decides: the scan settles the plain cases in one pass, and hands the parser a text it cannot
    // settle, or one it refuses only for a byte-order mark that the parser skips.
    Doubt doubt;
    if (scansAsRecord(text, doubt))
        return !doubt.any || parsesAsObject(text);
    // Any other text the scan refuses is refused without parsing.
    return text.starts_with("\xEF\xBB\xBF") && parsesAsObject(text);
}

Json parseChecked(std::string_view text)
{
    // The nesting depth is checked before parsing, so the parser never reads text nested deeper
    // than MaxJsonNesting. Such text yields a discarded value, just like a failed parse.
    if (nestsDeeperThan(text, MaxJsonNesting))
        return Json(Json::value_t::discarded);
    // With exceptions turned off, a failed parse returns a discarded value instead of throwing.
    return Json::parse(text.begin(), text.end(), nullptr, false);
}

Json parseOrThrow(std::string_view text)
{
    auto json = parseChecked(text);
    if (json.is_discarded())
        throw Json::parse_error::create(
            101, 0, "stored text nests too deeply or does not parse", static_cast<const Json*>(nullptr));
    return json;
}

std::optional<std::string> readSessionFile(const std::string& path)
{
    auto bytes = NS::Data::dataWithContentsOfFile(path);
    if (!bytes)
        return std::nullopt;
    auto text = bytes->stringView();
    // Anything other than exactly 64 hex digits counts as no session, the same as a missing file.
    if (text.size() != 64 || !std::all_of(text.begin(), text.end(), [](char c) { return isHexDigit(c); }))
        return std::nullopt;
    return std::string(text);
}

bool isValidUTF8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra;
        std::uint32_t code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // The continuation bytes must all lie within the text. For example, a two-byte lead as the
        // last byte leaves text.size() - i == 1, which is not more than 1, so it is refused.
        if (text.size() - i <= extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        static constexpr std::uint32_t smallest[] = { 0, 0x80, 0x800, 0x10000 };
        // This refuses overlong forms, values above 0x10FFFF and surrogates. For example, C0 80
        // decodes to 0, which is below 0x80, so it is refused.
        if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

bool isValidEncodedValue(const Json& value, int depth)
{
    // Values nested deeper than 16 levels are refused.
    if (depth > 16)
        return false;
    switch (value.type()) {
    case Json::value_t::string:
    case Json::value_t::boolean:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return true;
    case Json::value_t::number_float:
        // NaN and infinite doubles are refused.
        return std::isfinite(value.get<double>());
    case Json::value_t::array:
        return std::all_of(
            value.begin(), value.end(), [depth](const Json& v) { return isValidEncodedValue(v, depth + 1); });
    case Json::value_t::object: {
        // An object is accepted only in a tagged form with a string "__type": Date, Number, File
        // or Pointer. Plain objects and unknown tags are refused.
        auto type = value.find("__type");
        if (type == value.end() || !type->is_string())
            return false;
        if (*type == "Date")
            return value.size() == 2 && value.contains("ms") && value["ms"].is_number_integer();
        if (*type == "Number")
            return value.size() == 2 && value.contains("value") && value["value"].is_string();
        // The size of a File object is not checked, so it may carry further members. Its name must
        // be empty or a valid storage name.
        if (*type == "File")
            return value.contains("name") && value["name"].is_string()
                && (value["name"].get_ref<const std::string&>().empty()
                    || isValidStorageName(value["name"].get_ref<const std::string&>()))
                && (!value.contains("visible") || value["visible"].is_string());
        if (*type == "Pointer")
            return value.size() == 3 && value.contains("className") && value["className"].is_string()
                && isValidClassName(value["className"].get_ref<const std::string&>()) && value.contains("objectId")
                && value["objectId"].is_string() && isValidObjectId(value["objectId"].get_ref<const std::string&>());
        return false;
    }
    // null, and any other type not listed above, is refused.
    default:
        return false;
    }
}

bool isListAppend(const Json& change)
{
    // An append is an object with exactly one member, AppendMarker, whose value is an array.
    if (!change.is_object() || change.size() != 1)
        return false;
    auto elements = change.find(AppendMarker);
    return elements != change.end() && elements->is_array();
}

bool isValidChange(const Json& change)
{
    // For an append, the array of elements is validated as a single value, so the elements are
    // checked one level deeper.
    return isListAppend(change) ? isValidEncodedValue(change.find(AppendMarker).value()) : isValidEncodedValue(change);
}

void applyChange(Json& data, const std::string& key, const Json& change)
{
    if (!isListAppend(change)) {
        // A change that is not an append replaces the stored value whole.
        data[key] = change;
        return;
    }
    const auto& elements = change.find(AppendMarker).value();
    // data[key] adds a null member when the key is missing, so appending to a missing key, or to
    // one that is not a list, sets it to just the new elements.
    auto& list = data[key];
    if (!list.is_array()) {
        list = elements;
        return;
    }
    // The elements are added to the end of the existing list. For example, [1] with an append of
    // [2,3] becomes [1,2,3].
    for (auto& element : elements)
        list.push_back(element);
}

} // namespace Cloud::detail
