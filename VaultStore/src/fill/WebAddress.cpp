#include "vaultstore/fill/WebAddress.hpp"

#include "davivived/text/Utf8.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace vaultstore {
namespace {

std::optional<std::string> decodedText(boost::urls::pct_string_view encoded) {
    if (encoded.find('%') == boost::core::string_view::npos) {
        // Nothing escaped: the parser admitted only ASCII characters, which are UTF-8.
        return std::string(encoded.data(), encoded.size());
    }
    std::string decoded = encoded.decode();
    if (!davivived::utf8::isValid(decoded)) return std::nullopt;
    return decoded;
}

// Boost.URL 1.81 ends the port at the first character that is not a digit and reads the rest
// as the path ("https://example.com:80a/" gives the path "a/"). RFC 3986 allows only an empty
// path or one that begins with "/" after an authority, so such text is refused here.
std::optional<boost::urls::url_view> parseStrict(std::string_view text) {
    auto parsed = boost::urls::parse_uri_reference(boost::core::string_view(text.data(), text.size()));
    if (!parsed) return std::nullopt;
    if (parsed->has_authority()) {
        const auto path = parsed->encoded_path();
        if (!path.empty() && path.front() != '/') return std::nullopt;
    }
    return *parsed;
}

std::optional<std::string> hostOfView(const boost::urls::url_view& url) {
    if (!url.has_authority()) return std::nullopt;
    return decodedText(url.encoded_host());
}

}  // namespace

std::optional<WebAddress> WebAddress::parse(std::string_view text) {
    const auto parsed = parseStrict(text);
    if (!parsed) return std::nullopt;
    const boost::urls::url_view& url = *parsed;

    WebAddress address;
    address.text_ = std::string(text);
    if (url.has_scheme()) address.scheme_ = std::string(url.scheme());
    address.host_ = hostOfView(url);
    if (url.has_port() && !url.port().empty()) address.port_ = std::string(url.port());
    address.encodedPath_ = std::string(url.encoded_path());
    if (url.has_query()) address.encodedQuery_ = std::string(url.encoded_query());
    return address;
}

std::optional<std::string> WebAddress::hostOf(std::string_view text) {
    const auto parsed = parseStrict(text);
    if (!parsed) return std::nullopt;
    return hostOfView(*parsed);
}

std::optional<std::string> WebAddress::path() const {
    // The path was checked by the parser, so its escapes are well formed.
    return decodedText(boost::urls::pct_string_view(boost::urls::string_view(encodedPath_)));
}

std::optional<std::vector<WebAddress::QueryItem>> WebAddress::queryItems() const {
    if (!encodedQuery_) return std::nullopt;
    // Reading the query back through a relative reference of the query alone gives
    // Boost's own split of it, with the escapes already checked.
    const std::string reference = "?" + *encodedQuery_;
    const auto parsed = boost::urls::parse_relative_ref(boost::urls::string_view(reference));
    std::vector<QueryItem> items;
    if (!parsed) return items;
    for (const auto& param : parsed->encoded_params()) {
        auto name = decodedText(param.key);
        if (!name) continue;
        QueryItem item{std::move(*name), std::nullopt};
        if (param.has_value) {
            auto value = decodedText(param.value);
            if (!value) continue;
            item.value = std::move(*value);
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace vaultstore
