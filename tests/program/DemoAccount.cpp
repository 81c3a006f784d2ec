/*
 * Seeds a loopback test vault server with a demo account. It registers the credentials through
 * RegistrationCrypto, can build shared organizations, adds three encrypted folders, and then
 * encrypts each item draft under the user key before adding it. demoItems gives fixed, readable
 * content with random passwords. distinctSecretItems draws every secret at random and records each
 * one under a name, so tests can search for it. seedDemoAccount returns the user key, which
 * seedUnshownItems needs to encrypt the names of items in unusual forms, and makeNewerKeyFormat
 * rewrites an existing account's key strings into the type-7 shape.
 */
#include "DemoAccount.hpp"

#include "SharedVaultSetup.hpp"

#include "davivived/auth/PasswordGenerator.hpp"
#include "davivived/crypto/EncString.hpp"
#include "davivived/crypto/KdfConfig.hpp"
#include "davivived/crypto/SshKey.hpp"
#include "davivived/net/RegistrationCrypto.hpp"
#include "davivived/text/Base64.hpp"
#include "davivived/vault/CipherWriter.hpp"

#include <boost/json.hpp>

#include <optional>
#include <string_view>
#include <utility>

using namespace davivived;

namespace corvanta::testing {
namespace {

// Asks PasswordGenerator for a password that always includes digits and includes symbols only when
// asked; length is passed through unchanged.
SecureString randomPassword(std::int64_t length, bool symbols) {
    return PasswordGenerator::password({.length = length, .includeDigits = true, .includeSymbols = symbols});
}

// totpSeed defaults to nullopt, so a login carries a one-time code only when a seed is given.
VaultItem::Login login(std::string username, SecureString password, std::vector<std::string> uris,
                       std::optional<SecureString> totpSeed = std::nullopt) {
    return VaultItem::Login{.username = std::move(username),
                            .password = std::move(password),
                            .totpSeed = std::move(totpSeed),
                            .uris = std::move(uris)};
}

/// `length` characters drawn from `alphabet` (the secure random source through the password
/// generator; the small bias of folding its letters into the alphabet does not matter for
/// test data).
SecureString randomFrom(std::string_view alphabet, std::int64_t length) {
    // Each drawn character is mapped into alphabet by its byte value modulo the alphabet's size.
    // For example, with kDigits (size 10) a drawn 'A' (65) becomes '5'. The alphabet must not be
    // empty, or the modulo divides by zero.
    SecureString drawn = randomPassword(length, true);
    SecureString out;
    for (const char c : drawn) out += alphabet[static_cast<unsigned char>(c) % alphabet.size()];
    return out;
}

/// `value`, with a copy appended to `secrets` under `name`.
SecureString remembered(std::vector<NamedSecret>& secrets, std::string name, SecureString value) {
    // The value is copied into the list and the same value is returned, so the item and the
    // recorded secret hold equal text.
    secrets.push_back(NamedSecret{.name = std::move(name), .value = value});
    return value;
}

VaultItem::CustomField customField(std::string name, SecureString value, VaultItem::CustomField::Kind kind) {
    return VaultItem::CustomField{.name = std::move(name), .value = std::move(value), .kind = kind};
}

}  // namespace

// A static list, so every caller sees the same three names in this order. seedDemoAccount maps
// indices 0, 1 and 2 to work, personal and finance.
const std::vector<std::string>& demoFolderNames() {
    static const std::vector<std::string> names{"Work", "Personal", "Finance"};
    return names;
}

// Matches by exact name: "Example Bank" from demoItems and "Bank" from distinctSecretItems.
// seedDemoAccount sets reprompt on the ciphers of both.
bool demoItemAsksForMasterPassword(std::string_view name) {
    return name == "Example Bank" || name == "Bank";
}

// Passwords are drawn fresh on each call, so two seeded accounts differ. Every item with a
// folderId goes into one of the three folders; "Home Wi-Fi" and the archived item are left in
// none.
std::vector<ItemDraft> demoItems(const DemoFolders& folders) {
    std::vector<ItemDraft> items;
    // The seed is the well-known example from the one-time-password documents, not anyone's
    // secret: any authenticator shows the same codes, which makes the demo easy to check.
    items.push_back(ItemDraft{
        .name = "GitHub",
        .favorite = true,
        .folderId = folders.work,
        .content = login("alex.demo", randomPassword(20, true), {"https://github.com/login"},
                         SecureString("otpauth://totp/GitHub:alex.demo?secret=JBFHX9CSUMMI2IFV&issuer=GitHub"))});
    items.push_back(
        ItemDraft{.name = "Google",
                  .folderId = folders.personal,
                  .content = login("alex.demo@gmail.com", randomPassword(18, true), {"https://accounts.google.com"})});
    items.push_back(ItemDraft{.name = "Amazon",
                              .folderId = folders.personal,
                              .content = login("alex.demo@example.com", randomPassword(16, false),
                                               {"https://www.amazon.com", "https://www.amazon.de"})});
    items.push_back(
        ItemDraft{.name = "Example Bank",
                  .notes = "Customer number on the back of the card.",
                  .favorite = true,
                  .folderId = folders.finance,
                  .content = login("alexdemo", randomPassword(24, true), {"https://online.examplebank.com"})});
    // The custom fields carry fixed values; only the login password is random.
    items.push_back(ItemDraft{
        .name = "Company VPN",
        .folderId = folders.work,
        .customFields = {CustomFieldEdit(VaultItem::CustomField{.name = "Gateway",
                                                                .value = SecureString("vpn.example.com"),
                                                                .kind = VaultItem::CustomField::Kind::text}),
                         CustomFieldEdit(VaultItem::CustomField{.name = "PIN",
                                                                .value = SecureString("4721"),
                                                                .kind = VaultItem::CustomField::Kind::hidden})},
        .content = login("ademo", randomPassword(20, false), {"https://vpn.example.com"})});
    items.push_back(ItemDraft{
        .name = "Streaming",
        .folderId = folders.personal,
        .content = login("alex.demo@example.com", randomPassword(14, false), {"https://www.netflix.com/login"})});
    // A standard test card number: it passes the checksum and belongs to nobody.
    items.push_back(ItemDraft{.name = "Visa Everyday",
                              .folderId = folders.finance,
                              .content = VaultItem::Card{.cardholderName = "Alex Demo",
                                                         .brand = "Visa",
                                                         .number = SecureString("4111 1111 1111 1111"),
                                                         .expMonth = "8",
                                                         .expYear = "2030",
                                                         .code = SecureString("123")}});
    items.push_back(ItemDraft{.name = "Alex Demo",
                              .folderId = folders.personal,
                              .content = VaultItem::Identity{.title = "Mx",
                                                             .firstName = "Alex",
                                                             .lastName = "Demo",
                                                             .address1 = "12 Example Street",
                                                             .city = "Springfield",
                                                             .postalCode = "12345",
                                                             .country = "US",
                                                             .email = "alex.demo@example.com",
                                                             .phone = "+1 555 0100",
                                                             .username = "alexdemo"}});
    // A secure note keeps its content in notes, and the SecureNote value itself is empty.
    items.push_back(ItemDraft{.name = "Home Wi-Fi",
                              .notes = "Network: Demo-Home\nPassword: on the router's label\nGuest network: Demo-Guest",
                              .content = VaultItem::SecureNote{}});
    // A fresh key for each demo: a private key, even a demo's, is never kept in the sources.
    const SshKey deployKey = SshKey::generateEd25519();
    // The private key, public key and fingerprint all come from the one generated key, so they
    // match each other.
    items.push_back(ItemDraft{.name = "Deploy key",
                              .folderId = folders.work,
                              .content = VaultItem::SshKey{.privateKey = deployKey.privateKey,
                                                           .publicKey = deployKey.publicKey,
                                                           .keyFingerprint = deployKey.fingerprint}});
    items.push_back(ItemDraft{.name = "Passport",
                              .folderId = folders.personal,
                              .content = VaultItem::Passport{.surname = SecureString("Demo"),
                                                             .givenName = SecureString("Alex"),
                                                             .dateOfBirth = SecureString("1990-04-12"),
                                                             .nationality = SecureString("Exampleland"),
                                                             .passportNumber = SecureString("X1234567"),
                                                             .issueDate = SecureString("2021-06-01"),
                                                             .expirationDate = SecureString("2031-05-31")}});
    // Archived (seedDemoAccount marks it): kept out of every list but "Archive".
    items.push_back(
        ItemDraft{.name = kDemoArchivedItem,
                  .notes = "Archived: the forum closed, kept for the old posts' address.",
                  .content = login("alexdemo", randomPassword(16, false), {"https://forum.example.org/login"})});
    return items;
}

std::vector<ItemDraft> distinctSecretItems(const DemoFolders& folders, std::vector<NamedSecret>& secrets) {
    // This alphabet leaves out I, O, l, 0 and 1, which makes 57 characters.
    constexpr std::string_view kAlphanumeric = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    constexpr std::string_view kDigits = "0123456789";
    // There are 32 characters of 5 bits each, so a 32-character seed carries the 160 bits that the
    // comment below names.
    constexpr std::string_view kBase32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    // Each call draws a fresh value and records it in secrets under name before returning it.
    const auto secret = [&](std::string name, std::string_view alphabet, std::int64_t length) {
        return remembered(secrets, std::move(name), randomFrom(alphabet, length));
    };
    using Kind = VaultItem::CustomField::Kind;
    std::vector<ItemDraft> items;
    // The seeds are raw base32 of 160 bits, as an authenticator's setup shows them.
    items.push_back(ItemDraft{
        .name = "Mail",
        .favorite = true,
        .folderId = folders.personal,
        .customFields =
            {CustomFieldEdit(customField("Recovery words", secret("Mail text field", kAlphanumeric, 18), Kind::text)),
             CustomFieldEdit(customField("Backup PIN", secret("Mail hidden field", kAlphanumeric, 17), Kind::hidden))},
        .content = login("alex.mail", secret("Mail password", kAlphanumeric, 22), {"https://mail.example.com"},
                         secret("Mail one-time-code seed", kBase32, 32))});
    // Named "Bank", so demoItemAsksForMasterPassword marks it for a master-password reprompt.
    items.push_back(
        ItemDraft{.name = "Bank",
                  .folderId = folders.finance,
                  .content = login("alex.bank", secret("Bank password", kAlphanumeric, 26),
                                   {"https://bank.example.com"}, secret("Bank one-time-code seed", kBase32, 32))});
    // The card number and code are plain random digits; no checksum is applied to them.
    items.push_back(ItemDraft{.name = "Visa",
                              .folderId = folders.finance,
                              .content = VaultItem::Card{.cardholderName = "Alex Demo",
                                                         .brand = "Visa",
                                                         .number = secret("Visa number", kDigits, 16),
                                                         .expMonth = "8",
                                                         .expYear = "2030",
                                                         .code = secret("Visa security code", kDigits, 12)}});
    items.push_back(ItemDraft{
        .name = "Travel identity",
        .folderId = folders.personal,
        .content = VaultItem::Identity{.firstName = "Alex",
                                       .lastName = "Demo",
                                       .ssn = secret("Identity social security number", kAlphanumeric, 19),
                                       .passportNumber = secret("Identity passport number", kAlphanumeric, 20),
                                       .licenseNumber = secret("Identity licence number", kAlphanumeric, 21)}});
    return items;
}

davivived::SymmetricCryptoKey seedDemoAccount(TestVaultServer& server, std::string_view email,
                                              std::string_view password, DemoVariant variant,
                                              std::vector<NamedSecret>* secrets, const KdfConfig& kdf,
                                              bool organizations, std::vector<NamedSecret>* keys) {
    // makeRegisterRequest gives both the request that becomes the server account and the user key
    // that encrypts the folders and items below.
    auto registration = RegistrationCrypto::makeRegisterRequest(email, password, kdf);
    const RegisterRequest& request = registration.request;
    std::optional<SharedVaultSetup> shared;
    // drawn gathers secrets from the shared logins and from the distinct items; they reach
    // *secrets only at the end.
    std::vector<NamedSecret> drawn;
    if (organizations) {
        // Where the test looks for secrets, the shared logins' are drawn as the account's own.
        SharedVaultSetup::SecretsOf secretsOf;
        // secretsOf is set only for distinctSecrets; otherwise it stays default-constructed when
        // passed to SharedVaultSetup::make.
        if (variant == DemoVariant::distinctSecrets) {
            // Captures drawn by reference, so each shared login's password and PIN are recorded
            // under the login's name in this function's list.
            secretsOf = [&drawn](std::string_view name) {
                constexpr std::string_view kAlphanumeric = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
                const std::string prefix(name);
                SecureString loginPassword = remembered(drawn, prefix + " password", randomFrom(kAlphanumeric, 20));
                SecureString pin = remembered(drawn, prefix + " PIN", randomFrom(kAlphanumeric, 14));
                return SharedVaultSetup::LoginSecrets{std::string(loginPassword), std::string(pin)};
            };
        }
        shared.emplace(SharedVaultSetup::make(registration.userKey, 0, secretsOf));
        // keys receives the base64 of the private key's DER and of each organization key, each
        // under a readable name.
        if (keys != nullptr) {
            const auto named = [keys](std::string name, ByteView bytes) {
                keys->push_back(NamedSecret{.name = std::move(name), .value = base64::encodeSecret(bytes)});
            };
            named("private key", shared->privateKeyDer);
            for (const auto& [name, key] : shared->organizationKeys) named(name + " key", key);
        }
    }
    // With organizations, the private and public keys come from the shared setup instead of the
    // registration request; every other account field comes from the request.
    server.addAccount(
        TestVaultServer::Account{.email = request.email,
                                 .kdf = request.kdf,
                                 .kdfIterations = request.kdfIterations,
                                 .kdfMemory = request.kdfMemory,
                                 .kdfParallelism = request.kdfParallelism,
                                 .masterPasswordHash = std::string(request.masterPasswordHash),
                                 .key = request.key,
                                 .privateKey = shared ? shared->encryptedPrivateKey : request.keys.encryptedPrivateKey,
                                 .publicKey = shared ? shared->publicKey : request.keys.publicKey,
                                 .name = "Alex Demo"});
    // Each folder name is encrypted under the user key, and addFolder's return is the id that the
    // drafts' folderId fields carry.
    const auto folderId = [&](const std::string& name) {
        return server.addFolder(EncString::encrypt(asBytes(name), registration.userKey).serialized());
    };
    const auto& names = demoFolderNames();
    const DemoFolders folders{
        .work = folderId(names[0]), .personal = folderId(names[1]), .finance = folderId(names[2])};
    // The variant picks the content; only distinctSecretItems adds to drawn.
    const auto items =
        variant == DemoVariant::distinctSecrets ? distinctSecretItems(folders, drawn) : demoItems(folders);
    // Drawn secrets are appended only when the caller passed a list; otherwise they are dropped.
    if (secrets != nullptr) secrets->insert(secrets->end(), drawn.begin(), drawn.end());
    for (const auto& draft : items) {
        auto cipher = CipherWriter::create(draft, registration.userKey).toJson().as_object();
        // The archived date and reprompt are set on the JSON after encryption, as plain cipher
        // members, and are chosen by the draft's name.
        if (draft.name == kDemoArchivedItem) cipher["archivedDate"] = kDemoArchivedDate;
        if (demoItemAsksForMasterPassword(draft.name)) cipher["reprompt"] = 1;
        server.addCipher(std::move(cipher));
    }
    // The organizations and their ciphers are added after the account's own items.
    if (shared) {
        server.setOrganizations(shared->organizations);
        for (const auto& cipher : shared->ciphers) server.addCipher(cipher);
    }
    return registration.userKey;
}

// Adds three items in forms a reader may not expect: an unknown type number, a null type, and a
// login whose typed member is null with its content held in a "data" string.
void seedUnshownItems(TestVaultServer& server, const SymmetricCryptoKey& userKey) {
    const auto name = [&](std::string_view text) { return EncString::encrypt(asBytes(text), userKey).serialized(); };
    server.addCipher(boost::json::object{{"type", 99}, {"name", name("A kind from the future")}});
    server.addCipher(boost::json::object{{"type", nullptr}, {"name", name("An item without a kind")}});
    // Typed members all null, the content in the newer storage form: "data" as the text of
    // an object with a "format_version".
    server.addCipher(boost::json::object{
        {"type", 1},
        {"name", name("Stored the newer way")},
        {"login", nullptr},
        {"data", boost::json::serialize(boost::json::object{{"format_version", 2}, {"payload", name("login")}})}});
}

// Returns what changeAccount returns for email. Every key string becomes the same type-7 value,
// except that the public key keeps the account's own (or an empty string when it has none).
bool makeNewerKeyFormat(TestVaultServer& server, const std::string& email) {
    // What the newer format's strings look like from outside: type 7, then data this client
    // cannot read.
    const std::string typeSeven = "7." + std::string(base64::encode(Bytes(96, 0x37)));
    return server.changeAccount(email, [&](TestVaultServer::Account& account) {
        account.privateKey = typeSeven;
        account.accountKeys = boost::json::object{
            {"publicKeyEncryptionKeyPair",
             boost::json::object{{"wrappedPrivateKey", typeSeven}, {"publicKey", account.publicKey.value_or("")}}},
            {"signatureKeyPair", boost::json::object{{"wrappedSigningKey", typeSeven}, {"verifyingKey", typeSeven}}},
            {"securityState", boost::json::object{{"securityState", typeSeven}, {"securityVersion", 2}}}};
    });
}

}  // namespace corvanta::testing
