#include "MF/Message.h"

#include <NS/EmailAddress.h>
#include <NS/UTF8.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <random>

namespace MF {

namespace {

    bool isASCII(std::string_view text)
    {
        return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    }

    // The domain in ASCII: as it is when it is ASCII, else its IDNA A-labels.
    std::optional<std::string> asciiDomain(std::string_view domain)
    {
        if (isASCII(domain))
            return std::string(domain);
        return NS::domainInASCII(domain);
    }

    // An address as headers name it: with an ASCII local part, wholly ASCII (the domain as A-labels), so the
    // message goes through any server; otherwise as given (UTF-8 headers, RFC 6532, need SMTPUTF8 anyway).
    std::string headerAddress(const std::string& address)
    {
        return needsSMTPUTF8(address) ? address : envelopeAddress(address);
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

    // "Name: value" folded before blanks (the blank starts the next line) so that lines keep within 78
    // characters wherever a blank allows; unfolding gives the value back unchanged.
    std::string foldedHeader(std::string_view name, std::string_view value)
    {
        constexpr std::size_t width = 78;
        std::string out(name);
        out += ':';
        std::size_t length = out.size();
        bool content = false;
        std::string full(1, ' ');
        full += value;
        std::size_t at = 0;
        while (at < full.size()) {
            auto word = full.find_first_not_of(" \t", at);
            auto end = word == std::string::npos ? full.size() : full.find_first_of(" \t", word);
            if (end == std::string::npos)
                end = full.size();
            auto piece = std::string_view(full).substr(at, end - at);
            if (content && word != std::string::npos && length + piece.size() > width) {
                out += "\r\n";
                length = 0;
            }
            out += piece;
            length += piece.size();
            content = content || word != std::string::npos;
            at = end;
        }
        return out + "\r\n";
    }

    std::size_t longestLine(std::string_view text)
    {
        std::size_t longest = 0, start = 0;
        while (start < text.size()) {
            auto end = text.find("\r\n", start);
            if (end == std::string_view::npos)
                end = text.size();
            longest = std::max(longest, end - start);
            start = end + 2;
        }
        return longest;
    }

    // RFC 2047 encoded words, blank-separated, each short and none cutting a UTF-8 sequence.
    std::string encodedWords(std::string_view text)
    {
        std::string out;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = std::min(text.size(), start + 39);
            if (end < text.size())
                end = std::max(start + 1, NS::utf8::codePointStart(text, end));
            if (!out.empty())
                out += ' ';
            out += "=?UTF-8?B?" + base64(bytesOf(text.substr(start, end - start))) + "?=";
            start = end;
        }
        return out;
    }

    // Whether readers could take some of the text for an RFC 2047 encoded word and show its decoding instead.
    bool looksEncoded(std::string_view text) { return text.find("=?") != std::string_view::npos; }

    // The Subject header: printable ASCII as it is, folded; other text, a word too long for a line of 78, or
    // text that looks like an encoded word as encoded words (the reader then shows exactly the text typed).
    std::string subjectHeader(std::string_view subject)
    {
        auto line = oneLine(NS::utf8::wellFormed(subject));
        if (isASCIIPrintable(line) && !looksEncoded(line)) {
            auto folded = foldedHeader("Subject", line);
            if (longestLine(folded) <= 78)
                return folded;
        }
        return foldedHeader("Subject", encodedWords(line));
    }

    // The From header of a mailbox: a display name as atoms or a quoted string; encoded words when it is not
    // ASCII, holds a word too long for a line of 78, or looks like an encoded word. A sender that is not a
    // mailbox by the rule a configured sender is read by (MailboxRule::Written) goes as keepsake@localhost.
    std::string fromHeader(std::string_view from)
    {
        auto mailbox = parseMailbox(from, NS::MailboxRule::Written).value_or(Mailbox { "", "keepsake@localhost" });
        auto address = headerAddress(mailbox.address);
        auto name = oneLine(NS::utf8::wellFormed(mailbox.displayName));
        auto first = name.find_first_not_of(' ');
        if (first == std::string::npos)
            return foldedHeader("From", address);
        name = name.substr(first, name.find_last_not_of(' ') - first + 1);
        if (isASCIIPrintable(name) && !looksEncoded(name)) {
            std::string phrase;
            if (name.find_first_of("()<>[]:;@\\,.\"") == std::string::npos) {
                phrase = name;
            } else {
                phrase = "\"";
                for (char c : name) {
                    if (c == '"' || c == '\\')
                        phrase += '\\';
                    phrase += c;
                }
                phrase += '"';
            }
            auto folded = foldedHeader("From", phrase + " <" + address + ">");
            if (longestLine(folded) <= 78)
                return folded;
        }
        return foldedHeader("From", encodedWords(name) + " <" + address + ">");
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

    // The file name parameter `key`: key="name" for a short plain name, else RFC 2231's form
    // key*=UTF-8''… (percent-encoded), cut into numbered sections key*0*=…; key*1*=… when long.
    std::vector<std::string> fileNameParameters(std::string_view key, const std::string& name)
    {
        // As the subject: made valid UTF-8, and text a reader could take for an encoded word goes encoded.
        auto clean = oneLine(NS::utf8::wellFormed(name.empty() ? "attachment" : name));
        bool plain
            = isASCIIPrintable(clean) && clean.find_first_of("\"\\") == std::string::npos && !looksEncoded(clean);
        if (plain && clean.size() <= 60)
            return { std::string(key) + "=\"" + clean + "\"" };
        std::vector<std::string> sections { "UTF-8''" };
        for (unsigned char c : clean) {
            std::string code(1, static_cast<char>(c));
            if (!std::isalnum(c)
                && std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos)
                code = fmt::format("%{:02X}", c);
            if (sections.back().size() + code.size() > 60)
                sections.emplace_back();
            sections.back() += code;
        }
        if (sections.size() == 1)
            return { std::string(key) + "*=" + sections[0] };
        std::vector<std::string> out;
        for (std::size_t i = 0; i < sections.size(); ++i)
            out.push_back(fmt::format("{}*{}*={}", key, i, sections[i]));
        return out;
    }

    // "value; p1; p2" for a header with parameters.
    std::string withParameters(std::string value, const std::vector<std::string>& parameters)
    {
        for (const auto& parameter : parameters)
            value += "; " + parameter;
        return value;
    }

    // Text with every line break as CRLF, as a MIME text part must be before it is encoded.
    std::string canonicalLineBreaks(std::string_view text)
    {
        std::string out;
        out.reserve(text.size() + text.size() / 32);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' || text[i] == '\n') {
                if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                    ++i;
                out += "\r\n";
            } else {
                out += text[i];
            }
        }
        return out;
    }

} // namespace

bool needsSMTPUTF8(std::string_view address) { return !isASCII(address.substr(0, address.rfind('@'))); }

std::string envelopeAddress(std::string_view address)
{
    auto at = address.rfind('@');
    if (at == std::string_view::npos)
        return std::string(address);
    auto domain = asciiDomain(address.substr(at + 1));
    return std::string(address.substr(0, at + 1)) + (domain ? *domain : std::string(address.substr(at + 1)));
}

std::optional<Mailbox> parseMailbox(std::string_view text, NS::MailboxRule rule)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    Mailbox out;
    if (!text.empty() && text.back() == '>') {
        auto open = text.rfind('<');
        if (open == std::string_view::npos)
            return std::nullopt;
        out.address = std::string(text.substr(open + 1, text.size() - open - 2));
        auto name = text.substr(0, open);
        while (!name.empty() && blank(name.back()))
            name.remove_suffix(1);
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
            for (std::size_t i = 1; i + 1 < name.size(); ++i) {
                if (name[i] == '\\' && i + 2 < name.size())
                    ++i;
                out.displayName.push_back(name[i]);
            }
        } else {
            out.displayName = std::string(name);
        }
    } else {
        out.address = std::string(text);
    }
    if (!NS::isValidMailbox(out.address, rule))
        return std::nullopt;
    return out;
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
            if (!NS::isValidMailbox(part))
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
    if (auto mailbox = parseMailbox(from, NS::MailboxRule::Written))
        domain = envelopeAddress(mailbox->address).substr(mailbox->address.rfind('@') + 1);
    std::string id = "<";
    id += randomHex(32);
    id += '@';
    id += domain;
    id += '>';
    return id;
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
        if (!NS::isValidMailbox(address))
            continue;
        if (!to.empty())
            to += ", ";
        to += headerAddress(address);
    }
    std::string out;
    out += fromHeader(message.from);
    if (!to.empty())
        out += foldedHeader("To", to);
    out += subjectHeader(message.subject);
    out += "Date: " + formatDate(date) + "\r\n";
    out += foldedHeader("Message-ID", oneLine(messageId));
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
    out += "\r\n";
    out += "This is a message in MIME format.\r\n";
    out += "\r\n--" + boundary + "\r\n";
    out += std::string("Content-Type: ") + (message.bodyIsHTML ? "text/html" : "text/plain") + "; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    out += base64Lines(bytesOf(canonicalLineBreaks(message.body)));
    for (const auto& attachment : message.attachments) {
        out += "\r\n--" + boundary + "\r\n";
        out += foldedHeader("Content-Type",
            withParameters(cleanMimeType(attachment.mimeType), fileNameParameters("name", attachment.fileName)));
        out += foldedHeader(
            "Content-Disposition", withParameters("attachment", fileNameParameters("filename", attachment.fileName)));
        out += "Content-Transfer-Encoding: base64\r\n\r\n";
        out += base64Lines(attachment.data.span());
    }
    out += "\r\n--" + boundary + "--\r\n";
    return out;
}

} // namespace MF
