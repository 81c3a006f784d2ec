/*
 * Answers a browser extension's JSON requests against a vault it unlocks through the unlocker, and
 * keeps the decrypted, non-archived items in items_ until a lock. handle runs first on every
 * request. It applies the idle timeout, drops the items if the folder no longer holds a vault,
 * checks the version and type, passes the request to dispatch and refuses any answer whose
 * serialized text exceeds maximumReplySize. Unlock requests fill items_. list, fill and recordFill
 * read items_ and answer "locked" without it, while generate, stash and copy work while locked.
 * Replies carrying vault content are built in replyStorage_, and errors and plain acknowledgements
 * use default memory.
 */
#include "vaultstore/browser/ExtensionSessionHandler.hpp"

#include "vaultstore/fill/ServiceHostFilter.hpp"
#include "vaultstore/items/BrowserDraftStore.hpp"
#include "vaultstore/items/BrowserFillPayload.hpp"
#include "vaultstore/items/BrowserItemDraft.hpp"

#include "davivived/auth/PasswordGenerator.hpp"
#include "davivived/crypto/CryptoError.hpp"
#include "davivived/text/UnicodeText.hpp"

#include "platform/auth/AuthContext.hpp"
#include "platform/auth/Authenticator.hpp"

#include "davivived/core/Bytes.hpp"

#include <boost/json/serializer.hpp>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <variant>

namespace vaultstore {
namespace {

namespace bj = boost::json;
using davivived::VaultItem;

// Shared answer for a malformed request, an unknown type, a missing service and any unexpected
// failure caught in handle.
constexpr std::string_view kUnsupported = "unsupported";
constexpr std::string_view kLocked = "locked";
// Starts with a space because unlockBiometric appends it to a method name, giving for example
// "Face ID unlock is not available. Use your master password."
constexpr std::string_view kBiometricUnavailable = " unlock is not available. Use your master password.";

// Request members are read with one expected JSON kind; any other kind counts as absent,
// so 1.0 is not the integer 1 and "1" is not 1.
std::optional<std::string_view> stringMember(const bj::object& object, std::string_view key) {
    const auto* value = object.if_contains(key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    // The view points into the request's own string, so it stays valid only while the request
    // lives; every use here ends within one handle call.
    return std::string_view(value->get_string());
}

std::optional<std::int64_t> integerMember(const bj::object& object, std::string_view key) {
    const auto* value = object.if_contains(key);
    if (value == nullptr) return std::nullopt;
    if (value->is_int64()) return value->get_int64();
    // Integers beyond int64 arrive as unsigned: they only ever mean "very large".
    if (value->is_uint64()) return std::numeric_limits<std::int64_t>::max();
    // Doubles, strings, booleans and every other kind count as absent, so the caller's default
    // applies.
    return std::nullopt;
}

std::optional<bool> boolMember(const bj::object& object, std::string_view key) {
    const auto* value = object.if_contains(key);
    if (value == nullptr || !value->is_bool()) return std::nullopt;
    return value->get_bool();
}

// The start of an answer that may carry vault content, in the memory its owner chose.
bj::object reply(const bj::storage_ptr& storage) {
    bj::object answer(storage);
    // Every reply, error or not, carries "v": 1, the only version handle accepts.
    answer["v"] = 1;
    return answer;
}

// Whether the compact JSON text of `answer` is longer than `limit` bytes. Written through a
// small buffer that is wiped afterwards, since a "fill" answer carries secrets, and
// stopped as soon as the limit is passed.
bool exceedsWrittenSize(const bj::object& answer, std::size_t limit) {
    // Serializes in chunks into a fixed 4096-byte buffer and only counts the bytes. If each read
    // fills the buffer, a limit of 10000 and a 9000-byte answer give reads of 4096, 4096 and 808
    // and a result of false. A 20000-byte answer stops after the third chunk at 12288 and gives
    // true.
    bj::serializer writer;
    writer.reset(&answer);
    char buffer[4096];
    std::size_t written = 0;
    while (!writer.done() && written <= limit) written += writer.read(buffer, sizeof buffer).size();
    // The wipe runs whether the loop ended on completion or on passing the limit, and the text
    // itself is never kept.
    davivived::secureWipe(buffer, sizeof buffer);
    return written > limit;
}

bj::object errorReply(std::string_view error) {
    // Error and ok replies are built in default memory rather than replyStorage_, since they hold
    // no vault content.
    return bj::object{{"v", 1}, {"error", error}};
}

bj::object okReply() {
    return bj::object{{"v", 1}, {"ok", true}};
}

// The browser is never told of an archived item: it is neither listed nor filled.
std::vector<VaultItem> withoutArchived(std::vector<VaultItem> items) {
    // The filtering happens once at unlock, so list, fill and recordFill never see an archived
    // item.
    std::erase_if(items, [](const VaultItem& item) { return item.isArchived(); });
    return items;
}

std::string subtitle(const VaultItem& item) {
    // A login without a username gets an empty subtitle, as does any item that is not a login,
    // card or identity.
    if (const auto* login = item.login()) return login->username ? std::string(*login->username) : std::string();
    if (const auto* card = std::get_if<VaultItem::Card>(&item.content)) {
        // The last digits are part of the number: not for a card that asks for the master
        // password, nor for one whose organisation hides it.
        if (item.reprompt || !item.canViewSecrets) return {};
        const auto lastFour = card->lastFour();
        // A card with no known last four digits also gets an empty subtitle; otherwise the digits
        // follow four bullet characters and a space.
        return lastFour ? "\u2022\u2022\u2022\u2022 " + *lastFour : std::string();
    }
    if (const auto* identity = std::get_if<VaultItem::Identity>(&item.content))
        return identity->fullName().value_or(std::string());
    return {};
}

}  // namespace

// idleTimeout is compared in handle against the gap between consecutive requests, and replyStorage
// is the memory every content-bearing reply is built in.
ExtensionSessionHandler::ExtensionSessionHandler(ExtensionVaultUnlocker unlocker,
                                                 std::chrono::duration<double> idleTimeout,
                                                 std::shared_ptr<BrowserDraftStore> draftStore, Copier copier,
                                                 std::shared_ptr<platform::Authenticator> authenticator,
                                                 bj::storage_ptr replyStorage)
    : unlocker_(std::move(unlocker)),
      draftStore_(std::move(draftStore)),
      copier_(std::move(copier)),
      authenticator_(std::move(authenticator)),
      replyStorage_(std::move(replyStorage)),
      idleTimeout_(idleTimeout) {}

bj::object ExtensionSessionHandler::handle(const bj::object& request, davivived::Instant now) {
    try {
        // The idle rule comes first, on every request; a clock that went back never locks.
        if (items_ && lastActivity_ && now >= *lastActivity_ && now - *lastActivity_ >= idleTimeout_) lock();
        // Every request counts as activity, including one that is rejected below as unsupported.
        lastActivity_ = now;
        // This runs before the version check, so even a malformed request ends an unlock whose
        // vault was logged out.
        const bool folderHoldsVault = lockUnlessVaultStands();

        const auto version = request.if_contains("v");
        const auto type = stringMember(request, "type");
        // Only the JSON integer 1 passes. A version of 1.0, "1" or a missing "v" answers
        // unsupported, and so does a missing or non-string "type".
        if (version == nullptr || !version->is_int64() || version->get_int64() != 1 || !type) {
            return errorReply(kUnsupported);
        }
        bj::object answer = dispatch(*type, request, now, folderHoldsVault);
        // Only dispatched answers are measured; the early error replies are returned directly.
        if (exceedsWrittenSize(answer, maximumReplySize)) return errorReply(tooLargeError);
        return answer;
    } catch (const std::exception&) {
        // Nothing a request holds may take the host down; no reply carries the failure's
        // own text, which might hold vault content.
        return errorReply(kUnsupported);
    }
}

bj::object ExtensionSessionHandler::dispatch(std::string_view type, const bj::object& request, davivived::Instant now,
                                             bool folderHoldsVault) {
    if (type == "status") return status(now, folderHoldsVault);
    if (type == "unlockPassword") return unlockPassword(request);
    if (type == "unlockBiometric") return unlockBiometric();
    if (type == "list") return list(request);
    if (type == "fill") return fill(request, now);
    if (type == "recordFill") return recordFill(request);
    if (type == "generate") {
        bj::object answer = reply(replyStorage_);
        // Any "mode" other than exactly "passphrase", including none, produces a password.
        if (stringMember(request, "mode") == std::string_view("passphrase")) {
            const davivived::PasswordGenerator::PassphraseOptions options{
                .wordCount = integerMember(request, "words").value_or(4),
                .capitalize = boolMember(request, "capitalize").value_or(false),
                .includeDigit = boolMember(request, "digit").value_or(false)};
            // The generated string is a temporary, and assigning its view copies the text into the
            // reply before the temporary ends.
            answer["value"] = std::string_view(davivived::PasswordGenerator::passphrase(options));
        } else {
            const davivived::PasswordGenerator::PasswordOptions options{
                .length = integerMember(request, "length").value_or(20),
                .includeDigits = boolMember(request, "digits").value_or(true),
                .includeSymbols = boolMember(request, "symbols").value_or(true)};
            answer["value"] = std::string_view(davivived::PasswordGenerator::password(options));
        }
        return answer;
    }
    if (type == "stash") return stash(request);
    if (type == "copy") return copy(request);
    if (type == "lock") {
        lock();
        // Locking a handler that is already locked still answers ok.
        return okReply();
    }
    return errorReply(kUnsupported);
}

void ExtensionSessionHandler::lock() {
    items_.reset();
    // The unlocker's clear also drops its write credential, user key, metadata and sharing, so no
    // later write can use this session.
    unlocker_.clearSensitiveState();
}

bool ExtensionSessionHandler::lockUnlessVaultStands() {
    // A log-out in the application ends the vault held here at once, whether or not the
    // application had it unlocked, and whether or not its removals have run.
    const bool hasVault = unlocker_.hasVault();
    // Only an unlocked handler is locked here. The result is returned either way, so status
    // reports it without asking the unlocker again.
    if (items_ && !hasVault) lock();
    return hasVault;
}

bj::object ExtensionSessionHandler::status(davivived::Instant now, bool folderHoldsVault) const {
    // The request's own check answers both: the state never says unlocked over a folder that
    // holds no vault.
    bj::object answer = reply(replyStorage_);
    answer["state"] = items_ ? "unlocked" : "locked";
    answer["hasVault"] = folderHoldsVault;
    const auto policy = platform::AuthPolicy::deviceOwnerAuthenticationWithBiometrics;
    // This is true only when an authenticator exists and can evaluate the biometric policy now.
    // biometryName below follows the reported type, whatever this check says.
    answer["biometrics"] = authenticator_ != nullptr && authenticator_->canEvaluate(policy);
    if (authenticator_ != nullptr) {
        switch (authenticator_->biometryType()) {
            case platform::BiometryType::touchID:
                answer["biometryName"] = "Touch ID";
                break;
            case platform::BiometryType::faceID:
                answer["biometryName"] = "Face ID";
                break;
            case platform::BiometryType::none:
                break;
        }
    }
    if (const auto savedAt = unlocker_.cacheSavedAt()) {
        // The age is in whole days, rounded down: a cache saved 36 hours ago reports 1. One
        // stamped after now has a negative age, which is reported as 0.
        const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - *savedAt).count();
        answer["cacheAgeDays"] = std::max<std::int64_t>(0, age / (std::int64_t{86400} * 1000));
    }
    return answer;
}

bj::object ExtensionSessionHandler::unlockPassword(const bj::object& request) {
    const auto password = stringMember(request, "password");
    if (!password) return errorReply(kUnsupported);
    try {
        // items_ is replaced only on success, so a failed attempt leaves any earlier unlock in
        // place.
        items_ = withoutArchived(unlocker_.unlockWithPassword(*password));
        return okReply();
    } catch (const davivived::CryptoError& error) {
        // A MAC mismatch maps to the wrong-password message. Other crypto errors pass on their own
        // user sentence when they have one, and everything else gets the generic message below.
        if (error.kind() == davivived::CryptoError::Case::macMismatch) {
            return errorReply("Incorrect master password.");
        }
        if (const auto sentence = error.userSentence()) return errorReply(*sentence);
    } catch (const std::exception&) {
    }
    return errorReply("Could not unlock the vault.");
}

bj::object ExtensionSessionHandler::unlockBiometric() {
    // The name stays "Biometric" when there is no authenticator or it reports no biometry type.
    std::string name = "Biometric";
    if (authenticator_ != nullptr) {
        authenticator_->canEvaluate(platform::AuthPolicy::deviceOwnerAuthenticationWithBiometrics);
        switch (authenticator_->biometryType()) {
            case platform::BiometryType::touchID:
                name = "Touch ID";
                break;
            case platform::BiometryType::faceID:
                name = "Face ID";
                break;
            case platform::BiometryType::none:
                break;
        }
        // Any local process can start the host, so the stored key is read only after the
        // user passed the device-owner check here.
        platform::AuthContext context;
        // When biometrics cannot be evaluated, the broader device-owner policy is requested
        // instead.
        const auto policy = authenticator_->canEvaluate(platform::AuthPolicy::deviceOwnerAuthenticationWithBiometrics)
                                ? platform::AuthPolicy::deviceOwnerAuthenticationWithBiometrics
                                : platform::AuthPolicy::deviceOwnerAuthentication;
        if (!authenticator_->evaluate(context, policy, "Unlock your vault")) {
            try {
                // The same context goes to the unlocker, which reads the stored key and, when a
                // token store exists, the refresh token through it.
                items_ = withoutArchived(unlocker_.unlockWithStoredKey(&context));
                return okReply();
            } catch (const davivived::CryptoError& error) {
                // An account this program cannot open says so, rather than that the check failed.
                if (const auto sentence = error.userSentence()) return errorReply(*sentence);
            } catch (const std::exception&) {
            }
        }
    }
    // Every path that neither returns ok nor a crypto sentence ends here, including the one with
    // no authenticator.
    return errorReply(name + std::string(kBiometricUnavailable));
}

bj::object ExtensionSessionHandler::list(const bj::object& request) const {
    // The lock check comes before the kind check, so a locked handler answers "locked" to any list
    // request.
    if (!items_) return errorReply(kLocked);
    const auto kind = stringMember(request, "kind");
    const std::string_view host = stringMember(request, "host").value_or("");
    const std::string_view query =
        davivived::text::trimmedWhitespaceAndNewlinesView(stringMember(request, "query").value_or(""));
    if (!kind) return errorReply(kUnsupported);

    std::vector<const VaultItem*> matches;
    if (*kind == "login") {
        if (query.empty()) {
            std::vector<const VaultItem*> all;
            all.reserve(items_->size());
            for (const auto& item : *items_) all.push_back(&item);
            std::vector<std::string> hosts;
            if (!host.empty()) hosts.emplace_back(host);
            // With no host, an empty host list is passed to ServiceHostFilter, which decides what
            // that yields.
            matches = ServiceHostFilter::filter(all, hosts);
        } else {
            // The query is folded once for the whole scan.
            const davivived::text::FoldedSearch search(query, davivived::text::Folding::caseOnly);
            for (const auto& item : *items_) {
                const auto* login = item.login();
                if (login == nullptr) continue;
                if (search.occursIn(item.name) || (login->username && search.occursIn(*login->username))) {
                    matches.push_back(&item);
                }
            }
        }
    } else if (*kind == "identity" || *kind == "card") {
        const bool identity = *kind == "identity";
        for (const auto& item : *items_) {
            // Identity and card lists ignore host and query and keep the vault's order.
            const bool wanted = identity ? std::holds_alternative<VaultItem::Identity>(item.content)
                                         : std::holds_alternative<VaultItem::Card>(item.content);
            if (wanted) matches.push_back(&item);
        }
    } else {
        return errorReply(kUnsupported);
    }

    // The peer's numbers are clamped at 0 and added without overflow.
    const auto count = static_cast<std::uint64_t>(matches.size());
    const auto offset =
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, integerMember(request, "offset").value_or(0)));
    const auto limit = integerMember(request, "limit");
    const std::uint64_t begin = std::min(offset, count);
    std::uint64_t end = count;
    if (limit) {
        const auto clampedLimit = static_cast<std::uint64_t>(std::max<std::int64_t>(0, *limit));
        // With 10 matches, offset 3 and limit 4, the page holds indexes 3 to 6. Limit 100 stops at
        // 10, and offset 15 gives an empty page. Comparing against count - begin avoids adding a
        // huge limit to begin.
        end = std::min(count, clampedLimit > count - begin ? count : begin + clampedLimit);
    }

    bj::array page(replyStorage_);
    for (std::uint64_t index = begin; index < end; ++index) {
        const VaultItem& item = *matches[static_cast<std::size_t>(index)];
        bj::object entry(replyStorage_);
        entry["id"] = item.id;
        entry["name"] = item.name;
        entry["kind"] = *kind;
        entry["subtitle"] = subtitle(item);
        page.push_back(std::move(entry));
    }
    bj::object answer = reply(replyStorage_);
    // total is the full match count before paging, which lets the peer page through the list.
    answer["total"] = static_cast<std::int64_t>(count);
    answer["items"] = std::move(page);
    return answer;
}

bj::object ExtensionSessionHandler::fill(const bj::object& request, davivived::Instant now) const {
    if (!items_) return errorReply(kLocked);
    const auto itemID = stringMember(request, "itemId");
    // A missing or non-string itemId is answered the same way as an unknown one.
    const auto found =
        itemID ? std::find_if(items_->begin(), items_->end(), [&](const VaultItem& item) { return item.id == *itemID; })
               : items_->end();
    if (found == items_->end()) return errorReply("That item is no longer in the vault.");
    // Its secrets show only after the master password is confirmed, which a browser
    // extension cannot ask for.
    if (found->reprompt) return errorReply("Open Corvanta to use this item.");

    bj::array fields(replyStorage_);
    // Each field's value is copied into the reply together with the secret flag that
    // BrowserFillPayload set.
    for (const auto& field : BrowserFillPayload::fields(*found, now)) {
        bj::object entry(replyStorage_);
        entry["key"] = field.key;
        entry["value"] = std::string_view(field.value);
        entry["secret"] = field.secret;
        fields.push_back(std::move(entry));
    }
    bj::object answer = reply(replyStorage_);
    answer["fields"] = std::move(fields);
    return answer;
}

bj::object ExtensionSessionHandler::recordFill(const bj::object& request) const {
    if (!items_) return errorReply(kLocked);
    const auto itemID = stringMember(request, "itemId");
    // Only an id among the unlocked, non-archived items is recorded, and the unlocker ignores the
    // record when it has no usage log.
    if (!itemID ||
        std::none_of(items_->begin(), items_->end(), [&](const VaultItem& item) { return item.id == *itemID; })) {
        return errorReply(kUnsupported);
    }
    unlocker_.recordFill(*itemID);
    return okReply();
}

bj::object ExtensionSessionHandler::stash(const bj::object& request) const {
    // Stash needs no unlock; it answers unsupported when no draft store was given or the password
    // is missing or empty.
    if (!draftStore_) return errorReply(kUnsupported);
    const auto password = stringMember(request, "password");
    if (!password || password->empty()) return errorReply(kUnsupported);
    try {
        // Name and uri default to empty strings, and the password is held in a SecureString.
        draftStore_->stash(BrowserItemDraft{.name = std::string(stringMember(request, "name").value_or("")),
                                            .uri = std::string(stringMember(request, "uri").value_or("")),
                                            .password = davivived::SecureString(*password)});
        return okReply();
    } catch (const std::exception&) {
        return errorReply("Could not hand the draft to the app.");
    }
}

bj::object ExtensionSessionHandler::copy(const bj::object& request) const {
    // Copy likewise needs no unlock and refuses an empty value before the copier is called.
    if (!copier_) return errorReply(kUnsupported);
    const auto value = stringMember(request, "value");
    if (!value || value->empty()) return errorReply(kUnsupported);
    // The copier's boolean result alone decides between ok and the clipboard error.
    return copier_(*value) ? okReply() : errorReply("Could not copy to the clipboard.");
}

}  // namespace vaultstore
