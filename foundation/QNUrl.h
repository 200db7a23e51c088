#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A URL split into its parts by plain text rules, with no validation and no
// decoding, so that unescaped, non-Latin and oddly formed server addresses
// survive: scheme://user:password@host:port/path?query#fragment.
//
// Parts that are absent are empty strings; the port is empty when none is
// given (or when the host part holds several ":", as a bracketed IPv6
// address does, which is then kept whole as the host).
class QNUrl {
public:
    // Nothing when the text holds no "://".
    static std::optional<QNUrl> URLWithString(const std::string& text);

    static bool isURL(const std::string& text);              // contains "://"
    static bool isEncodingWithURL(const std::string& text);  // contains "%"

    // A byte key and byte path for a URL text: when the text is 7-bit, its
    // percent-decoded bytes; otherwise its UTF-8 bytes as they are. Either way
    // the returned bytes end with one NUL byte, which is part of the string.
    static std::string getCStringWithEncodedUrl(const std::string& text);

    const std::string& scheme() const { return scheme_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    const std::string& host() const { return host_; }
    std::optional<int64_t> port() const { return port_; }
    const std::string& path() const { return path_; }
    const std::string& pathWithQueryAndFragment() const { return pathWithQueryAndFragment_; }
    const std::string& query() const { return query_; }
    const std::string& fragment() const { return fragment_; }
    const std::string& lastPathComponent() const { return lastPathComponent_; }
    const std::string& pathExtension() const { return pathExtension_; }

    void setScheme(const std::string& v) { scheme_ = v; }
    void setUser(const std::string& v) { user_ = v; }
    void setPassword(const std::string& v) { password_ = v; }
    void setHost(const std::string& v) { host_ = v; }
    void setPort(std::optional<int64_t> v) { port_ = v; }
    void setPath(const std::string& v) { path_ = v; }
    void setPathWithQueryAndFragment(const std::string& v) { pathWithQueryAndFragment_ = v; }
    void setQuery(const std::string& v) { query_ = v; }
    void setFragment(const std::string& v) { fragment_ = v; }
    void setLastPathComponent(const std::string& v) { lastPathComponent_ = v; }
    void setPathExtension(const std::string& v) { pathExtension_ = v; }

    // Path rules: the last component ignores trailing "/" ("/" for the root);
    // the extension is what follows its last "." unless that is its first
    // character.
    static std::string lastPathComponentOf(const std::string& path);
    static std::string pathExtensionOf(const std::string& path);

private:
    std::string scheme_, user_, password_, host_;
    std::optional<int64_t> port_;
    std::string path_, pathWithQueryAndFragment_, query_, fragment_, lastPathComponent_, pathExtension_;
};
