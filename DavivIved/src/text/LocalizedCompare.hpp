#pragma once
// The comparison by which names are put in order for people: locale-aware,
// case-insensitive, runs of digits ordered by their numeric value ("Work 9" before
// "Work 10"), accents still telling names apart.

#include <string>
#include <string_view>
#include <vector>

namespace davivived::text {

/// One ICU collator for the user's locale, set up once and reused for many comparisons.
/// The C/POSIX locale, whose collation orders by code point, falls back to the root
/// collation so that case is still ignored. Not for use from several threads at once.
class LocalizedStandardComparator {
public:
    LocalizedStandardComparator();
    /// A fixed locale ("de", "sv", ""/"root"), for tests and callers that know it.
    /// `numericDigits` false compares digits one by one ("Work 10" before "Work 9").
    explicit LocalizedStandardComparator(const char* locale, bool numericDigits = true);
    ~LocalizedStandardComparator();
    LocalizedStandardComparator(const LocalizedStandardComparator&) = delete;
    LocalizedStandardComparator& operator=(const LocalizedStandardComparator&) = delete;

    /// Negative, zero or positive as `a` sorts before, with or after `b`. Text that is
    /// not valid UTF-8 compares by its replacement characters, never fails.
    int compare(std::string_view a, std::string_view b) const;

    /// A byte string whose plain byte order is the order of compare(): compute it once
    /// per name when sorting many.
    std::string sortKey(std::string_view text) const;

private:
    struct Collator;
    Collator* collator_;
};

/// The positions 0..n-1 of `names` in ascending localized order; names that compare as
/// equal keep their relative order (a stable sort).
std::vector<std::size_t> localizedStandardOrder(const std::vector<std::string_view>& names,
                                                const LocalizedStandardComparator& comparator);

/// Loads the collation data of the default locale, which stays cached for the process:
/// the first comparator costs a millisecond or two for that, every later one microseconds.
/// For a thread with time to spare before names are sorted; never fails.
void loadCollationData() noexcept;

}  // namespace davivived::text
