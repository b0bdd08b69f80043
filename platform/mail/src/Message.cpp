#include "MF/Message.h"

#include <NS/UTF8.h>

#include <fmt/format.h>

#include <array>
#include <random>

namespace MF {

namespace {

    bool isForbiddenInAddress(unsigned char c)
    {
        if (c <= 0x20 || c >= 0x7f)
            return true;
        switch (c) {
        case ',':
        case ';':
        case '<':
        case '>':
        case '"':
        case '\\':
        case '(':
        case ')':
        case '[':
        case ']':
        case ':':
            return true;
        default:
            return false;
        }
    }

    std::string randomHex(std::size_t digits)
    {
        static thread_local std::random_device device;
        std::string out;
        out.reserve(digits);
        static constexpr char hex[] = "0123456789abcdef";
        while (out.size() < digits) {
            auto value = device();
            for (int i = 0; i < 8 && out.size() < digits; ++i, value >>= 4)
                out.push_back(hex[value & 15]);
        }
        return out;
    }

    bool isASCIIPrintable(std::string_view text)
    {
        for (unsigned char c : text)
            if (c < 0x20 || c >= 0x7f)
                return false;
        return true;
    }

    // A header value on one line: line breaks and other control characters become blanks.
    std::string oneLine(std::string_view text)
    {
        std::string out;
        out.reserve(text.size());
        for (unsigned char c : text)
            out.push_back(c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c));
        return out;
    }

    std::string base64(std::span<const std::uint8_t> bytes)
    {
        static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        out.reserve((bytes.size() + 2) / 3 * 4);
        std::size_t i = 0;
        for (; i + 2 < bytes.size(); i += 3) {
            std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
            out += table[(v >> 18) & 63];
            out += table[(v >> 12) & 63];
            out += table[(v >> 6) & 63];
            out += table[v & 63];
        }
        if (i + 1 == bytes.size()) {
            std::uint32_t v = bytes[i] << 16;
            out += table[(v >> 18) & 63];
            out += table[(v >> 12) & 63];
            out += "==";
        } else if (i + 2 == bytes.size()) {
            std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
            out += table[(v >> 18) & 63];
            out += table[(v >> 12) & 63];
            out += table[(v >> 6) & 63];
            out += '=';
        }
        return out;
    }

    std::span<const std::uint8_t> bytesOf(std::string_view text)
    {
        return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
    }

    // RFC 2047 encoded words for a header text outside printable ASCII, split so each word stays short and no
    // UTF-8 sequence is cut.
    std::string encodedHeaderText(std::string_view text)
    {
        auto line = oneLine(text);
        if (isASCIIPrintable(line))
            return line;
        std::string out;
        std::size_t start = 0;
        while (start < line.size()) {
            std::size_t end = std::min(line.size(), start + 45);
            if (end < line.size())
                end = std::max(start + 1, NS::utf8::codePointStart(line, end));
            if (!out.empty())
                out += "\r\n ";
            out += "=?UTF-8?B?" + base64(bytesOf(std::string_view(line).substr(start, end - start))) + "?=";
            start = end;
        }
        return out;
    }

    // A MIME type token "type/subtype" of the characters RFC 2045 allows; anything else is sent as octet-stream.
    std::string cleanMimeType(const std::string& type)
    {
        auto slash = type.find('/');
        bool ok = slash != std::string::npos && slash > 0 && slash + 1 < type.size()
            && type.find('/', slash + 1) == std::string::npos;
        for (unsigned char c : type)
            if (c <= 0x20 || c >= 0x7f
                || std::string_view("()<>@,;:\\\"[]?=").find(static_cast<char>(c)) != std::string_view::npos)
                ok = false;
        return ok ? type : "application/octet-stream";
    }

    // filename="…" for plain names, filename*=UTF-8''… (RFC 2231) for others.
    std::string fileNameParameter(const std::string& name)
    {
        auto clean = oneLine(name.empty() ? "attachment" : name);
        bool plain = isASCIIPrintable(clean) && clean.find_first_of("\"\\") == std::string::npos;
        if (plain)
            return "filename=\"" + clean + "\"";
        std::string encoded;
        for (unsigned char c : clean) {
            if (std::isalnum(c)
                || std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos)
                encoded.push_back(static_cast<char>(c));
            else
                encoded += fmt::format("%{:02X}", c);
        }
        return "filename*=UTF-8''" + encoded;
    }

} // namespace

bool isPlainAddress(std::string_view address)
{
    if (address.empty() || address.size() > 254)
        return false;
    for (unsigned char c : address)
        if (isForbiddenInAddress(c))
            return false;
    auto at = address.find('@');
    if (at == std::string_view::npos || at == 0 || address.find('@', at + 1) != std::string_view::npos)
        return false;
    auto domain = address.substr(at + 1);
    if (domain.empty() || domain.front() == '.' || domain.back() == '.' || domain.find("..") != std::string_view::npos)
        return false;
    auto local = address.substr(0, at);
    return local.front() != '.' && local.back() != '.' && local.find("..") == std::string_view::npos;
}

std::optional<std::vector<std::string>> parseRecipientList(std::string_view text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        auto part = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        while (!part.empty() && (part.front() == ' ' || part.front() == '\t'))
            part.remove_prefix(1);
        while (!part.empty() && (part.back() == ' ' || part.back() == '\t'))
            part.remove_suffix(1);
        if (!part.empty()) {
            if (!isPlainAddress(part))
                return std::nullopt;
            out.emplace_back(part);
        }
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

std::string formatDate(std::time_t date)
{
    std::tm local {};
    localtime_r(&date, &local);
    static constexpr std::array<const char*, 7> days { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static constexpr std::array<const char*, 12> months { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep",
        "Oct", "Nov", "Dec" };
    long offset = local.tm_gmtoff / 60;
    char sign = offset < 0 ? '-' : '+';
    offset = offset < 0 ? -offset : offset;
    return fmt::format("{}, {:02d} {} {} {:02d}:{:02d}:{:02d} {}{:02d}{:02d}", days[local.tm_wday], local.tm_mday,
        months[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, sign, offset / 60,
        offset % 60);
}

std::string newMessageId(std::string_view from)
{
    std::string domain = "keepsake.local";
    auto at = from.rfind('@');
    if (at != std::string_view::npos && isPlainAddress(from))
        domain = std::string(from.substr(at + 1));
    return "<" + randomHex(32) + "@" + domain + ">";
}

std::string base64Lines(std::span<const std::uint8_t> bytes)
{
    auto encoded = base64(bytes);
    std::string out;
    out.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
    for (std::size_t i = 0; i < encoded.size(); i += 76) {
        out.append(encoded, i, 76);
        out += "\r\n";
    }
    return out;
}

std::string formatMessage(const Message& message, std::time_t date, const std::string& messageId)
{
    std::string boundary = "=_keepsake_" + randomHex(24);
    std::string to;
    for (const auto& address : message.to) {
        if (!isPlainAddress(address))
            continue;
        if (!to.empty())
            to += ", ";
        to += address;
    }
    std::string out;
    out += "From: " + oneLine(message.from) + "\r\n";
    if (!to.empty())
        out += "To: " + to + "\r\n";
    out += "Subject: " + encodedHeaderText(message.subject) + "\r\n";
    out += "Date: " + formatDate(date) + "\r\n";
    out += "Message-ID: " + oneLine(messageId) + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
    out += "\r\n";
    out += "This is a message in MIME format.\r\n";
    out += "\r\n--" + boundary + "\r\n";
    out += std::string("Content-Type: ") + (message.bodyIsHTML ? "text/html" : "text/plain") + "; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    out += base64Lines(bytesOf(message.body));
    for (const auto& attachment : message.attachments) {
        auto parameter = fileNameParameter(attachment.fileName);
        out += "\r\n--" + boundary + "\r\n";
        out += "Content-Type: " + cleanMimeType(attachment.mimeType) + "; " + parameter.substr(4) + "\r\n";
        out += "Content-Disposition: attachment; " + parameter + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\n\r\n";
        out += base64Lines(attachment.data.span());
    }
    out += "\r\n--" + boundary + "--\r\n";
    return out;
}

} // namespace MF
