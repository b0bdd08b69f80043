/*
 * Holds a URL as a lowercased scheme plus the text after the first colon, and builds paths and new
 * URLs from that text. URLWithString checks the scheme and refuses a few characters.
 * fileURLWithPath makes a path absolute and percent-encodes it. path() drops an authority
 * ("//host"), a query and a fragment, then percent-decodes what is left, and lastPathComponent and
 * pathExtension build on it. The appending methods edit the encoded text before any query or
 * fragment and put that tail back after the new part.
 */
#include "NS/URL.h"

#include <cctype>
#include <filesystem>

namespace NS {

namespace {
    // Letters may appear anywhere; digits, '+', '-' and '.' may appear only after the first
    // character, so "1http:x" is refused.
    bool isSchemeChar(char c, bool first)
    {
        if (std::isalpha(static_cast<unsigned char>(c)))
            return true;
        return !first && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
    }

    std::string percentDecode(std::string_view text)
    {
        std::string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            // A '%' is decoded only when two hex digits follow it; otherwise it is copied as is,
            // so "a%2" stays "a%2" while "%41" becomes "A".
            if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
                && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    }

    std::string percentEncodePath(std::string_view path)
    {
        static const char* hex = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : path) {
            // Letters, digits, '/', ':', '@' and the listed punctuation pass. Every other byte,
            // each byte of a multibyte UTF-8 character included, becomes %XX in upper-case hex, so
            // a space becomes "%20" and '%' becomes "%25".
            if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~' || c == '!' || c == '$'
                || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == ';'
                || c == '=' || c == ':' || c == '@') {
                out += static_cast<char>(c);
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    }
}

URL::URL(std::string scheme, std::string rest)
    : m_scheme(std::move(scheme))
    , m_rest(std::move(rest))
{
}

URL URL::fileURLWithPath(const std::string& path)
{
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/')
        absolute = (std::filesystem::current_path() / path).string();
    return URL("file", "//" + percentEncodePath(absolute));
}

std::optional<URL> URL::URLWithString(std::string_view text)
{
    auto colon = text.find(':');
    // No colon at all, or a colon first (an empty scheme), is refused.
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        if (!isSchemeChar(text[i], i == 0))
            return std::nullopt;
    }
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' || c == '{'
            || c == '|' || c == '}')
            return std::nullopt;
    }
    std::string scheme(text.substr(0, colon));
    for (auto& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return URL(std::move(scheme), std::string(text.substr(colon + 1)));
}

std::string URL::path() const
{
    std::string_view rest = m_rest;
    // With an authority, the path starts at the first '/' after the host, and "//host" alone has
    // an empty path. Without one, the whole rest is the path: "//h/a%20b?q" gives "/a b".
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto slash = rest.find('/');
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    // The query and fragment are cut off before decoding, so an encoded "%3F" stays part of the
    // path.
    auto end = rest.find_first_of("?#");
    if (end != std::string_view::npos)
        rest = rest.substr(0, end);
    return percentDecode(rest);
}

// The scheme comes back lowercased, so text parsed from "HTTP:x" gives "http:x".
std::string URL::absoluteString() const { return m_scheme + ":" + m_rest; }

std::string URL::lastPathComponent() const
{
    auto p = path();
    // Trailing slashes are dropped except a lone one: "/a/b//" gives "b", "/" gives "", and a path
    // with no slash is returned whole.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string URL::pathExtension() const
{
    auto last = lastPathComponent();
    auto dot = last.rfind('.');
    // No dot, or a dot only at the start (".profile"), gives no extension; "a.tar.gz" gives "gz".
    return dot == std::string::npos || dot == 0 ? std::string() : last.substr(dot + 1);
}

namespace {
    // Splits "//host/path?query#fragment" into the part up to the path's end and the rest.
    std::pair<std::string, std::string> splitAtQuery(const std::string& rest)
    {
        auto end = rest.find_first_of("?#");
        if (end == std::string::npos)
            return { rest, {} };
        return { rest.substr(0, end), rest.substr(end) };
    }
}

URL URL::URLByAppendingPathComponent(std::string_view component) const
{
    // "//h/a?q" with "b c" gives "//h/a/b%20c?q". '/' in the component is not encoded, so "x/y"
    // adds two levels.
    auto [rest, query] = splitAtQuery(m_rest);
    if (rest.empty() || rest.back() != '/')
        rest += '/';
    rest += percentEncodePath(component);
    return URL(m_scheme, rest + query);
}

URL URL::URLByAppendingPathExtension(std::string_view extension) const
{
    auto [rest, query] = splitAtQuery(m_rest);
    // Trailing slashes go first, so "/a/" plus "txt" gives "/a.txt". A lone "/" is kept and gives
    // "/.txt".
    while (rest.size() > 1 && rest.back() == '/')
        rest.pop_back();
    rest += '.';
    rest += percentEncodePath(extension);
    return URL(m_scheme, rest + query);
}

URL URL::URLByDeletingLastPathComponent() const
{
    std::string rest = m_rest;
    // Trailing slashes go first, then everything after the last remaining slash, which is kept:
    // "//h/a/b/" gives "//h/a/". Text with no slash is kept whole.
    while (rest.size() > 1 && rest.back() == '/')
        rest.pop_back();
    auto slash = rest.rfind('/');
    if (slash != std::string::npos)
        rest.erase(slash + 1);
    return URL(m_scheme, rest);
}

} // namespace NS
