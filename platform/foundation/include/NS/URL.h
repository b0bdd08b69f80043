#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace NS {

// A URL value: a file URL ("file:///path") or any absolute URL text ("https://host/x", "keepsake-file://...").
class URL {
public:
    static URL fileURLWithPath(const std::string& path);
    // Parses an absolute URL text (scheme ":" rest, no blanks or control characters); nothing otherwise.
    static std::optional<URL> URLWithString(std::string_view text);

    bool isFileURL() const { return m_scheme == "file"; }
    const std::string& scheme() const { return m_scheme; }
    // The path of a file URL (decoded), or the path part of another URL.
    std::string path() const;
    std::string absoluteString() const;
    std::string lastPathComponent() const;
    std::string pathExtension() const;

    URL URLByAppendingPathComponent(std::string_view component) const;
    URL URLByAppendingPathExtension(std::string_view extension) const;
    URL URLByDeletingLastPathComponent() const;

    bool operator==(const URL& other) const { return absoluteString() == other.absoluteString(); }

private:
    URL(std::string scheme, std::string rest);
    std::string m_scheme;
    std::string m_rest; // everything after "scheme:"
};

} // namespace NS
