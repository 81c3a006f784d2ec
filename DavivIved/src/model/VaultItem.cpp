/*
 * Implements the vault item model's derived values, equality and hashing. Equality compares texts
 * by canonical Unicode equivalence, and each hashValue folds the same members through
 * canonicalHash in a fixed order, so values that compare equal hash equally. Bank accounts,
 * driver's licenses and passports list their members in a static table that both sameDocument and
 * hashDocument walk, so a member added to the table changes equality and hashing together. The
 * card's last four digits come from ICU grapheme breaking, so that only single-scalar numeric
 * characters count.
 */
#include "davivived/model/VaultItem.hpp"

#include "davivived/text/CanonicalText.hpp"
#include "davivived/text/UnicodeText.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace davivived {
namespace {

// ----- equality and hashing helpers ------------------------------------------------

// Plain and wiped texts compare and hash alike, through their views.
bool same(std::string_view a, std::string_view b) {
    return text::canonicallyEquivalent(a, b);
}

template <typename Text>
bool same(const std::optional<Text>& a, const std::optional<Text>& b) {
    if (a.has_value() != b.has_value()) return false;
    // Both absent counts as equal; one absent and one present never does.
    return !a || text::canonicallyEquivalent(*a, *b);
}

bool same(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // Lists match only when they have the same length and their entries are pairwise equivalent in
    // order.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) { return same(x, y); });
}

void combine(std::size_t& seed, std::size_t value) noexcept {
    // Mixes value into seed so that the order of combining matters, because the shifted seed feeds
    // every step.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

std::size_t hashOf(std::string_view text) {
    return text::canonicalHash(text);
}
template <typename Text>
std::size_t hashOf(const std::optional<Text>& text) {
    // An absent text hashes to the same constant that Attachment and ItemDraft use for an absent
    // text.
    return text ? text::canonicalHash(*text) : 0x5bd1e995;
}
std::size_t hashOf(const std::optional<Instant>& date) {
    // Hashes the instant's raw tick count, and an absent date uses its own constant.
    return date ? std::hash<Instant::rep>{}(date->time_since_epoch().count()) : 0x27d4eb2f;
}
std::size_t hashOf(bool value) {
    // False maps to 2, so neither value mixes in zero.
    return value ? 1 : 2;
}

template <typename Element, typename Hash>
std::size_t hashList(const std::vector<Element>& list, Hash&& hash) {
    // Seeding with the size makes an empty list hash to 0 and gives lists of different lengths
    // different starting seeds.
    std::size_t seed = list.size();
    for (const auto& element : list) combine(seed, hash(element));
    return seed;
}

// ----- last four digits ---------------------------------------------------------------

bool isNumeric(UChar32 scalar) {
    // Any Unicode numeric type counts, so digits of other scripts and numeric symbols such as
    // fractions are kept as well as ASCII digits.
    return u_getIntPropertyValue(scalar, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// The characters (extended grapheme clusters) of the text that are single numeric scalars.
std::vector<UChar32> numericCharacters(std::string_view text) {
    std::vector<UChar32> kept;
    // An all-ASCII text skips ICU, and in it only '0' to '9' are kept.
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        // In ASCII every digit is a character of its own.
        for (const char c : text) {
            if (c >= '0' && c <= '9') kept.push_back(c);
        }
        return kept;
    }
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // If ICU cannot create the iterator, no characters are reported, and lastFour then yields
    // nothing.
    if (U_FAILURE(status) || !characters) return kept;
    characters->setText(unicode);
    int32_t start = characters->first();
    // Each step covers one grapheme cluster, running from start to end.
    for (int32_t end = characters->next(); end != icu::BreakIterator::DONE; start = end, end = characters->next()) {
        const UChar32 scalar = unicode.char32At(start);
        // A digit '1' followed by a combining keycap mark is one cluster of two scalars, so end -
        // start is 2 while U16_LENGTH is 1, and the cluster is skipped.
        if (U16_LENGTH(scalar) != end - start) continue;  // a character of several scalars
        if (isNumeric(scalar)) kept.push_back(scalar);
    }
    return kept;
}

}  // namespace

// ----- derived members ------------------------------------------------------------------

std::optional<std::string> VaultItem::Card::lastFour() const {
    // An absent number is read as empty text, which keeps no digits and so yields nullopt.
    const std::vector<UChar32> kept = numericCharacters(number ? std::string_view(*number) : std::string_view());
    if (kept.size() < 4) return std::nullopt;
    std::string out;
    // Takes the last four kept digits in order and re-encodes each as UTF-8, so "4111 1111 1111
    // 1234" keeps sixteen digits and returns "1234".
    for (auto it = kept.end() - 4; it != kept.end(); ++it) {
        icu::UnicodeString(*it).toUTF8String(out);
    }
    return out;
}

std::optional<std::string> VaultItem::Identity::fullName() const {
    std::string joined;
    // Joins first, middle and last name with single spaces and skips absent or blank parts. For
    // example, " Ada ", an absent middle name and "Lovelace" give "Ada Lovelace", and all-blank
    // parts give nullopt.
    for (const auto* part : {&firstName, &middleName, &lastName}) {
        if (!*part) continue;
        const std::string trimmed = text::trimmingWhitespace(**part);
        if (trimmed.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += trimmed;
    }
    if (joined.empty()) return std::nullopt;
    return joined;
}

bool VaultItem::CustomField::booleanValue() const {
    // Only a boolean field whose value lowercases to exactly "true" is true, so "TRUE" counts but
    // "1" or " true" with a leading space does not.
    return kind == Kind::boolean && value && text::lowercased(*value) == "true";
}

std::optional<VaultItem::CustomField::Kind> VaultItem::CustomField::kindFromServerType(std::int64_t type) noexcept {
    // The server codes 0, 1 and 2 map to kinds, and any other code, such as 3, yields nullopt.
    switch (type) {
        case 0:
            return Kind::text;
        case 1:
            return Kind::hidden;
        case 2:
            return Kind::boolean;
        default:
            return std::nullopt;
    }
}

std::int64_t VaultItem::CustomField::serverType(Kind kind) noexcept {
    // This is the inverse of kindFromServerType.
    switch (kind) {
        case Kind::text:
            return 0;
        case Kind::hidden:
            return 1;
        case Kind::boolean:
            return 2;
    }
    // This line is reached only for a value outside the enum's named kinds.
    return 0;
}

ItemKind kindOf(const VaultItem::Content& content) noexcept {
    // The content's alternatives are in the order of the kinds.
    static_assert(std::variant_size_v<VaultItem::Content> == ItemKind::allCases().size());
    // If an alternative is added to Content without a matching kind, the static_assert fails the
    // build instead of letting this index run past allCases.
    return ItemKind::allCases()[content.index()];
}

ItemKind VaultItem::kind() const noexcept {
    return kindOf(content);
}

const VaultItem::Login* VaultItem::login() const noexcept {
    // Returns null when the content holds another alternative. The pointer points into this item,
    // so it stays valid only while the item keeps the same alternative.
    return std::get_if<Login>(&content);
}

// ----- equality --------------------------------------------------------------------------

bool operator==(const VaultItem::PasswordHistoryEntry& a, const VaultItem::PasswordHistoryEntry& b) {
    // Dates compare exactly, and only the password compares canonically.
    return same(a.password, b.password) && a.lastUsedDate == b.lastUsedDate;
}

bool operator==(const VaultItem::Login& a, const VaultItem::Login& b) {
    // Passkeys and history entries compare with their own operator==.
    return same(a.username, b.username) && same(a.password, b.password) && same(a.totpSeed, b.totpSeed) &&
           same(a.uris, b.uris) && a.passkeys == b.passkeys && a.passwordHistory == b.passwordHistory;
}

bool operator==(const VaultItem::Card& a, const VaultItem::Card& b) {
    return same(a.cardholderName, b.cardholderName) && same(a.brand, b.brand) && same(a.number, b.number) &&
           same(a.expMonth, b.expMonth) && same(a.expYear, b.expYear) && same(a.code, b.code);
}

namespace {
template <typename Visit>
void forEachIdentityMember(const VaultItem::Identity& i, Visit&& visit) {
    // Visits fourteen members from one pointer list and then the last four one by one, and this
    // order fixes Identity's hash order.
    for (const auto* member :
         {&i.title, &i.firstName, &i.middleName, &i.lastName, &i.address1, &i.address2, &i.address3, &i.city, &i.state,
          &i.postalCode, &i.country, &i.company, &i.email, &i.phone}) {
        visit(*member);
    }
    visit(i.ssn);
    visit(i.username);
    visit(i.passportNumber);
    visit(i.licenseNumber);
}
}  // namespace

bool operator==(const VaultItem::Identity& a, const VaultItem::Identity& b) {
    // This checks the same eighteen members that forEachIdentityMember visits, so a new Identity
    // member must be added in both places to keep equal identities hashing equally.
    return same(a.title, b.title) && same(a.firstName, b.firstName) && same(a.middleName, b.middleName) &&
           same(a.lastName, b.lastName) && same(a.address1, b.address1) && same(a.address2, b.address2) &&
           same(a.address3, b.address3) && same(a.city, b.city) && same(a.state, b.state) &&
           same(a.postalCode, b.postalCode) && same(a.country, b.country) && same(a.company, b.company) &&
           same(a.email, b.email) && same(a.phone, b.phone) && same(a.ssn, b.ssn) && same(a.username, b.username) &&
           same(a.passportNumber, b.passportNumber) && same(a.licenseNumber, b.licenseNumber);
}

bool operator==(const VaultItem::SshKey& a, const VaultItem::SshKey& b) {
    return same(a.privateKey, b.privateKey) && same(a.publicKey, b.publicKey) &&
           same(a.keyFingerprint, b.keyFingerprint);
}

namespace {
template <typename Document>
bool sameDocument(const Document& a, const Document& b) {
    // Two documents are equal when every member named in the table is canonically equivalent. A
    // member left out of members() is ignored by both equality and hashing.
    return std::all_of(Document::members().begin(), Document::members().end(),
                       [&](const auto& entry) { return same(a.*entry.member, b.*entry.member); });
}
template <typename Document>
std::size_t hashDocument(const Document& document) {
    std::size_t seed = 0;
    // Walks the same table in its order, starting from seed 0.
    for (const auto& entry : Document::members()) combine(seed, hashOf(document.*entry.member));
    return seed;
}
}  // namespace

bool operator==(const VaultItem::BankAccount& a, const VaultItem::BankAccount& b) {
    return sameDocument(a, b);
}
bool operator==(const VaultItem::DriversLicense& a, const VaultItem::DriversLicense& b) {
    return sameDocument(a, b);
}
bool operator==(const VaultItem::Passport& a, const VaultItem::Passport& b) {
    return sameDocument(a, b);
}

const std::array<DocumentMember<VaultItem::BankAccount>, 10>& VaultItem::BankAccount::members() noexcept {
    using D = BankAccount;
    // The table is built once, on the first call. Each entry pairs a name text with a pointer to a
    // member, and its order fixes the hash order.
    static const std::array<DocumentMember<D>, 10> list{{
        {"bankName", &D::bankName},
        {"nameOnAccount", &D::nameOnAccount},
        {"accountType", &D::accountType},
        {"accountNumber", &D::accountNumber},
        {"routingNumber", &D::routingNumber},
        {"branchNumber", &D::branchNumber},
        {"pin", &D::pin},
        {"swiftCode", &D::swiftCode},
        {"iban", &D::iban},
        {"bankContactPhone", &D::bankContactPhone},
    }};
    return list;
}

const std::array<DocumentMember<VaultItem::DriversLicense>, 11>& VaultItem::DriversLicense::members() noexcept {
    using D = DriversLicense;
    static const std::array<DocumentMember<D>, 11> list{{
        {"firstName", &D::firstName},
        {"middleName", &D::middleName},
        {"lastName", &D::lastName},
        {"dateOfBirth", &D::dateOfBirth},
        {"licenseNumber", &D::licenseNumber},
        {"issuingCountry", &D::issuingCountry},
        {"issuingState", &D::issuingState},
        {"issueDate", &D::issueDate},
        {"issuingAuthority", &D::issuingAuthority},
        {"expirationDate", &D::expirationDate},
        {"licenseClass", &D::licenseClass},
    }};
    return list;
}

const std::array<DocumentMember<VaultItem::Passport>, 13>& VaultItem::Passport::members() noexcept {
    using D = Passport;
    static const std::array<DocumentMember<D>, 13> list{{
        {"surname", &D::surname},
        {"givenName", &D::givenName},
        {"dateOfBirth", &D::dateOfBirth},
        {"sex", &D::sex},
        {"birthPlace", &D::birthPlace},
        {"nationality", &D::nationality},
        {"passportNumber", &D::passportNumber},
        {"passportType", &D::passportType},
        {"issuingCountry", &D::issuingCountry},
        {"issuingAuthority", &D::issuingAuthority},
        {"issueDate", &D::issueDate},
        {"expirationDate", &D::expirationDate},
        {"nationalIdentificationNumber", &D::nationalIdentificationNumber},
    }};
    return list;
}

bool operator==(const VaultItem::CustomField& a, const VaultItem::CustomField& b) {
    // The kind compares exactly, while the name and value compare canonically.
    return same(a.name, b.name) && same(a.value, b.value) && a.kind == b.kind;
}

bool operator==(const VaultItem& a, const VaultItem& b) {
    // Every stored member takes part: dates, flags and nested values compare exactly or by their
    // own operator==, and texts compare canonically.
    return same(a.id, b.id) && same(a.name, b.name) && same(a.notes, b.notes) && a.favorite == b.favorite &&
           a.reprompt == b.reprompt && same(a.folderName, b.folderName) && same(a.folderId, b.folderId) &&
           a.revisionDate == b.revisionDate && a.archivedDate == b.archivedDate && a.customFields == b.customFields &&
           a.content == b.content && a.attachments == b.attachments && same(a.organizationId, b.organizationId) &&
           same(a.organizationName, b.organizationName) && a.collectionIds == b.collectionIds &&
           a.canEdit == b.canEdit && a.canViewSecrets == b.canViewSecrets && a.canDelete == b.canDelete &&
           a.canRestore == b.canRestore;
}

// ----- hashing -----------------------------------------------------------------------------

std::size_t VaultItem::PasswordHistoryEntry::hashValue() const {
    std::size_t seed = hashOf(password);
    combine(seed, hashOf(lastUsedDate));
    return seed;
}

std::size_t VaultItem::Login::hashValue() const {
    std::size_t seed = hashOf(username);
    combine(seed, hashOf(password));
    combine(seed, hashOf(totpSeed));
    combine(seed, hashList(uris, [](const std::string& uri) { return hashOf(uri); }));
    // Passkeys hash through std::hash<Passkey>, with the list length as the seed.
    combine(seed, hashList(passkeys, [](const Passkey& passkey) { return std::hash<Passkey>{}(passkey); }));
    combine(seed, hashList(passwordHistory, [](const PasswordHistoryEntry& entry) { return entry.hashValue(); }));
    return seed;
}

std::size_t VaultItem::Card::hashValue() const {
    // Mixes the six members in the order that operator== checks them.
    std::size_t seed = 0;
    combine(seed, hashOf(cardholderName));
    combine(seed, hashOf(brand));
    combine(seed, hashOf(number));
    combine(seed, hashOf(expMonth));
    combine(seed, hashOf(expYear));
    combine(seed, hashOf(code));
    return seed;
}

std::size_t VaultItem::Identity::hashValue() const {
    std::size_t seed = 0;
    forEachIdentityMember(*this, [&](const auto& member) { combine(seed, hashOf(member)); });
    return seed;
}

std::size_t VaultItem::SshKey::hashValue() const {
    std::size_t seed = hashOf(privateKey);
    combine(seed, hashOf(publicKey));
    combine(seed, hashOf(keyFingerprint));
    return seed;
}

std::size_t VaultItem::BankAccount::hashValue() const {
    return hashDocument(*this);
}
std::size_t VaultItem::DriversLicense::hashValue() const {
    return hashDocument(*this);
}
std::size_t VaultItem::Passport::hashValue() const {
    return hashDocument(*this);
}

std::size_t VaultItem::CustomField::hashValue() const {
    std::size_t seed = hashOf(name);
    combine(seed, hashOf(value));
    combine(seed, static_cast<std::size_t>(kind));
    return seed;
}

std::size_t hashValue(const VaultItem::Content& content) {
    // The alternative's index seeds the hash, so the item's kind takes part in it.
    std::size_t seed = content.index();
    combine(seed, std::visit(
                      [](const auto& payload) -> std::size_t {
                          if constexpr (std::is_same_v<std::decay_t<decltype(payload)>, VaultItem::SecureNote>) {
                              // A secure note contributes 0, so every secure note's content hashes
                              // alike and rests on the index alone.
                              return 0;
                          } else {
                              return payload.hashValue();
                          }
                      },
                      content));
    return seed;
}

std::size_t VaultItem::hashValue() const {
    std::size_t seed = hashOf(id);
    combine(seed, hashOf(name));
    combine(seed, hashOf(notes));
    combine(seed, hashOf(favorite));
    combine(seed, hashOf(reprompt));
    combine(seed, hashOf(folderName));
    combine(seed, hashOf(folderId));
    // revisionDate is not optional, so it is wrapped in order to reuse the optional-date hash.
    combine(seed, hashOf(std::optional<Instant>(revisionDate)));
    combine(seed, hashOf(archivedDate));
    combine(seed, hashList(customFields, [](const CustomField& field) { return field.hashValue(); }));
    combine(seed, davivived::hashValue(content));
    combine(seed, hashList(attachments, [](const Attachment& attachment) { return attachment.hashValue(); }));
    combine(seed, hashOf(organizationId));
    combine(seed, hashOf(organizationName));
    combine(seed, hashList(collectionIds, [](const std::string& collection) { return hashOf(collection); }));
    // The four permission flags pack into bits 0 to 3, so canEdit and canDelete set together give
    // 0b0101, which is 5.
    combine(seed, static_cast<std::size_t>(canEdit) | static_cast<std::size_t>(canViewSecrets) << 1U |
                      static_cast<std::size_t>(canDelete) << 2U | static_cast<std::size_t>(canRestore) << 3U);
    return seed;
}

}  // namespace davivived
