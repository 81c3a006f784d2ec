#include "json/JsonScanner.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/error.hpp>
#include <boost/json/string.hpp>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

namespace davivived::json {
namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skipSpace(std::string_view text, std::size_t at) noexcept {
    while (at < text.size() && isSpace(text[at])) ++at;
    return at;
}

// `at` is at an opening quote; the position after the closing one. A quote closes the
// string when an even number of backslashes stands before it.
std::size_t skipString(std::string_view text, std::size_t at) noexcept {
    std::size_t from = at + 1;
    while (from < text.size()) {
        const void* found = std::memchr(text.data() + from, '"', text.size() - from);
        if (found == nullptr) return npos;
        const auto quote = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        std::size_t backslashes = 0;
        while (quote - backslashes > at + 1 && text[quote - backslashes - 1] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return quote + 1;
        from = quote + 1;
    }
    return npos;
}

// Where a container ends, 64 bytes at a time: masks of the quotes, backslashes and
// brackets of a block, the bytes inside strings from a running parity of the quotes, and
// the brackets outside strings counted, so that only a block where the depth may come
// back to zero is walked bracket by bracket. A backslash escapes the byte after it.
class ContainerSkipper {
public:
    // The position after the bracket that closes the one at `at`; npos when the text ends
    // first.
    static std::size_t skip(std::string_view text, std::size_t at) noexcept {
        ContainerSkipper skipper;
        std::size_t base = at;
        for (; base + kBlock <= text.size(); base += kBlock) {
            if (const std::size_t end = skipper.block(text.data() + base); end != npos) return base + end;
        }
        // The tail, padded with spaces (which are none of the bytes looked for).
        char tail[kBlock];
        std::memset(tail, ' ', kBlock);
        std::memcpy(tail, text.data() + base, text.size() - base);
        const std::size_t end = skipper.block(tail);
        return end == npos ? npos : base + end;
    }

private:
    static constexpr std::size_t kBlock = 64;

    struct Masks {
        std::uint64_t quote = 0;
        std::uint64_t backslash = 0;
        std::uint64_t open = 0;
        std::uint64_t close = 0;
    };

    static Masks masksOf(const char* block) noexcept {
        Masks masks;
#if defined(__SSE2__)
        // "[" and "{" differ only in the 0x20 bit, as do "]" and "}".
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i open = _mm_set1_epi8('{');
        const __m128i close = _mm_set1_epi8('}');
        const __m128i bit = _mm_set1_epi8(0x20);
        for (std::size_t part = 0; part < 4; ++part) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + part * 16));
            const __m128i folded = _mm_or_si128(chunk, bit);
            const auto shift = static_cast<unsigned>(part * 16);
            const auto maskOf = [](__m128i matches) {
                return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(matches)));
            };
            masks.quote |= maskOf(_mm_cmpeq_epi8(chunk, quote)) << shift;
            masks.backslash |= maskOf(_mm_cmpeq_epi8(chunk, backslash)) << shift;
            masks.open |= maskOf(_mm_cmpeq_epi8(folded, open)) << shift;
            masks.close |= maskOf(_mm_cmpeq_epi8(folded, close)) << shift;
        }
#else
        for (unsigned i = 0; i < kBlock; ++i) {
            const char c = block[i];
            const std::uint64_t at = std::uint64_t{1} << i;
            if (c == '"') masks.quote |= at;
            if (c == '\\') masks.backslash |= at;
            if (c == '{' || c == '[') masks.open |= at;
            if (c == '}' || c == ']') masks.close |= at;
        }
#endif
        return masks;
    }

    // The bytes escaped by a backslash; a backslash at the end of a block escapes the
    // first byte of the next one.
    std::uint64_t escapedBy(std::uint64_t backslash) noexcept {
        if (backslash == 0 && !escapeNext_) return 0;
        std::uint64_t escaped = 0;
        for (unsigned i = 0; i < kBlock; ++i) {
            const std::uint64_t at = std::uint64_t{1} << i;
            if (escapeNext_) {
                escaped |= at;
                escapeNext_ = false;
            } else if ((backslash & at) != 0) {
                escapeNext_ = true;
            }
        }
        return escaped;
    }

    // How many bits are set. std::popcount becomes a library call on processors without a
    // population-count instruction, which the baseline x86-64 build must assume.
    static std::size_t bitCount(std::uint64_t bits) noexcept {
        bits -= (bits >> 1U) & 0x5555555555555555U;
        bits = (bits & 0x3333333333333333U) + ((bits >> 2U) & 0x3333333333333333U);
        bits = (bits + (bits >> 4U)) & 0x0F0F0F0F0F0F0F0FU;
        return static_cast<std::size_t>((bits * 0x0101010101010101U) >> 56U);
    }

    // Bit i: an odd number of the bits 0..i of `bits` are set.
    static std::uint64_t prefixParity(std::uint64_t bits) noexcept {
        bits ^= bits << 1U;
        bits ^= bits << 2U;
        bits ^= bits << 4U;
        bits ^= bits << 8U;
        bits ^= bits << 16U;
        bits ^= bits << 32U;
        return bits;
    }

    // The position in the block after the closing bracket, or npos to go on.
    std::size_t block(const char* data) noexcept {
        const Masks masks = masksOf(data);
        const std::uint64_t quotes = masks.quote & ~escapedBy(masks.backslash);
        const std::uint64_t inside = prefixParity(quotes) ^ inString_;
        inString_ = (inside >> 63U) != 0 ? ~std::uint64_t{0} : 0;
        const std::uint64_t open = masks.open & ~inside;
        const std::uint64_t close = masks.close & ~inside;
        const std::size_t closes = bitCount(close);
        if (closes < depth_ || (close == 0 && depth_ == 0)) {
            depth_ = depth_ + bitCount(open) - closes;
            return npos;
        }
        for (std::uint64_t brackets = open | close; brackets != 0; brackets &= brackets - 1) {
            const auto i = static_cast<unsigned>(std::countr_zero(brackets));
            if ((open >> i & 1U) != 0) {
                ++depth_;
            } else if (--depth_ == 0) {
                return i + 1;
            }
        }
        return npos;
    }

    std::size_t depth_ = 0;
    std::uint64_t inString_ = 0;
    bool escapeNext_ = false;
};

// The position after the value that starts at `at`. Containers are matched bracket by
// bracket (the parse of the piece checks their inside); a bare word (number, true,
// false, null) runs to the next separator.
std::size_t skipValue(std::string_view text, std::size_t at) noexcept {
    if (at >= text.size()) return npos;
    const char first = text[at];
    if (first == '"') return skipString(text, at);
    if (first == '{' || first == '[') {
        return ContainerSkipper::skip(text, at);
    }
    std::size_t end = at;
    while (end < text.size() && !isSpace(text[end]) && text[end] != ',' && text[end] != ']' && text[end] != '}' &&
           text[end] != '"' && text[end] != '{' && text[end] != '[' && text[end] != ':') {
        ++end;
    }
    return end == at ? npos : end;
}

// How a walk over the elements of a list came to stop.
struct ListWalk {
    enum class Stop { paused, ended, broken };
    Stop stop = Stop::broken;
    std::size_t at = npos;  // paused: where the next element begins; ended: after the "]"
};

// From `at`, where an element begins, adds the elements to `elements` until the list ends
// or its structure breaks, or until the next element would begin at or past `limit`.
ListWalk walkElements(std::string_view text, std::size_t at, std::size_t limit,
                      std::vector<std::string_view>& elements) {
    while (at < limit) {
        const std::size_t end = skipValue(text, at);
        if (end == npos) return {};
        elements.push_back(text.substr(at, end - at));
        at = skipSpace(text, end);
        if (at >= text.size()) return {};
        if (text[at] == ',') {
            at = skipSpace(text, at + 1);
            continue;
        }
        if (text[at] == ']') return {ListWalk::Stop::ended, at + 1};
        return {};
    }
    return {ListWalk::Stop::paused, at};
}

// Where a share of a long list of objects seems to begin, at or after `from` and before
// `until`: a "{" that opens with `key` (the first key of the list's first element, quotes
// included) and follows a comma that follows a "}". Only a guess, as the text between may
// be inside a string or a nested list: npos when nothing looks like it.
std::size_t likelyElementStart(std::string_view text, std::size_t from, std::size_t until, std::string_view key) {
    const auto nonSpaceBefore = [text](std::size_t at) {
        while (at > 0 && isSpace(text[at - 1])) --at;
        return at == 0 ? npos : at - 1;
    };
    until = std::min(until, text.size());
    for (std::size_t at = from; at < until;) {
        const void* found = std::memchr(text.data() + at, '{', until - at);
        if (found == nullptr) return npos;
        const auto brace = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        at = brace + 1;
        if (text.substr(skipSpace(text, brace + 1)).substr(0, key.size()) != key) continue;
        const std::size_t comma = nonSpaceBefore(brace);
        if (comma == npos || text[comma] != ',') continue;
        const std::size_t close = nonSpaceBefore(comma);
        if (close != npos && text[close] == '}') return brace;
    }
    return npos;
}

// One share of a long list, walked from the element it seems to begin with (the first
// share: from the list's first element) up to the next share.
struct ListShare {
    std::size_t from = 0;      // the share's part of the text begins here
    std::size_t start = npos;  // where its walk began; npos: not walked
    ListWalk walk;
    std::vector<std::string_view> elements;
};

// The first key of the object that begins at `at`, quotes included; empty when there is none.
std::string_view firstKey(std::string_view text, std::size_t at) {
    if (at >= text.size() || text[at] != '{') return {};
    const std::size_t key = skipSpace(text, at + 1);
    if (key >= text.size() || text[key] != '"') return {};
    const std::size_t keyEnd = skipString(text, key);
    return keyEnd == npos ? std::string_view{} : text.substr(key, keyEnd - key);
}

// `at` is at the "[" of a list: its elements are added to `elements`, and the position
// after its "]" is given; npos when its structure is broken.
//
// A long list of objects is cut into shares of about equal length, which the threads
// take one after the other. A share's walk starts where an element seems to begin and
// stops at the first element that begins at or past the next share. Put together in
// order, a share counts only when the walk before it stopped exactly where it started:
// its elements and its stop are then those one walk from the list's start finds there (a
// walk depends only on where it starts). Otherwise the walk before goes on, on this
// thread. So the outcome is always the one-thread walk's.
std::size_t scanElements(std::string_view text, std::size_t at, std::vector<std::string_view>& elements,
                         const ListThreads& threads = {}) {
    at = skipSpace(text, at + 1);
    if (at < text.size() && text[at] == ']') return at + 1;
    const std::string_view key = firstKey(text, at);
    const std::size_t length = text.size() - std::min(at, text.size());
    const std::size_t threadCount = std::max(1U, threads.threads);
    // Several shares a thread, so that a thread that starts late takes fewer.
    constexpr std::size_t kSharesPerThread = 4;
    const std::size_t shareCount =
        key.empty() || threads.bytesEach == 0 || threadCount == 1
            ? 1
            : std::min(threadCount * kSharesPerThread, std::max<std::size_t>(1, length / threads.bytesEach));
    if (shareCount <= 1) {
        const ListWalk walk = walkElements(text, at, npos, elements);
        return walk.stop == ListWalk::Stop::ended ? walk.at : npos;
    }

    // Each share's list made at once, as long as the first element suggests, rather than
    // grown step by step. Counting at least 64 bytes an element keeps what a small first
    // element makes room for below a third of the text's own size.
    const std::size_t firstEnd = skipValue(text, at);
    const std::size_t elementBytes = std::max<std::size_t>(64, firstEnd == npos ? 0 : firstEnd - at);
    std::vector<ListShare> shares(shareCount);
    for (std::size_t i = 0; i < shareCount; ++i) {
        shares[i].from = at + length / shareCount * i;
        shares[i].elements.reserve(length / shareCount / elementBytes * 5 / 4 + 16);
    }
    const auto limitOf = [&shares](std::size_t share) {
        return share + 1 < shares.size() ? shares[share + 1].from : npos;
    };
    std::atomic<std::size_t> next{0};
    const auto walkShares = [text, key, &shares, &limitOf, &next]() noexcept {
        for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < shares.size();
             i = next.fetch_add(1, std::memory_order_relaxed)) {
            ListShare& share = shares[i];
            try {
                const std::size_t start = i == 0 ? share.from : likelyElementStart(text, share.from, limitOf(i), key);
                if (start == npos) continue;
                share.walk = walkElements(text, start, limitOf(i), share.elements);
                share.start = start;
            } catch (...) {
                // Out of memory: the walk before goes on alone, as if the guess had failed.
                share.elements.clear();
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(std::min(threadCount, shareCount) - 1);
        for (std::size_t i = 1; i < std::min(threadCount, shareCount); ++i) {
            try {
                helpers.emplace_back(walkShares);
            } catch (const std::system_error&) {
                break;  // fewer threads take the shares
            }
        }
        walkShares();
    }  // the helpers are joined here
    ListWalk walk{ListWalk::Stop::paused, at};
    for (std::size_t i = 0; i < shareCount && walk.stop == ListWalk::Stop::paused; ++i) {
        ListShare& share = shares[i];
        if (share.start == walk.at) {
            elements.insert(elements.end(), share.elements.begin(), share.elements.end());
            walk = share.walk;
        } else {
            walk = walkElements(text, walk.at, limitOf(i), elements);
        }
    }
    return walk.stop == ListWalk::Stop::ended ? walk.at : npos;
}

// The members of the object whose text is `object` (exactly, from "{" to "}"). With
// `lists`, also the elements of each member whose key is one of `listKeys` (as it stands in
// the text) and whose value is a list scanArray accepts, one entry per member.
std::optional<std::vector<MemberSpan>> scanMembers(std::string_view object, std::span<const std::string_view> listKeys,
                                                   std::vector<std::optional<std::vector<std::string_view>>>* lists,
                                                   const ListThreads& threads = {}) {
    if (object.size() < 2 || object.front() != '{' || object.back() != '}') return std::nullopt;
    std::vector<MemberSpan> members;
    std::size_t at = skipSpace(object, 1);
    if (at == object.size() - 1) return members;
    while (true) {
        if (at >= object.size() || object[at] != '"') return std::nullopt;
        const std::size_t keyEnd = skipString(object, at);
        if (keyEnd == npos) return std::nullopt;
        MemberSpan member;
        member.key = object.substr(at + 1, keyEnd - at - 2);
        member.keyEscaped = member.key.find('\\') != npos;
        at = skipSpace(object, keyEnd);
        if (at >= object.size() || object[at] != ':') return std::nullopt;
        at = skipSpace(object, at + 1);
        std::optional<std::vector<std::string_view>> list;
        std::size_t valueEnd = npos;
        if (lists != nullptr && at < object.size() && object[at] == '[' && !member.keyEscaped &&
            std::find(listKeys.begin(), listKeys.end(), member.key) != listKeys.end()) {
            list.emplace();
            valueEnd = scanElements(object, at, *list, threads);
            // A list whose elements are broken may still be a value whose brackets match.
            if (valueEnd == npos) list.reset();
        }
        if (valueEnd == npos) valueEnd = skipValue(object, at);
        if (valueEnd == npos || valueEnd > object.size() - 1) return std::nullopt;
        member.value = object.substr(at, valueEnd - at);
        members.push_back(member);
        if (lists != nullptr) lists->push_back(std::move(list));
        at = skipSpace(object, valueEnd);
        if (at >= object.size()) return std::nullopt;
        if (object[at] == ',') {
            at = skipSpace(object, at + 1);
            continue;
        }
        if (object[at] == '}' && at == object.size() - 1) return members;
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::vector<MemberSpan>> scanObject(std::string_view object) {
    return scanMembers(object, {}, nullptr);
}

std::optional<std::vector<std::string_view>> scanArray(std::string_view list) {
    if (list.size() < 2 || list.front() != '[' || list.back() != ']') return std::nullopt;
    std::vector<std::string_view> elements;
    if (scanElements(list, 0, elements) != list.size()) return std::nullopt;
    return elements;
}

bool scanRecords(std::string_view list, std::span<const std::string_view> keys,
                 const std::function<void(const RecordSpan&)>& onRecord) {
    if (list.size() < 2 || list.front() != '[' || list.back() != ']' || keys.size() > kMaxRecordKeys) return false;
    std::size_t at = skipSpace(list, 1);
    if (at == list.size() - 1) return true;
    while (true) {
        RecordSpan record;
        std::size_t end = npos;
        if (at < list.size() && list[at] == '{') {
            // The members one by one, as scanObject reads them, without a list of them.
            std::size_t inner = skipSpace(list, at + 1);
            if (inner < list.size() && list[inner] == '}') {
                end = inner + 1;
            }
            while (end == npos) {
                if (inner >= list.size() || list[inner] != '"') return false;
                const std::size_t keyEnd = skipString(list, inner);
                if (keyEnd == npos) return false;
                const std::string_view key = list.substr(inner + 1, keyEnd - inner - 2);
                record.keyEscaped = record.keyEscaped || key.find('\\') != npos;
                inner = skipSpace(list, keyEnd);
                if (inner >= list.size() || list[inner] != ':') return false;
                inner = skipSpace(list, inner + 1);
                const std::size_t valueEnd = skipValue(list, inner);
                if (valueEnd == npos || valueEnd > list.size() - 1) return false;
                for (std::size_t k = 0; k < keys.size(); ++k) {
                    if (key == keys[k]) record.values[k] = list.substr(inner, valueEnd - inner);
                }
                inner = skipSpace(list, valueEnd);
                if (inner >= list.size()) return false;
                if (list[inner] == ',') {
                    inner = skipSpace(list, inner + 1);
                } else if (list[inner] == '}') {
                    end = inner + 1;
                } else {
                    return false;
                }
            }
        } else {
            end = skipValue(list, at);
        }
        if (end == npos || end > list.size() - 1) return false;
        record.text = list.substr(at, end - at);
        onRecord(record);
        at = skipSpace(list, end);
        if (at >= list.size()) return false;
        if (list[at] == ',') {
            at = skipSpace(list, at + 1);
            continue;
        }
        if (list[at] == ']' && at == list.size() - 1) return true;
        return false;
    }
}

std::optional<std::string_view> scanDocument(std::string_view text) {
    const std::size_t at = skipSpace(text, 0);
    const std::size_t end = skipValue(text, at);
    if (end == npos || skipSpace(text, end) != text.size()) return std::nullopt;
    return text.substr(at, end - at);
}

std::optional<RootObject> scanRootObject(std::string_view text, std::span<const std::string_view> listKeys,
                                         const ListThreads& threads) {
    // scanMembers checks the object's structure up to its last character, so the text
    // between the white space at both ends is one object exactly when it accepts it.
    const std::size_t begin = skipSpace(text, 0);
    std::size_t end = text.size();
    while (end > begin && isSpace(text[end - 1])) --end;
    RootObject root;
    auto members = scanMembers(text.substr(begin, end - begin), listKeys, &root.lists, threads);
    if (!members) return std::nullopt;
    root.members = std::move(*members);
    return root;
}

namespace {

// The checks of the tree builder with nothing built: the same size limits, and the same
// refusal of a number beyond every double.
struct Validator : StrictHandlerLimits {
    std::string number;

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_object_begin(error_code&) { return true; }
    bool on_object_end(std::size_t, error_code&) { return true; }
    bool on_array_begin(error_code&) { return true; }
    bool on_array_end(std::size_t, error_code&) { return true; }
    bool on_key_part(string_view, std::size_t, error_code&) { return true; }
    bool on_key(string_view, std::size_t, error_code&) { return true; }
    bool on_string_part(string_view, std::size_t, error_code&) { return true; }
    bool on_string(string_view, std::size_t, error_code&) { return true; }
    bool on_number_part(string_view s, error_code&) {
        number.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t, string_view, error_code&) {
        number.clear();
        return true;
    }
    bool on_uint64(std::uint64_t, string_view, error_code&) {
        number.clear();
        return true;
    }
    bool on_double(double d, string_view s, error_code& ec) {
        number.append(s.data(), s.size());
        double exact = 0;
        const auto result = std::from_chars(number.data(), number.data() + number.size(), exact);
        if (result.ec == std::errc() && result.ptr == number.data() + number.size()) d = exact;
        number.clear();
        if (!std::isfinite(d)) {
            ec = boost::json::error::exponent_overflow;
            return false;
        }
        return true;
    }
    bool on_bool(bool, error_code&) { return true; }
    bool on_null(error_code&) { return true; }
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }
};

}  // namespace

bool isValidJson(std::string_view text) {
    boost::json::basic_parser<Validator> parser(strictParseOptions(maxNestingDepth));
    boost::system::error_code error;
    const std::size_t consumed = parser.write_some(false, text.data(), text.size(), error);
    return !error && consumed == text.size();
}

// Builds a FlatValue run as the tree builder builds a tree: the same events, the same
// numbers; only the layout differs. Each value is appended where it begins, so a container
// is followed by what it holds; its span is known at its end.
struct FlatTreeBuilder : StrictHandlerLimits {
    FlatTreeBuilder(std::string_view parsed, std::vector<FlatValue>& flat, std::vector<std::size_t>& opened,
                    std::string& pieces, boost::json::monotonic_resource& memory) noexcept
        : text(parsed), values(flat), open(opened), parts(pieces), arena(memory) {}

    std::string_view text;
    std::vector<FlatValue>& values;
    std::vector<std::size_t>& open;
    std::string& parts;
    boost::json::monotonic_resource& arena;
    std::string_view key;  // the key of the member whose value comes next

    FlatValue& push(FlatValue::Kind kind) {
        FlatValue& value = values.emplace_back();
        value.kind_ = kind;
        value.key_ = key.data();
        value.keySize_ = key.size();
        key = {};
        return value;
    }

    void openContainer(FlatValue::Kind kind) {
        open.push_back(values.size());
        push(kind);
    }

    // `size`: its members or elements; its span reaches the last value appended.
    void closeContainer(std::size_t size) {
        FlatValue& container = values[open.back()];
        container.payload_.count = size;
        container.span_ = values.size() - open.back();
        open.pop_back();
    }

    // The whole of a text whose last part is `last`: the text itself where the parsed
    // text holds it as it is, else a copy in the arena.
    std::string_view keep(string_view last) {
        const auto at = reinterpret_cast<std::uintptr_t>(last.data());
        const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
        if (parts.empty() && at >= begin && at - begin <= text.size() && last.size() <= text.size() - (at - begin)) {
            return {last.data(), last.size()};
        }
        parts.append(last.data(), last.size());
        if (parts.empty()) return {};
        auto* copy = static_cast<char*>(arena.allocate(parts.size(), 1));
        std::memcpy(copy, parts.data(), parts.size());
        const std::string_view kept(copy, parts.size());
        parts.clear();
        return kept;
    }

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_object_begin(error_code&) {
        openContainer(FlatValue::Kind::object);
        return true;
    }
    bool on_object_end(std::size_t n, error_code&) {
        closeContainer(n);
        return true;
    }
    bool on_array_begin(error_code&) {
        openContainer(FlatValue::Kind::array);
        return true;
    }
    bool on_array_end(std::size_t n, error_code&) {
        closeContainer(n);
        return true;
    }
    bool on_key_part(string_view s, std::size_t, error_code&) {
        parts.append(s.data(), s.size());
        return true;
    }
    bool on_key(string_view s, std::size_t, error_code&) {
        key = keep(s);
        return true;
    }
    bool on_string_part(string_view s, std::size_t, error_code&) {
        parts.append(s.data(), s.size());
        return true;
    }
    bool on_string(string_view s, std::size_t, error_code&) {
        const std::string_view kept = keep(s);
        push(FlatValue::Kind::string).payload_.text = {kept.data(), kept.size()};
        return true;
    }
    bool on_number_part(string_view s, error_code&) {
        parts.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t i, string_view, error_code&) {
        parts.clear();
        push(FlatValue::Kind::int64).payload_.int64 = i;
        return true;
    }
    bool on_uint64(std::uint64_t u, string_view, error_code&) {
        parts.clear();
        push(FlatValue::Kind::uint64).payload_.uint64 = u;
        return true;
    }
    bool on_double(double d, string_view s, error_code& ec) {
        d = exactDouble(parts, std::string_view(s.data(), s.size()), d);
        if (!std::isfinite(d)) {
            ec = boost::json::error::exponent_overflow;
            return false;
        }
        push(FlatValue::Kind::number).payload_.number = d;
        return true;
    }
    bool on_bool(bool b, error_code&) {
        push(FlatValue::Kind::boolean).payload_.boolean = b;
        return true;
    }
    bool on_null(error_code&) {
        push(FlatValue::Kind::null);
        return true;
    }
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }
};

PieceParser::PieceParser()
    : buffer_(std::make_unique<unsigned char[]>(kBufferSize)), arena_(buffer_.get(), kBufferSize) {}

const FlatValue& PieceParser::parse(std::string_view text, std::size_t maxDepth) {
    arena_.release();
    values_.clear();
    open_.clear();
    parts_.clear();
    boost::json::basic_parser<FlatTreeBuilder> parser(strictParseOptions(maxDepth), text, values_, open_, parts_,
                                                      arena_);
    boost::system::error_code error;
    const std::size_t consumed = parser.write_some(false, text.data(), text.size(), error);
    if (!error && consumed < text.size()) error = boost::json::error::extra_data;
    if (error) throwInvalidJson(error, consumed);
    return values_.front();
}

}  // namespace davivived::json
