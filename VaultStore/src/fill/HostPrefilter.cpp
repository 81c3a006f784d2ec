#include "HostPrefilter.hpp"

#include "HostRelation.hpp"

#include <algorithm>
#include <array>

namespace vaultstore::detail {
namespace {

constexpr std::string_view kWww = "www.";

int hexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isUsableHost(std::string_view host) {
    if (host.empty() || host.front() == '.' || host.back() == '.') return false;
    if (host.find("..") != std::string_view::npos) return false;
    return std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

/// The characters that never stand right before a host in a website text.
bool isUnreserved(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
}

bool holdsAtHostStart(std::string_view text, std::string_view piece) {
    for (std::size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + 1)) {
        if (at == 0 || !isUnreserved(text[at - 1])) return true;
        if (at >= kWww.size() && text.substr(at - kWww.size(), kWww.size()) == kWww) return true;
    }
    return false;
}

}  // namespace

HostPrefilter::HostPrefilter(const std::vector<std::string>& hosts) {
    for (const auto& host : hosts) {
        if (!isUsableHost(host)) {
            active_ = false;
            return;
        }
        anywhere_.push_back(host);
        for (std::size_t dot = host.find('.'); dot != std::string::npos; dot = host.find('.', dot + 1)) {
            const std::string_view suffix = std::string_view(host).substr(dot + 1);
            if (detail::isQualifiedHost(suffix)) {
                atHostStart_.emplace_back(suffix);
            } else {
                anywhere_.push_back(std::string(kWww) + std::string(suffix));
            }
        }
    }
}

bool HostPrefilter::mayMatch(std::string_view website) const {
    if (!active_) return true;
    // Lower-cased ASCII copy; short texts (nearly all) stay on the stack.
    std::array<char, 256> buffer;
    std::string heap;
    char* lowered = buffer.data();
    if (website.size() > buffer.size()) {
        heap.resize(website.size());
        lowered = heap.data();
    }
    // Escapes are decoded as the rule decodes the host: the host's text is then a piece of
    // this text too. A byte outside ASCII, written or escaped, may belong to a host whose
    // ASCII form could be anything, so such a website is let through.
    std::size_t length = 0;
    std::size_t from = 0;
    while (from < website.size()) {
        // Plain stretches go through a loop the compiler turns into vector code.
        const std::size_t escape = std::min(website.find('%', from), website.size());
        bool outsideAscii = false;
        for (std::size_t i = from; i < escape; ++i) {
            const char c = website[i];
            outsideAscii |= static_cast<unsigned char>(c) >= 0x80;
            lowered[length++] = static_cast<char>(c + ((c >= 'A' && c <= 'Z') ? 'a' - 'A' : 0));
        }
        // A host outside ASCII is compared in an ASCII form this text does not hold.
        if (outsideAscii) return true;
        if (escape == website.size()) break;
        const int high = escape + 2 < website.size() ? hexValue(website[escape + 1]) : -1;
        const int low = high >= 0 ? hexValue(website[escape + 2]) : -1;
        if (low < 0) {
            lowered[length++] = '%';  // not an escape: the parser refuses the text anyway
            from = escape + 1;
            continue;
        }
        const int value = high * 16 + low;
        if (value >= 0x80) return true;
        const char c = static_cast<char>(value);
        lowered[length++] = static_cast<char>(c + ((c >= 'A' && c <= 'Z') ? 'a' - 'A' : 0));
        from = escape + 3;
    }
    const std::string_view text(lowered, length);
    for (const auto& piece : anywhere_) {
        if (text.find(piece) != std::string_view::npos) return true;
    }
    for (const auto& piece : atHostStart_) {
        if (holdsAtHostStart(text, piece)) return true;
    }
    return false;
}

}  // namespace vaultstore::detail
