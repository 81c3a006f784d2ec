/*
 * Wraps one ICU UCollator. The constructor opens it for a locale, falling back to root, and sets
 * secondary strength and numeric collation; the destructor closes it. compare() and sortKey() both
 * convert UTF-8 to UTF-16 before calling ICU. localizedStandardOrder computes one sort key per
 * name and stable-sorts the positions by comparing those keys as bytes. loadCollationData builds a
 * default comparator and discards it.
 */
#include "text/LocalizedCompare.hpp"

#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace davivived::text {
namespace {

// The C and POSIX locales map to ICU's "en_US_POSIX", whose collation orders ASCII
// by code point and so sorts every capital before every small letter.
const char* effectiveLocale(const char* requested) {
    // Only these exact spellings map to root. "C.UTF-8" or "POSIX", for example, go to ucol_open
    // unchanged.
    if (requested == nullptr || std::strcmp(requested, "en_US_POSIX") == 0 || std::strcmp(requested, "c") == 0 ||
        std::strcmp(requested, "C") == 0) {
        return "";
    }
    return requested;
}

std::u16string toUtf16(std::string_view text) {
    // Keeps the byte count within ICU's int32_t lengths, with room to spare.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 2)) {
        throw std::length_error("text too long to collate");
    }
    std::u16string out(text.size(), u'\0');  // UTF-16 never needs more units than UTF-8 has bytes
    std::int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    // Invalid UTF-8 becomes U+FFFD rather than failing, and length receives the number of units
    // written.
    u_strFromUTF8WithSub(out.data(), static_cast<std::int32_t>(out.size()), &length, text.data(),
                         static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) throw std::runtime_error("UTF-16 conversion failed");
    // Shrinks to the units actually used. Example: "é" is two bytes but one unit, so the size goes
    // from 2 to 1.
    out.resize(static_cast<std::size_t>(length));
    return out;
}

}  // namespace

struct LocalizedStandardComparator::Collator {
    UCollator* handle = nullptr;
};

LocalizedStandardComparator::LocalizedStandardComparator() : LocalizedStandardComparator(uloc_getDefault()) {}

LocalizedStandardComparator::LocalizedStandardComparator(const char* locale, bool numericDigits)
    : collator_(new Collator) {
    UErrorCode status = U_ZERO_ERROR;
    collator_->handle = ucol_open(effectiveLocale(locale), &status);
    if (U_FAILURE(status)) {
        // ICU calls do nothing when passed a failure status, so the status is cleared before the
        // root retry.
        status = U_ZERO_ERROR;
        collator_->handle = ucol_open("", &status);
    }
    if (U_FAILURE(status) || collator_->handle == nullptr) {
        // The destructor does not run when the constructor throws, so the struct is freed here.
        delete collator_;
        throw std::runtime_error("no collation data for sorting names");
    }
    // Secondary strength: letters and accents count, case does not.
    ucol_setStrength(collator_->handle, UCOL_SECONDARY);
    // A warning left in status by ucol_open is not a failure, so it passes this call.
    ucol_setAttribute(collator_->handle, UCOL_NUMERIC_COLLATION, numericDigits ? UCOL_ON : UCOL_OFF, &status);
    if (U_FAILURE(status)) {
        ucol_close(collator_->handle);
        delete collator_;
        throw std::runtime_error("numeric collation unavailable");
    }
}

LocalizedStandardComparator::~LocalizedStandardComparator() {
    ucol_close(collator_->handle);
    delete collator_;
}

int LocalizedStandardComparator::compare(std::string_view a, std::string_view b) const {
    const std::u16string left = toUtf16(a);
    const std::u16string right = toUtf16(b);
    const UCollationResult result = ucol_strcoll(collator_->handle, left.data(), static_cast<std::int32_t>(left.size()),
                                                 right.data(), static_cast<std::int32_t>(right.size()));
    // Maps ICU's result to -1, 0 or 1.
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

std::string LocalizedStandardComparator::sortKey(std::string_view text) const {
    const std::u16string units = toUtf16(text);
    const auto length = static_cast<std::int32_t>(units.size());
    // ucol_getSortKey returns the length it needs, including a terminating zero. When that is
    // larger than the buffer, the buffer grows and the call repeats. Example: 100 needed with 64
    // available, so the buffer becomes 100 bytes and the next call fits, after which the key is
    // resized to 99.
    std::string key(64, '\0');
    for (;;) {
        const std::int32_t needed =
            ucol_getSortKey(collator_->handle, units.data(), length, reinterpret_cast<std::uint8_t*>(key.data()),
                            static_cast<std::int32_t>(key.size()));
        // A non-positive result means ICU failed.
        if (needed <= 0) throw std::runtime_error("sort key failed");
        if (static_cast<std::size_t>(needed) <= key.size()) {
            key.resize(static_cast<std::size_t>(needed) - 1);  // drop the terminating zero byte
            return key;
        }
        key.assign(static_cast<std::size_t>(needed), '\0');
    }
}

void loadCollationData() noexcept {
    try {
        // Constructing it loads the data; the object itself is discarded at once.
        const LocalizedStandardComparator comparator;
    } catch (...) {
        // Nothing to load: the comparator that sorts fails the same way and says so.
    }
}

std::vector<std::size_t> localizedStandardOrder(const std::vector<std::string_view>& names,
                                                const LocalizedStandardComparator& comparator) {
    std::vector<std::string> keys;
    keys.reserve(names.size());
    // One key per name, so the sort compares bytes instead of calling the collator for every
    // comparison.
    for (const std::string_view name : names) keys.push_back(comparator.sortKey(name));
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // std::string compares as unsigned bytes, matching the key order. Names equal at secondary
    // strength, such as "a" and "A", keep their input order.
    std::stable_sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    return order;
}

}  // namespace davivived::text
