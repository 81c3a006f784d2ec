// Website texts as typed into items, synced from other clients or handed over by the browser
// and the AutoFill store: the host rule, the host relation, the address reader under them and
// the record-identifier reader.
//
// Properties:
//  - nothing throws, whatever the bytes;
//  - the rule ignores white space and line breaks around the text;
//  - a host is non-empty ASCII (a host outside ASCII takes its ASCII form), lower case
//    already, and holds "." or is "localhost", unless a leading "www." was removed; a
//    plain host (a-z, 0-9, "-", ".") that neither starts with "www." nor
//    ends with "." is its own host;
//  - the address reader gives the same host whether it keeps the parts or not;
//  - the relation is symmetric and reflexive;
//  - the service-host filter's quick test never passes over a website related to a host
//    given in the form the filter gives it;
//  - a record identifier's item id is non-empty and holds no "|".
#include "FuzzSupport.hpp"

#include "fill/AsciiHostName.hpp"
#include "fill/HostPrefilter.hpp"

#include "davivived/text/UnicodeText.hpp"
#include "vaultstore/fill/CredentialFill.hpp"
#include "vaultstore/fill/HostExtractor.hpp"
#include "vaultstore/fill/WebAddress.hpp"

#include <algorithm>
#include <string>

using vaultstore::CredentialFill;
using vaultstore::HostExtractor;
using vaultstore::WebAddress;

namespace {

bool isPlainHost(std::string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
}

void checkHost(std::string_view text) {
    const auto host = HostExtractor::host(text);
    FUZZ_CHECK(HostExtractor::host(" \n\t" + std::string(text) + "\r\n ") == host);
    if (host) {
        FUZZ_CHECK(!host->empty());
        FUZZ_CHECK(
            std::all_of(host->begin(), host->end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
        FUZZ_CHECK(davivived::text::lowercased(*host) == *host);
        FUZZ_CHECK(HostExtractor::related(*host, *host));
        if (isPlainHost(*host) && !host->starts_with("www.") && !host->ends_with('.') &&
            (host->find('.') != std::string::npos)) {
            FUZZ_CHECK(HostExtractor::host(*host) == host);
        }
    }
    const auto address = WebAddress::parse(text);
    if (address) {
        FUZZ_CHECK(address->host() == WebAddress::hostOf(text));
        FUZZ_CHECK(address->text() == text);
        (void)address->path();
        (void)address->queryItems();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzzsupport::asText(data, size);
    checkHost(text);

    // The text split at its first NUL gives two hosts to relate.
    const auto split = text.find('\0');
    const std::string_view a = text.substr(0, split);
    const std::string_view b = split == std::string_view::npos ? std::string_view{} : text.substr(split + 1);
    FUZZ_CHECK(HostExtractor::related(a, b) == HostExtractor::related(b, a));
    FUZZ_CHECK(davivived::text::containsIgnoringCase(a, a) == !a.empty());
    const auto given = vaultstore::detail::AsciiHostName::ofGiven(b);
    if (const auto website = HostExtractor::host(a); given && website && HostExtractor::related(*given, *website)) {
        FUZZ_CHECK(vaultstore::detail::HostPrefilter({*given}).mayMatch(a));
    }
    (void)davivived::text::containsIgnoringCaseAndDiacritics(a, b);

    const auto id = CredentialFill::itemID(text);
    if (id) FUZZ_CHECK(!id->empty() && id->find('|') == std::string::npos);
    return 0;
}
