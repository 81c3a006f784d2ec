/*
 * Runs an in-process HTTP vault server for tests on top of a loopback server. Each request goes
 * through handle, which tries the whole-request overrides, then the path prefix check, then the
 * per-route canned replies, and finally route, which serves login, registration, token grants,
 * two-step and new-device mail, sync, folders and cipher edits. All mutable state sits in one
 * State behind a single mutex: setters and accessors take that lock, and route runs while holding
 * it. Ciphers are stored in camelCase, restyled to the chosen key style only when answered, and
 * each one's answer text is cached until a change drops it.
 */
#include "TestVaultServer.hpp"

#include "davivived/core/ServerDate.hpp"
#include "davivived/crypto/Uuid.hpp"
#include "davivived/text/Base64.hpp"
#include "davivived/text/UnicodeText.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

namespace corvanta::testing {

namespace json = boost::json;
using davivived::Instant;

namespace {

// A canned reply for one method and path, with the path taken after the prefix. The method "*"
// matches any method. A remaining count of nullopt means the reply never runs out.
struct RouteOverride {
    std::string method;
    std::string path;
    ServerReply reply;
    std::optional<int> remaining;
};

std::string normalisedEmail(std::string_view email) {
    return davivived::text::lowercased(davivived::text::trimmingWhitespaceAndNewlines(email));
}

std::string newId() {
    return davivived::Uuid::random().lowercaseString();
}

// Only the first letter changes and only for ASCII letters: "revisionDate" becomes "RevisionDate"
// in pascalCase and "Object" becomes "object" in camelCase. Names that contain "_" and the empty
// name come back unchanged.
std::string restyledKey(std::string_view key, TestVaultServer::KeyStyle style) {
    std::string out(key);
    // snake_case members (the token members) keep their spelling in every style.
    if (out.empty() || out.find('_') != std::string::npos) return out;
    char& first = out.front();
    if (style == TestVaultServer::KeyStyle::pascalCase && first >= 'a' && first <= 'z')
        first = static_cast<char>(first - 'a' + 'A');
    if (style == TestVaultServer::KeyStyle::camelCase && first >= 'A' && first <= 'Z')
        first = static_cast<char>(first - 'A' + 'a');
    return out;
}

// application/x-www-form-urlencoded as a server reads it: "+" is a space, and the first of
// two members with the same name counts.
std::map<std::string, std::string> parseForm(std::string_view body) {
    std::map<std::string, std::string> members;
    // emplace never replaces an existing entry, so for "a=1&a=2" the map keeps "1".
    for (auto& [name, value] : formMembers(body, PlusSign::space)) members.emplace(std::move(name), std::move(value));
    return members;
}

// Empty segments are skipped: "/api//ciphers/x/" yields ["api","ciphers","x"], and "/" or ""
// yields no segments.
std::vector<std::string> segments(std::string_view path) {
    std::vector<std::string> parts;
    while (!path.empty()) {
        if (path.front() == '/') {
            path.remove_prefix(1);
            continue;
        }
        const auto slash = path.find('/');
        parts.emplace_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash);
    }
    return parts;
}

std::optional<std::string> stringMember(const json::object& object, std::string_view key) {
    // The key is tried as given and then with a capital first letter, so "email" also matches
    // "Email". Only string values count; an email held as a number reads as absent.
    for (const auto& candidate : {std::string(key), restyledKey(key, TestVaultServer::KeyStyle::pascalCase)}) {
        if (const auto* value = object.if_contains(candidate); value != nullptr && value->is_string())
            return std::string(value->as_string());
    }
    return std::nullopt;
}

std::optional<std::int64_t> intMember(const json::object& object, std::string_view key) {
    for (const auto& candidate : {std::string(key), restyledKey(key, TestVaultServer::KeyStyle::pascalCase)}) {
        // Only values that fit int64 count, so a fractional or unsigned-only number reads as
        // absent here.
        if (const auto* value = object.if_contains(candidate); value != nullptr && value->is_int64())
            return value->as_int64();
    }
    return std::nullopt;
}

// ----- items as one text -----

// "data" or "partialData" in any letter case: where such a server puts an item's text.
bool isItemTextName(std::string_view name) {
    const auto same = [name](std::string_view other) {
        return name.size() == other.size() && std::equal(name.begin(), name.end(), other.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
               });
    };
    return same("data") || same("partialData");
}

// What such a server keeps beside the item's text (camelCase); every other member is the
// item's own and lives in the text.
bool isKeptBesideItemText(std::string_view name) {
    // Comparison is exact here, so "Id" is not kept; the data and partialData names are matched in
    // any letter case by isItemTextName.
    static const std::set<std::string, std::less<>> kept{
        "id",       "type",          "organizationId",      "folderId",     "favorite",    "key",
        "reprompt", "collectionIds", "revisionDate",        "creationDate", "deletedDate", "object",
        "edit",     "viewPassword",  "organizationUseTotp", "attachments",  "permissions", "lastKnownRevisionDate"};
    return kept.contains(name) || isItemTextName(name);
}

// The cipher as such a server answers it: the item's own members also as one text, "data".
json::object withItemText(const json::object& cipher) {
    json::object item;
    for (const auto& member : cipher) {
        // Only the item's own members go into the text, in the cipher's current key spelling; the
        // answered object still carries them as typed members as well.
        if (!isKeptBesideItemText(member.key())) item[member.key()] = member.value();
    }
    json::object answered = cipher;
    answered["data"] = json::serialize(item);
    return answered;
}

// A create or update as such a server stores it: a non-empty item text (an object) takes
// the place of every typed member the request carries. False when the text is no object.
bool storeItemText(json::object& cipher) {
    std::optional<std::string> text;
    // Where several item-text members are non-empty strings, the last one in member order wins.
    for (const auto& member : cipher) {
        if (isItemTextName(member.key()) && member.value().is_string() && !member.value().as_string().empty())
            text = std::string(member.value().as_string());
    }
    std::vector<std::string> names;
    for (const auto& member : cipher) {
        // Item-text members are always removed. The typed item members are removed only when a
        // text was found, so a request without a text keeps its typed members as sent.
        if ((text && !isKeptBesideItemText(member.key())) || isItemTextName(member.key()))
            names.emplace_back(member.key());
    }
    for (const auto& name : names) cipher.erase(name);
    if (!text) return true;
    boost::system::error_code failure;
    const json::value item = json::parse(*text, failure);
    // A text that is not valid JSON or not a JSON object makes the caller answer 400; the cipher
    // has already lost its removed members by then.
    if (failure || !item.is_object()) return false;
    const json::value camelCase = TestVaultServer::styled(item, TestVaultServer::KeyStyle::camelCase);
    for (const auto& member : camelCase.as_object()) {
        // Members from the text that the server keeps itself, such as id or revisionDate, are
        // ignored, so the text cannot overwrite them.
        if (!isKeptBesideItemText(member.key())) cipher[member.key()] = member.value();
    }
    return true;
}

// A stored cipher with its answer text in each key style (with and without the item text),
// made when a sync first needs it and dropped whenever the document changes: a sync of a
// large store then writes the unchanged ciphers' text instead of restyling and serialising
// every one again.
struct StoredCipher {
    json::object document;
    // There are four cached slots, one for each pairing of camelCase or other style with or
    // without the item text. An empty string means the slot has not been made, since serialised
    // JSON is never empty.
    std::array<std::string, 4> text;

    explicit StoredCipher(json::object cipher) : document(std::move(cipher)) {}
    // Every write to a stored cipher must go through changed(), which clears all four cached
    // texts; writing to document directly would leave sync serving stale text.
    json::object& changed() {
        text = {};
        return document;
    }
    const std::string& styledText(TestVaultServer::KeyStyle style, bool itemText) {
        // The index is 0 or 1 for camelCase or any other style, plus 2 when the item text is
        // included, so pascalCase with the item text uses slot 3.
        std::string& cached = text[(style == TestVaultServer::KeyStyle::camelCase ? 0U : 1U) + (itemText ? 2U : 0U)];
        if (cached.empty())
            cached = json::serialize(TestVaultServer::styled(itemText ? withItemText(document) : document, style));
        return cached;
    }
};

}  // namespace

// Holds everything the server knows. Every field is read and written only while mutex is held;
// mutex is mutable so that const accessors can lock it.
struct TestVaultServer::State {
    mutable std::mutex mutex;
    KeyStyle style = KeyStyle::camelCase;
    std::vector<Account> accounts;
    std::map<std::string, std::string> accessTokens;   // token -> e-mail
    std::map<std::string, std::string> refreshTokens;  // token -> e-mail
    std::vector<StoredCipher> ciphers;                 // in creation order
    std::vector<json::object> folders;
    std::vector<RouteOverride> overrides;
    std::vector<Override> handlers;
    Instant lastStamp{};
    std::string profileId = newId();
    std::string requiredHeader;
    std::string requiredValue;
    std::string laterKindsHeader;
    std::map<std::string, std::set<std::string>> knownDevices;  // e-mail -> identifiers
    std::map<std::string, std::string> deviceCodes;             // e-mail -> the code to give
    std::vector<TestVaultServer::Mail> mailbox;
    std::function<void(const TestVaultServer::Mail&)> mailListener;
    // Keeps the two-step codes and remember tokens. The methods an account accepts are stored on
    // the account itself in twoStep.
    TwoStepAccounts twoStep;
    std::optional<TestOrganizations> organizations;

    void annotate(json::object& cipher) const {
        if (organizations) organizations->annotate(cipher);
    }
    bool itemsAsOneText = false;

    void mailDeviceCode(const std::string& email) {
        // The code is the first six decimal digits found in a fresh random id, padded with '7'
        // when the id holds fewer than six. A new code replaces any earlier one for the same
        // address.
        const std::string digits = newId();
        std::string code;
        for (const char c : digits) {
            if (c >= '0' && c <= '9' && code.size() < 6) code += c;
        }
        while (code.size() < 6) code += '7';
        deviceCodes[email] = code;
        mailbox.push_back({email, code});
        // The listener runs while the state's lock is held, so it must not call back into this
        // server's locking methods.
        if (mailListener) mailListener(mailbox.back());
    }

    // Revision stamps strictly increase, so that two writes within one millisecond
    // still tell an old revision from a new one.
    std::string stamp() {
        auto now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
        // When the clock has not moved past the last stamp, the stamp is the last one plus 1 ms:
        // two writes at .005 get .005 and .006.
        if (now <= lastStamp) now = lastStamp + std::chrono::milliseconds(1);
        lastStamp = now;
        return davivived::formatServerDateFractional(now);
    }

    // The search is linear over creation order. The returned pointer is only valid until the
    // ciphers vector next grows or shrinks.
    StoredCipher* findCipher(const std::string& id) {
        for (auto& cipher : ciphers) {
            if (const auto* value = cipher.document.if_contains("id");
                value && value->is_string() && value->as_string() == id)
                return &cipher;
        }
        return nullptr;
    }

    Account* findAccount(const std::string& email) {
        for (auto& account : accounts) {
            if (account.email == email) return &account;
        }
        return nullptr;
    }

    std::string issueToken(std::map<std::string, std::string>& tokens, const std::string& email) {
        // The token is the URL-safe base64 of two random ids joined together. Tokens are never
        // removed on reuse, so each grant adds one more valid token.
        std::string token = davivived::base64::encodeUrl(davivived::asBytes(newId() + newId()));
        tokens.emplace(token, email);
        return token;
    }
};

TestVaultServer::TestVaultServer(std::string pathPrefix)
    : prefix_(std::move(pathPrefix)), state_(std::make_unique<State>()) {
    while (!prefix_.empty() && prefix_.back() == '/') prefix_.pop_back();
    // The loopback server calls handle for every request, possibly from its own thread, which is
    // why every state access takes the lock.
    server_ = std::make_unique<LoopbackHttpServer>([this](const RecordedRequest& request) { return handle(request); });
}

TestVaultServer::~TestVaultServer() {
    // The loopback server is stopped before the members are destroyed, so no request is still
    // running against State while it is torn down.
    stop();
}

void TestVaultServer::stop() {
    server_->stop();
}

std::string TestVaultServer::url() const {
    return server_->baseUrl() + prefix_;
}
std::uint16_t TestVaultServer::port() const {
    return server_->port();
}

void TestVaultServer::setKeyStyle(KeyStyle style) {
    const std::lock_guard lock(state_->mutex);
    state_->style = style;
}

void TestVaultServer::requireHeader(std::string name, std::string value) {
    const std::lock_guard lock(state_->mutex);
    state_->requiredHeader = std::move(name);
    state_->requiredValue = std::move(value);
}

void TestVaultServer::setKeepsItemsAsOneText(bool on) {
    const std::lock_guard lock(state_->mutex);
    state_->itemsAsOneText = on;
}

void TestVaultServer::sendLaterKindsOnlyWithHeader(std::string name) {
    const std::lock_guard lock(state_->mutex);
    state_->laterKindsHeader = std::move(name);
}

TestVaultServer::KeyStyle TestVaultServer::keyStyle() const {
    const std::lock_guard lock(state_->mutex);
    return state_->style;
}

void TestVaultServer::overrideRoute(std::string method, std::string path, ServerReply reply, std::optional<int> times) {
    const std::lock_guard lock(state_->mutex);
    state_->overrides.push_back({std::move(method), std::move(path), std::move(reply), times});
}

void TestVaultServer::overrideAll(Override handler) {
    const std::lock_guard lock(state_->mutex);
    state_->handlers.push_back(std::move(handler));
}

void TestVaultServer::clearOverrides() {
    const std::lock_guard lock(state_->mutex);
    state_->overrides.clear();
    state_->handlers.clear();
}

void TestVaultServer::addAccount(Account account) {
    const std::lock_guard lock(state_->mutex);
    // The e-mail is normalised before it is stored, so the lookups below, which normalise their
    // argument too, find it.
    account.email = normalisedEmail(account.email);
    state_->accounts.push_back(std::move(account));
}

std::optional<TestVaultServer::Account> TestVaultServer::account(const std::string& email) const {
    const std::lock_guard lock(state_->mutex);
    if (const auto* found = state_->findAccount(normalisedEmail(email))) return *found;
    return std::nullopt;
}

bool TestVaultServer::changeAccount(const std::string& email, const std::function<void(Account&)>& edit) {
    const std::lock_guard lock(state_->mutex);
    Account* found = state_->findAccount(normalisedEmail(email));
    if (found == nullptr) return false;
    // The edit callback runs under the state's lock and must not call other methods of this
    // server.
    edit(*found);
    return true;
}

std::vector<TestVaultServer::Mail> TestVaultServer::mailbox() const {
    const std::lock_guard lock(state_->mutex);
    return state_->mailbox;
}

std::optional<std::string> TestVaultServer::lastCode(const std::string& email) const {
    const std::lock_guard lock(state_->mutex);
    const std::string normalised = normalisedEmail(email);
    // The mailbox is searched from the newest entry backwards, so the most recent code sent to the
    // address wins.
    for (auto mail = state_->mailbox.rbegin(); mail != state_->mailbox.rend(); ++mail) {
        if (mail->to == normalised) return mail->code;
    }
    return std::nullopt;
}

void TestVaultServer::enableTwoStep(const std::string& email, TwoStepMethods methods) {
    const std::lock_guard lock(state_->mutex);
    if (auto* account = state_->findAccount(normalisedEmail(email))) account->twoStep = std::move(methods);
}

std::set<std::string> TestVaultServer::rememberTokens(const std::string& email) const {
    const std::lock_guard lock(state_->mutex);
    return state_->twoStep.rememberTokens(normalisedEmail(email));
}

void TestVaultServer::revokeRememberTokens(const std::string& email) {
    const std::lock_guard lock(state_->mutex);
    state_->twoStep.revokeRememberTokens(normalisedEmail(email));
}

std::set<std::string> TestVaultServer::knownDevices(const std::string& email) const {
    const std::lock_guard lock(state_->mutex);
    const auto found = state_->knownDevices.find(normalisedEmail(email));
    return found == state_->knownDevices.end() ? std::set<std::string>{} : found->second;
}

void TestVaultServer::forgetDevices(const std::string& email) {
    const std::lock_guard lock(state_->mutex);
    state_->knownDevices.erase(normalisedEmail(email));
}

void TestVaultServer::setVerifiesNewDevices(const std::string& email, bool on) {
    const std::lock_guard lock(state_->mutex);
    if (auto* account = state_->findAccount(normalisedEmail(email))) account->verifiesNewDevices = on;
}

void TestVaultServer::setMailListener(std::function<void(const Mail&)> listener) {
    const std::lock_guard lock(state_->mutex);
    state_->mailListener = std::move(listener);
}

std::string TestVaultServer::issueAccessToken() {
    const std::lock_guard lock(state_->mutex);
    // With no accounts the token is tied to an empty e-mail, and requests made with it sync a
    // profile with an empty email.
    return state_->issueToken(state_->accessTokens, state_->accounts.empty() ? "" : state_->accounts.front().email);
}

bool TestVaultServer::honoursAccessToken(const std::string& token) const {
    const std::lock_guard lock(state_->mutex);
    return state_->accessTokens.contains(token);
}

void TestVaultServer::expireAccessTokens() {
    const std::lock_guard lock(state_->mutex);
    state_->accessTokens.clear();
}

std::string TestVaultServer::issueRefreshToken() {
    const std::lock_guard lock(state_->mutex);
    return state_->issueToken(state_->refreshTokens, state_->accounts.empty() ? "" : state_->accounts.front().email);
}

std::string TestVaultServer::addCipher(json::object cipher) {
    const std::lock_guard lock(state_->mutex);
    // Stored ciphers are always camelCase. A missing or non-string id gets a fresh one, and both
    // dates default to the same single stamp.
    cipher = styled(cipher, KeyStyle::camelCase).as_object();
    if (!cipher.contains("id") || !cipher["id"].is_string()) cipher["id"] = newId();
    const std::string stamp = state_->stamp();
    if (!cipher.contains("revisionDate")) cipher["revisionDate"] = stamp;
    if (!cipher.contains("creationDate")) cipher["creationDate"] = stamp;
    if (!cipher.contains("object")) cipher["object"] = "cipher";
    // The flags are derived only when organisations are set; setOrganizations annotates again
    // later, so ciphers added before it still get them.
    state_->annotate(cipher);
    std::string id(cipher["id"].as_string());
    state_->ciphers.emplace_back(std::move(cipher));
    return id;
}

void TestVaultServer::setOrganizations(TestOrganizations organizations) {
    const std::lock_guard lock(state_->mutex);
    state_->organizations = std::move(organizations);
    // Every cipher is annotated again through changed(), which also drops its cached sync text.
    for (auto& cipher : state_->ciphers) state_->annotate(cipher.changed());
}

bool TestVaultServer::setCollectionReadOnly(const std::string& collectionId) {
    const std::lock_guard lock(state_->mutex);
    if (!state_->organizations) return false;
    auto& collections = state_->organizations->collections;
    const auto found = std::find_if(collections.begin(), collections.end(),
                                    [&](const TestOrganizations::CollectionAccess& c) { return c.id == collectionId; });
    if (found == collections.end()) return false;
    found->readOnly = true;
    // manage is cleared as well because annotate treats manage as granting edit; leaving it set
    // would keep edit true.
    found->manage = false;
    for (auto& cipher : state_->ciphers) state_->annotate(cipher.changed());
    return true;
}

std::optional<json::object> TestVaultServer::cipher(const std::string& id) const {
    const std::lock_guard lock(state_->mutex);
    // A copy of the document is returned, so changing it does not affect the server; use
    // changeCipher to edit.
    if (const auto* found = state_->findCipher(id)) return found->document;
    return std::nullopt;
}

bool TestVaultServer::changeCipher(const std::string& id, const std::function<void(json::object&)>& edit) {
    const std::lock_guard lock(state_->mutex);
    auto* found = state_->findCipher(id);
    if (found == nullptr) return false;
    edit(found->changed());
    return true;
}

bool TestVaultServer::removeCipher(const std::string& id) {
    const std::lock_guard lock(state_->mutex);
    auto* found = state_->findCipher(id);
    if (found == nullptr) return false;
    // The position is taken from the pointer's offset into the vector's storage.
    state_->ciphers.erase(state_->ciphers.begin() + (found - state_->ciphers.data()));
    return true;
}

std::vector<json::object> TestVaultServer::ciphers() const {
    const std::lock_guard lock(state_->mutex);
    std::vector<json::object> documents;
    documents.reserve(state_->ciphers.size());
    for (const auto& cipher : state_->ciphers) documents.push_back(cipher.document);
    return documents;
}

std::string TestVaultServer::addFolder(std::string encryptedName) {
    const std::lock_guard lock(state_->mutex);
    json::object folder{
        {"id", newId()}, {"name", encryptedName}, {"revisionDate", state_->stamp()}, {"object", "folder"}};
    std::string id(folder["id"].as_string());
    state_->folders.push_back(std::move(folder));
    return id;
}

std::vector<json::object> TestVaultServer::folders() const {
    const std::lock_guard lock(state_->mutex);
    return state_->folders;
}

std::vector<RecordedRequest> TestVaultServer::requests() const {
    return server_->requests();
}
std::size_t TestVaultServer::requestCount() const {
    return server_->requestCount();
}
void TestVaultServer::clearRequests() {
    server_->clearRequests();
}

std::vector<std::string> TestVaultServer::deviceIdentifiers() const {
    std::vector<std::string> identifiers;
    for (const auto& request : server_->requests()) {
        // Only password grants at the prefixed token path count, in the order they were received.
        // A grant without a deviceIdentifier contributes an empty string, because operator[]
        // inserts one.
        if (request.method != "POST" || request.path != prefix_ + "/identity/connect/token") continue;
        auto form = parseForm(request.body);
        if (form["grant_type"] == "password") identifiers.push_back(form["deviceIdentifier"]);
    }
    return identifiers;
}

RecordedRequest TestVaultServer::lastRequest() const {
    auto all = server_->requests();
    // Tests that expect a request get a thrown logic_error here instead of undefined behaviour on
    // an empty list.
    if (all.empty()) throw std::logic_error("the test vault server has received no request");
    return all.back();
}

// Keys are restyled recursively through nested objects and arrays; string values, including JSON
// held inside strings, are left as they are.
json::value TestVaultServer::styled(const json::value& value, KeyStyle style) {
    if (value.is_object()) {
        json::object out;
        for (const auto& member : value.as_object()) {
            out[restyledKey(member.key(), style)] = styled(member.value(), style);
        }
        return out;
    }
    if (value.is_array()) {
        json::array out;
        for (const auto& element : value.as_array()) out.push_back(styled(element, style));
        return out;
    }
    return value;
}

ServerReply TestVaultServer::handle(const RecordedRequest& request) {
    // Overrides first, in the order they were added.
    std::vector<Override> handlers;
    {
        const std::lock_guard lock(state_->mutex);
        // The handlers are copied and then called without the lock, so a handler may call back
        // into the server's locking methods without blocking on the mutex.
        handlers = state_->handlers;
    }
    for (const auto& handler : handlers) {
        if (auto reply = handler(request)) return std::move(*reply);
    }
    // With prefix "/vault", "/vault" and "/vault/..." pass, while "/vaultx" gets 404. The path
    // handed on has the prefix removed, so "/vault" becomes "".
    if (!prefix_.empty() && request.path != prefix_ && !request.path.starts_with(prefix_ + "/")) {
        return ServerReply::json(404, R"({"message":"Resource not found.","object":"error"})");
    }
    const std::string path = request.path.substr(prefix_.size());
    {
        const std::lock_guard lock(state_->mutex);
        auto& overrides = state_->overrides;
        for (auto it = overrides.begin(); it != overrides.end(); ++it) {
            // The first matching override in insertion order wins. Paths compare exactly,
            // including any query string the recorded path carries.
            if ((it->method != "*" && it->method != request.method) || it->path != path) continue;
            ServerReply reply = it->reply;
            // A count of 2 answers twice: the first hit leaves 1, and the second leaves 0 and
            // removes the entry. A count of 1 or less is used once. Erasing is safe because the
            // loop returns right away.
            if (it->remaining && --*it->remaining <= 0) overrides.erase(it);
            return reply;
        }
    }
    const std::lock_guard lock(state_->mutex);
    // The lock is taken again for route, so state may change between the override check and
    // routing; route assumes the lock is held throughout.
    return route(request, path);
}

// Runs under the state's lock.
ServerReply TestVaultServer::route(const RecordedRequest& request, const std::string& path) {
    State& state = *state_;
    const KeyStyle style = state.style;
    // Every JSON answer built from a value is restyled to the key style current at the start of
    // this request.
    auto answer = [style](int status, const json::value& value) {
        return ServerReply::json(status, json::serialize(styled(value, style)));
    };
    // What the server sets on an item it creates: its id, dates and record name.
    auto stampNew = [&](json::object& cipher, std::string_view object) {
        // The client's lastKnownRevisionDate is dropped, and deletedDate is set to null so that
        // new items are never in the trash.
        cipher.erase("lastKnownRevisionDate");
        cipher["id"] = newId();
        const std::string stamp = state.stamp();
        cipher["revisionDate"] = stamp;
        cipher["creationDate"] = stamp;
        cipher["deletedDate"] = nullptr;
        cipher["object"] = object;
    };
    // A cipher as this server answers it.
    auto answerCipher = [&](const json::object& cipher) {
        return answer(200, state.itemsAsOneText ? withItemText(cipher) : cipher);
    };
    auto error = [&](int status, std::string message) {
        return answer(
            status, json::object{{"message", std::move(message)}, {"validationErrors", nullptr}, {"object", "error"}});
    };
    auto parseObject = [](const std::string& body) -> std::optional<json::object> {
        boost::system::error_code failure;
        json::value value = json::parse(body, failure);
        if (failure || !value.is_object()) return std::nullopt;
        return std::move(value.as_object());
    };
    auto bearerEmail = [&]() -> std::optional<std::string> {
        const auto authorization = request.header("Authorization");
        if (!authorization || !authorization->starts_with("Bearer ")) return std::nullopt;
        // The token is everything after "Bearer "; only tokens still held in accessTokens map back
        // to an e-mail.
        const auto found = state.accessTokens.find(authorization->substr(7));
        if (found == state.accessTokens.end()) return std::nullopt;
        return found->second;
    };
    const auto parts = segments(path);
    const std::string& method = request.method;

    // Accounts and tokens.
    if (method == "POST" && path == "/identity/accounts/prelogin") {
        const auto body = parseObject(request.body);
        const auto email = body ? stringMember(*body, "email") : std::nullopt;
        if (!email) return error(400, "The Email field is required.");
        const Account* account = state.findAccount(normalisedEmail(*email));
        const auto optionalNumber = [](const std::optional<std::int64_t>& number) -> json::value {
            if (number) return *number;
            return nullptr;
        };
        // An unknown e-mail still gets an answer, with kdf 0 and 600000 iterations and null memory
        // and parallelism.
        return answer(
            200, json::object{{"kdf", account ? account->kdf : 0},
                              {"kdfIterations", account ? account->kdfIterations : 600000},
                              {"kdfMemory", optionalNumber(account ? account->kdfMemory : std::nullopt)},
                              {"kdfParallelism", optionalNumber(account ? account->kdfParallelism : std::nullopt)}});
    }
    if (method == "POST" && (path == "/identity/accounts/register" || path == "/api/accounts/register")) {
        const auto body = parseObject(request.body);
        if (!body) return error(400, "The request body is not a JSON object.");
        Account account;
        const auto email = stringMember(*body, "email");
        const auto hash = stringMember(*body, "masterPasswordHash");
        const auto key = stringMember(*body, "key");
        const auto kdf = intMember(*body, "kdf");
        const auto iterations = intMember(*body, "kdfIterations");
        // All five fields are required; kdfMemory, kdfParallelism, name and keys are optional and
        // stay empty when missing.
        if (!email || !hash || !key || !kdf || !iterations) return error(400, "The model state is invalid.");
        account.email = normalisedEmail(*email);
        // The duplicate check runs on the normalised address, so "Bob@x" is refused once "bob@x"
        // exists.
        if (state.findAccount(account.email)) return error(400, "Email '" + account.email + "' is already taken.");
        account.masterPasswordHash = *hash;
        account.key = *key;
        account.kdf = *kdf;
        account.kdfIterations = *iterations;
        account.kdfMemory = intMember(*body, "kdfMemory");
        account.kdfParallelism = intMember(*body, "kdfParallelism");
        account.name = stringMember(*body, "name");
        if (const auto* keys = body->if_contains("keys"); keys && keys->is_object()) {
            account.publicKey = stringMember(keys->as_object(), "publicKey");
            account.privateKey = stringMember(keys->as_object(), "encryptedPrivateKey");
        }
        state.accounts.push_back(std::move(account));
        return ServerReply::empty(200);
    }
    if (method == "POST" && path == "/identity/connect/token") {
        auto form = parseForm(request.body);
        auto tokenError = [](std::string description) {
            return ServerReply::json(
                400, json::serialize(json::object{{"error", "invalid_grant"},
                                                  {"error_description", std::move(description)},
                                                  {"ErrorModel", json::object{{"Message",
                                                                               "Username or password is "
                                                                               "incorrect. Try again."},
                                                                              {"Object", "error"}}}}));
        };
        if (form["grant_type"] == "password") {
            // When a required header is set, it is checked before anything else: a missing header
            // or a different value gets invalid_request.
            if (!state.requiredHeader.empty() && request.header(state.requiredHeader) != state.requiredValue) {
                return ServerReply::json(
                    400, json::serialize(json::object{{"error", "invalid_request"},
                                                      {"error_description", kMissingHeaderDescription}}));
            }
            const std::string email = form["username"];
            const auto authEmail = request.header("Auth-Email");
            // Auth-Email must be the URL-safe base64 of the username exactly as sent.
            if (!authEmail || *authEmail != davivived::base64::encodeUrl(davivived::asBytes(email))) {
                return tokenError("Auth-Email header invalid.");
            }
            // The lookup uses the username as sent, without normalising it, so only a trimmed,
            // lowercase username finds the stored account.
            const Account* account = state.findAccount(email);
            if (account == nullptr || account->masterPasswordHash != form["password"]) {
                return tokenError("invalid_username_or_password");
            }
            std::optional<std::string> rememberToken;
            if (account->twoStep) {
                // Two-step is checked only when the account has methods set. A refusal is returned
                // as is, and a remembered device gives a token that goes back as TwoFactorToken.
                auto check = state.twoStep.check(email, *account->twoStep, form, std::chrono::system_clock::now());
                if (check.refusal) return ServerReply::json(400, *check.refusal);
                rememberToken = std::move(check.rememberToken);
            }
            // operator[] creates an empty device set for the e-mail if none exists, so an unknown
            // device always counts as new here.
            if (account->verifiesNewDevices && !state.knownDevices[email].contains(form["deviceIdentifier"])) {
                const auto code = state.deviceCodes.find(email);
                // With no code supplied, a fresh code is mailed and the grant fails with
                // device_error. The client is expected to retry with newDeviceOtp.
                if (form["newDeviceOtp"].empty()) {
                    state.mailDeviceCode(email);
                    return ServerReply::json(
                        400, R"({"error":"device_error","error_description":"New device verification required"})");
                }
                if (code == state.deviceCodes.end() || code->second != form["newDeviceOtp"]) {
                    return ServerReply::json(
                        400, R"({"error":"invalid_grant","error_description":"invalid new device otp"})");
                }
                // The code is used once: it is erased and the device is remembered, so later
                // logins from that device skip the check.
                state.deviceCodes.erase(code);
                state.knownDevices[email].insert(form["deviceIdentifier"]);
            }
            json::object token{{"access_token", state.issueToken(state.accessTokens, email)},
                               {"expires_in", 3600},
                               {"token_type", "Bearer"},
                               {"refresh_token", state.issueToken(state.refreshTokens, email)},
                               {"scope", "api offline_access"},
                               {"key", account->key},
                               {"kdf", account->kdf},
                               {"kdfIterations", account->kdfIterations},
                               {"resetMasterPassword", false}};
            if (account->privateKey) token["privateKey"] = *account->privateKey;
            if (rememberToken) token["TwoFactorToken"] = *rememberToken;
            return answer(200, token);
        }
        if (form["grant_type"] == "refresh_token") {
            const auto found = state.refreshTokens.find(form["refresh_token"]);
            // The refresh token that was used stays valid; each use adds another access token and
            // another refresh token.
            if (found == state.refreshTokens.end()) return tokenError("invalid_grant");
            const std::string email = found->second;
            return answer(200, json::object{{"access_token", state.issueToken(state.accessTokens, email)},
                                            {"expires_in", 3600},
                                            {"token_type", "Bearer"},
                                            {"refresh_token", state.issueToken(state.refreshTokens, email)},
                                            {"scope", "api offline_access"}});
        }
        return ServerReply::json(400, R"({"error":"unsupported_grant_type"})");
    }

    if (method == "POST" && path == "/api/two-factor/send-email-login") {
        const auto body = parseObject(request.body);
        const auto email = body ? stringMember(*body, "email") : std::nullopt;
        const auto hash = body ? stringMember(*body, "masterPasswordHash") : std::nullopt;
        const Account* account = email ? state.findAccount(normalisedEmail(*email)) : nullptr;
        // The code is mailed only when the password hash matches and the account has two-step with
        // the email method enabled; every other case gets the same 400.
        if (account == nullptr || !hash || account->masterPasswordHash != *hash || !account->twoStep ||
            !account->twoStep->email) {
            return ServerReply::json(400, R"({"message":"Username or password is incorrect. Try again."})");
        }
        // Mail from two-step goes into the same mailbox and to the same listener as device codes,
        // still under the lock.
        state.twoStep.mailCode(account->email, [&state](const std::string& to, const std::string& code) {
            state.mailbox.push_back({to, code});
            if (state.mailListener) state.mailListener(state.mailbox.back());
        });
        return ServerReply::empty(200);
    }

    if (method == "POST" && path == "/api/accounts/resend-new-device-otp") {
        const auto body = parseObject(request.body);
        const auto email = body ? stringMember(*body, "email") : std::nullopt;
        const auto hash = body ? stringMember(*body, "masterPasswordHash") : std::nullopt;
        const Account* account = email ? state.findAccount(normalisedEmail(*email)) : nullptr;
        // The password hash must match, but verifiesNewDevices is not checked before the code is
        // mailed.
        if (account == nullptr || !hash || account->masterPasswordHash != *hash) {
            return ServerReply::json(400, R"({"message":"Invalid user."})");
        }
        state.mailDeviceCode(account->email);
        return ServerReply::empty(200);
    }

    // Everything under /api needs a token the server issued.
    if (!parts.empty() && parts.front() == "api") {
        const auto email = bearerEmail();
        // A missing, malformed or unknown bearer token gets an empty 401 for every path under
        // /api.
        if (!email) return ServerReply::empty(401);

        if (method == "GET" && path == "/api/sync") {
            // The profile id is the same for every account on this server.
            json::object profile{{"id", state.profileId}, {"email", *email}, {"object", "profile"}};
            if (const Account* account = state.findAccount(*email)) {
                profile["key"] = account->key;
                if (account->name) profile["name"] = *account->name;
                if (account->privateKey) profile["privateKey"] = *account->privateKey;
                if (account->accountKeys) profile["accountKeys"] = *account->accountKeys;
            }
            if (state.organizations) {
                profile["organizations"] =
                    json::array(state.organizations->memberships.begin(), state.organizations->memberships.end());
                if (!state.organizations->membershipsNew.empty())
                    profile["organizationsNew"] = json::array(state.organizations->membershipsNew.begin(),
                                                              state.organizations->membershipsNew.end());
            }
            // Written member by member as serialising the whole answer would write it, with
            // each cipher's text made once.
            const auto member = [style](std::string& out, std::string_view key, std::string_view valueText) {
                out += json::serialize(json::value(restyledKey(key, style)));
                out += ':';
                out += valueText;
            };
            const auto text = [style](const json::value& value) { return json::serialize(styled(value, style)); };
            std::size_t size = 0;
            // This first pass also fills each cipher's cache. The size counts one comma per
            // cipher, and the extra 4096 bytes leave room for the other members.
            for (auto& cipher : state.ciphers) size += cipher.styledText(style, state.itemsAsOneText).size() + 1;
            std::string body;
            body.reserve(size + 4096);
            body += '{';
            member(body, "object", text("sync"));
            body += ',';
            member(body, "profile", text(profile));
            body += ',';
            member(body, "folders", text(json::array(state.folders.begin(), state.folders.end())));
            body += ',';
            member(body, "collections",
                   state.organizations ? text(state.organizations->collectionsJson()) : std::string("[]"));
            body += ',';
            member(body, "ciphers", "[");
            // With no header configured, every cipher is sent; otherwise ciphers with an integer
            // type from 5 to 8 are left out unless the request carries that header, whatever its
            // value.
            const bool laterKinds = state.laterKindsHeader.empty() || request.header(state.laterKindsHeader);
            bool first = true;
            for (auto& cipher : state.ciphers) {
                if (!laterKinds) {
                    const auto* type = cipher.document.if_contains("type");
                    if (type != nullptr && type->is_int64() && type->as_int64() >= 5 && type->as_int64() <= 8) continue;
                }
                if (!first) body += ',';
                first = false;
                body += cipher.styledText(style, state.itemsAsOneText);
            }
            body += "],";
            // domains is always null and sends always an empty list; collections and policies are
            // empty lists when no organisations are set.
            member(body, "domains", "null");
            body += ',';
            member(body, "policies",
                   state.organizations
                       ? text(json::array(state.organizations->policies.begin(), state.organizations->policies.end()))
                       : std::string("[]"));
            body += ',';
            member(body, "sends", "[]");
            body += '}';
            return ServerReply::json(200, std::move(body));
        }
        if (method == "POST" && path == "/api/folders") {
            const auto body = parseObject(request.body);
            const auto name = body ? stringMember(*body, "name") : std::nullopt;
            if (!name) return error(400, "The Name field is required.");
            json::object folder{
                {"id", newId()}, {"name", *name}, {"revisionDate", state.stamp()}, {"object", "folder"}};
            state.folders.push_back(folder);
            return answer(200, folder);
        }
        if (method == "POST" && path == "/api/ciphers") {
            const auto body = parseObject(request.body);
            if (!body) return error(400, "The request body is not a JSON object.");
            // The body is restyled to camelCase before it is stored, and only an integer type is
            // required.
            json::object cipher = styled(*body, KeyStyle::camelCase).as_object();
            if (!cipher.contains("type") || !cipher["type"].is_int64())
                return error(400, "The Type field is required.");
            // The item text is applied before stamping, so the server's id and dates always
            // override any that came in the text.
            if (state.itemsAsOneText && !storeItemText(cipher)) return error(400, "The Data field is invalid.");
            stampNew(cipher, "cipher");
            // Ciphers made here are not annotated, so they carry no edit or viewPassword flags.
            if (!cipher.contains("organizationId")) cipher["organizationId"] = nullptr;
            state.ciphers.emplace_back(cipher);
            return answerCipher(cipher);
        }
        if (method == "POST" && path == "/api/ciphers/create") {
            const auto body = parseObject(request.body);
            // Only the wrapper's "cipher" and "collectionIds" keys are read, spelled exactly; the
            // inner cipher is restyled, but the wrapper is not.
            const auto* inner = body ? body->if_contains("cipher") : nullptr;
            const auto* ids = body ? body->if_contains("collectionIds") : nullptr;
            if (inner == nullptr || !inner->is_object()) return error(400, "The Cipher field is required.");
            json::object cipher = styled(*inner, KeyStyle::camelCase).as_object();
            const auto* organization = cipher.if_contains("organizationId");
            // The cipher must carry a string organizationId, an array of collection ids, and
            // organisations must be set; canCreateIn then requires every id to be a writable
            // collection of that organisation.
            if (organization == nullptr || !organization->is_string() || ids == nullptr || !ids->is_array() ||
                !state.organizations ||
                !state.organizations->canCreateIn(std::string(organization->as_string()), ids->as_array()))
                return error(400, "You must select at least one collection that you can manage.");
            stampNew(cipher, "cipherDetails");
            // The collection ids are copied from the wrapper, replacing any that were inside the
            // cipher, before annotate reads them.
            cipher["collectionIds"] = *ids;
            if (state.itemsAsOneText && !storeItemText(cipher)) return error(400, "The Data field is invalid.");
            state.annotate(cipher);
            state.ciphers.emplace_back(cipher);
            return answerCipher(cipher);
        }
        if (parts.size() >= 3 && parts[1] == "ciphers") {
            const std::string& id = parts[2];
            StoredCipher* stored = state.findCipher(id);
            // An unknown id gets 404 before the method is looked at, even for a method that has no
            // route here.
            if (stored == nullptr) return error(404, "Resource not found.");
            if (method == "PUT" && parts.size() == 4 && parts[3] == "partial") {
                const auto body = parseObject(request.body);
                if (!body) return error(400, "The request body is not a JSON object.");
                json::object& document = stored->changed();
                const auto* folder = body->if_contains("folderId");
                // A missing folderId becomes null. favorite is true only when it is sent as the
                // boolean true. This answer never includes the item text.
                document["folderId"] = folder != nullptr ? *folder : json::value();
                const auto* favorite = body->if_contains("favorite");
                document["favorite"] = favorite != nullptr && favorite->is_bool() && favorite->as_bool();
                document["revisionDate"] = state.stamp();
                return answer(200, document);
            }
            if (method == "PUT" && parts.size() == 3) {
                const auto* edit = stored->document.if_contains("edit");
                // The refusal applies only when edit is stored as false; personal ciphers have no
                // edit flag and pass.
                if (edit != nullptr && edit->is_bool() && !edit->as_bool())
                    return error(400, "You do not have permissions to edit this.");
                const auto* organization = stored->document.if_contains("organizationId");
                const auto body = parseObject(request.body);
                const auto* sent = body ? body->if_contains("organizationId") : nullptr;
                // A stored cipher with a string organizationId needs a body that carries the same
                // value, read by the exact key "organizationId". Personal ciphers skip this check.
                if (organization != nullptr && organization->is_string() && (sent == nullptr || *sent != *organization))
                    return error(400, "Organization mismatch. Re-sync if you recently moved this item.");
            }
            if (method == "PUT" && parts.size() == 3) {
                const auto body = parseObject(request.body);
                if (!body) return error(400, "The request body is not a JSON object.");
                json::object update = styled(*body, KeyStyle::camelCase).as_object();
                // A null or missing lastKnownRevisionDate skips the conflict check. Any other
                // value must parse as a date, or the update gets 400.
                if (const auto* lastKnown = update.if_contains("lastKnownRevisionDate");
                    lastKnown != nullptr && !lastKnown->is_null()) {
                    const auto known = lastKnown->is_string()
                                           ? davivived::parseServerDate(std::string_view(lastKnown->as_string()))
                                           : std::nullopt;
                    const auto current =
                        davivived::parseServerDate(std::string_view(stored->document["revisionDate"].as_string()));
                    if (!known) return error(400, "The LastKnownRevisionDate field is invalid.");
                    // Only an older date is refused: with the stored revision at .006, .005 is
                    // refused while .006 passes. An unparseable stored date lets every update
                    // through.
                    if (current && *known < *current) {
                        return error(400,
                                     "The cipher you are updating is out of date. Please save your work, sync "
                                     "your vault, and try again.");
                    }
                }
                update.erase("lastKnownRevisionDate");
                // The item text is applied before the server-owned members below are set, so the
                // text cannot change id, dates, collections or the archive mark.
                if (state.itemsAsOneText && !storeItemText(update)) return error(400, "The Data field is invalid.");
                update["id"] = id;
                json::object& document = stored->changed();
                update["creationDate"] = document["creationDate"];
                update["deletedDate"] = document.contains("deletedDate") ? document["deletedDate"] : json::value();
                // The archive mark is the server's to keep: an edit neither sets nor clears it.
                if (document.contains("archivedDate")) {
                    update["archivedDate"] = document["archivedDate"];
                } else {
                    update.erase("archivedDate");
                }
                update["revisionDate"] = state.stamp();
                update["object"] = "cipher";
                if (!update.contains("organizationId")) update["organizationId"] = nullptr;
                // The collection ids always come from the stored cipher; an update cannot move a
                // cipher between collections.
                if (document.contains("collectionIds")) update["collectionIds"] = document["collectionIds"];
                state.annotate(update);
                // The update replaces the whole document, so typed members missing from the
                // request are dropped from the stored cipher.
                document = update;
                return answerCipher(document);
            }
            if (method == "PUT" && parts.size() == 4 && parts[3] == "delete") {
                const std::string stamp = state.stamp();
                json::object& document = stored->changed();
                // This is a soft delete into the trash: one stamp is used for both dates, and the
                // answer is empty.
                document["deletedDate"] = stamp;
                document["revisionDate"] = stamp;
                return ServerReply::empty(200);
            }
            if (method == "PUT" && parts.size() == 4 && (parts[3] == "archive" || parts[3] == "unarchive")) {
                // The person's own mark: read access is enough, a read-only item included.
                const auto* deleted = stored->document.if_contains("deletedDate");
                // A cipher in the trash cannot be archived or unarchived. The edit flag is not
                // checked, so read-only items may still be archived.
                if (deleted != nullptr && !deleted->is_null())
                    return error(400, "Cannot archive or unarchive an item in the trash.");
                const std::string stamp = state.stamp();
                json::object& document = stored->changed();
                // "unarchive" sets archivedDate to null instead of removing the member.
                document["archivedDate"] = parts[3] == "archive" ? json::value(stamp) : json::value();
                document["revisionDate"] = stamp;
                return answerCipher(document);
            }
            if (method == "PUT" && parts.size() == 4 && parts[3] == "restore") {
                json::object& document = stored->changed();
                // Restoring does not check whether the cipher was in the trash; it always clears
                // deletedDate and bumps the revision.
                document["deletedDate"] = nullptr;
                document["revisionDate"] = state.stamp();
                return answerCipher(document);
            }
            if (method == "DELETE" && parts.size() == 3) {
                // The cipher is removed for good. It is found by address because stored points
                // into the vector, and the erase invalidates that pointer.
                state.ciphers.erase(std::find_if(state.ciphers.begin(), state.ciphers.end(),
                                                 [stored](const StoredCipher& c) { return &c == stored; }));
                return ServerReply::empty(200);
            }
        }
    }
    // Paths that match nothing, including known /api paths used with an unhandled method, get the
    // same 404 error object.
    return error(404, "Resource not found.");
}

}  // namespace corvanta::testing
