/*
 * Converts between the descriptors handed over for AutoFill and a versioned JSON document, and
 * reads that document back from disk. from() builds three lists. json() writes them as one flat
 * "identities" array whose entries are told apart by "type". parse() accepts only that shape, and
 * Reader turns every deviation into a single StorageError::invalidContent naming the file. read()
 * treats a missing file as an empty set.
 */
#include "vaultstore/fill/PublishedIdentities.hpp"

#include "davivived/json/JsonWriter.hpp"
#include "davivived/text/Base64.hpp"
#include "storage/FileReading.hpp"
#include "vaultstore/storage/StorageError.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <cerrno>
#include <iterator>
#include <system_error>

namespace vaultstore {
namespace {

namespace bj = boost::json;

// The version json() writes and the only one parse() accepts.
constexpr std::int64_t kVersion = 1;
constexpr std::string_view kDomain = "domain";

// The shape Reader::domain() expects back: an identifier plus a type that must be "domain".
bj::object serviceIdentifier(std::string_view host) {
    return bj::object{{"identifier", host}, {"type", kDomain}};
}

/// Reading with one error for every way the content can be wrong.
class Reader {
public:
    // Keeps a reference to the path, so the Reader must not outlive the path it was given.
    explicit Reader(const std::filesystem::path& source) : source_(source) {}

    // Marked noreturn, so callers can go on using a value right after a failed check.
    [[noreturn]] void fail(const std::string& reason) const { throw StorageError::invalidContent(source_, reason); }

    const bj::object& object(const bj::value& value, std::string_view what) const {
        if (!value.is_object()) fail(std::string(what) + " is not an object");
        return value.get_object();
    }
    // A missing key and a value that is not a string fail alike. An empty string is accepted.
    std::string text(const bj::object& object, std::string_view key) const {
        const auto* member = object.if_contains(key);
        if (member == nullptr || !member->is_string()) fail("\"" + std::string(key) + "\" is not text");
        return std::string(member->get_string());
    }
    // Uses the URL-safe alphabet, matching encodeUrl in json().
    davivived::Bytes bytes(const bj::object& object, std::string_view key) const {
        auto decoded = davivived::base64::decodeUrl(text(object, key));
        if (!decoded) fail("\"" + std::string(key) + "\" is not base64url");
        return std::move(*decoded);
    }
    // Fails when the member is missing, is not an object, has a type other than "domain", or has
    // no text identifier.
    std::string domain(const bj::object& entry) const {
        const auto* member = entry.if_contains("serviceIdentifier");
        if (member == nullptr) fail("\"serviceIdentifier\" is missing");
        const auto& identifier = object(*member, "\"serviceIdentifier\"");
        if (text(identifier, "type") != kDomain) fail("a service identifier is not of type domain");
        return text(identifier, "identifier");
    }

private:
    const std::filesystem::path& source_;
};

}  // namespace

// Every credential gives a password entry, and those with hasOneTimeCode also give a one-time-code
// entry labelled with the username. For example, 3 credentials with 1 code give 3 passwords and 1
// code.
PublishedIdentities PublishedIdentities::from(const std::vector<CredentialDescriptor>& credentials,
                                              const std::vector<PasskeyDescriptor>& passkeys) {
    PublishedIdentities identities;
    identities.passwords.reserve(credentials.size());
    for (const auto& credential : credentials) {
        identities.passwords.push_back({credential.serviceHost, credential.username, credential.recordIdentifier});
    }
    for (const auto& credential : credentials) {
        if (credential.hasOneTimeCode) {
            identities.oneTimeCodes.push_back(
                {credential.serviceHost, credential.username, credential.recordIdentifier});
        }
    }
    identities.passkeys = passkeys;
    return identities;
}

std::string PublishedIdentities::json() const {
    bj::array entries;
    entries.reserve(passwords.size() + oneTimeCodes.size() + passkeys.size());
    // Entries are written as passwords, then codes, then passkeys. parse() keeps the order within
    // each list.
    for (const auto& password : passwords) {
        entries.push_back(bj::object{{"type", "password"},
                                     {"serviceIdentifier", serviceIdentifier(password.serviceIdentifier)},
                                     {"user", password.user},
                                     {"recordIdentifier", password.recordIdentifier}});
    }
    for (const auto& code : oneTimeCodes) {
        entries.push_back(bj::object{{"type", "oneTimeCode"},
                                     {"serviceIdentifier", serviceIdentifier(code.serviceIdentifier)},
                                     {"label", code.label},
                                     {"recordIdentifier", code.recordIdentifier}});
    }
    for (const auto& passkey : passkeys) {
        entries.push_back(bj::object{{"type", "passkey"},
                                     {"relyingPartyIdentifier", passkey.relyingPartyIdentifier},
                                     {"userName", passkey.userName},
                                     {"credentialID", davivived::base64::encodeUrl(passkey.credentialID)},
                                     {"userHandle", davivived::base64::encodeUrl(passkey.userHandle)},
                                     {"recordIdentifier", passkey.recordIdentifier}});
    }
    const bj::value document = bj::object{{"version", kVersion}, {"identities", std::move(entries)}};
    return davivived::json::write(document);
}

PublishedIdentities PublishedIdentities::parse(std::string_view text, const std::filesystem::path& source) {
    const Reader reader(source);
    std::error_code error;
    // The error_code form keeps malformed text from throwing out of the parser; it becomes "not
    // JSON". An empty file also fails here.
    const bj::value document = bj::parse(bj::string_view(text.data(), text.size()), error);
    if (error) reader.fail("not JSON");
    const auto& root = reader.object(document, "the file");
    const auto* version = root.if_contains("version");
    // The version must be the integer 1; a non-integer such as 1.0 is rejected as unknown.
    if (version == nullptr || !version->is_int64() || version->get_int64() != kVersion) reader.fail("unknown version");
    const auto* list = root.if_contains("identities");
    if (list == nullptr || !list->is_array()) reader.fail("\"identities\" is not a list");

    PublishedIdentities identities;
    // One bad entry fails the whole parse, so no partial result is ever returned.
    for (const auto& value : list->get_array()) {
        const auto& entry = reader.object(value, "an identity");
        const std::string type = reader.text(entry, "type");
        if (type == "password") {
            identities.passwords.push_back(
                {reader.domain(entry), reader.text(entry, "user"), reader.text(entry, "recordIdentifier")});
        } else if (type == "oneTimeCode") {
            identities.oneTimeCodes.push_back(
                {reader.domain(entry), reader.text(entry, "label"), reader.text(entry, "recordIdentifier")});
        } else if (type == "passkey") {
            identities.passkeys.push_back({reader.text(entry, "relyingPartyIdentifier"), reader.text(entry, "userName"),
                                           reader.bytes(entry, "credentialID"), reader.bytes(entry, "userHandle"),
                                           reader.text(entry, "recordIdentifier")});
        } else {
            // An unrecognised type fails the parse instead of being skipped.
            reader.fail("unknown identity type");
        }
    }
    return identities;
}

// Reads through readWholeFile with maxFileSize as its limit before parsing.
PublishedIdentities PublishedIdentities::read(const std::filesystem::path& file) {
    std::string content;
    try {
        content = detail::readWholeFile(file, maxFileSize);
    } catch (const StorageError& error) {
        // Only a file-system ENOENT means "nothing published yet" and gives an empty set. Every
        // other error is rethrown.
        if (error.kind() == StorageError::Case::fileSystem && error.errorNumber() == ENOENT) return {};
        throw;
    }
    return parse(content, file);
}

}  // namespace vaultstore
