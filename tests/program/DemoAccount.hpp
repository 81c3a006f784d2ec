#pragma once
// The demo account that `corvanta-demo-server` serves: a few folders and a handful of
// everyday items (logins, one with a one-time-code seed, a card, an identity, a note),
// encrypted the way a client would have stored them, so that a person can try the
// application, and a test can drive it, without an account of their own.
//
// The master password is never built in: the caller passes it, and the demo server takes
// it from its environment or makes a random passphrase.

#include "TestVaultServer.hpp"

#include "davivived/crypto/KdfConfig.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/model/ItemDraft.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::testing {

struct DemoFolders {
    std::string work;
    std::string personal;
    std::string finance;
};

/// The folder names, in the order of DemoFolders' members.
const std::vector<std::string>& demoFolderNames();

/// The demo item the account keeps archived (a login it no longer uses), and when.
inline constexpr const char* kDemoArchivedItem = "Old Forum";
inline constexpr const char* kDemoArchivedDate = "2025-11-02T09:30:00.000Z";

/// The demo items, filed into the given folder ids; one of them is kDemoArchivedItem. Passwords are drawn at random on
/// every call; everything else is the same each time.
std::vector<davivived::ItemDraft> demoItems(const DemoFolders& folders);

/// Whether the demo item of that name asks for the master password before its secrets show
/// ("reprompt" 1): "Example Bank" of the everyday items, "Bank" of the distinct-secrets ones.
bool demoItemAsksForMasterPassword(std::string_view name);

/// One secret of the distinct-secrets account and a name that says where it is kept
/// ("Mail password", "Visa security code"), so that a test can report a copy it finds
/// without printing the secret.
struct NamedSecret {
    std::string name;
    davivived::SecureString value;
};

/// Which items the account holds: the everyday demo items, or items whose every secret
/// (passwords, card number and security code, one-time-code seeds, hidden and text field
/// values, identity numbers) is drawn at random on every call, at least 12 characters long,
/// so that a test can look for each one in a running program's memory and selections.
enum class DemoVariant : std::uint8_t { everyday, distinctSecrets };

/// The distinct-secrets items, filed into the given folders; every secret they hold is
/// appended to `secrets` under its name.
std::vector<davivived::ItemDraft> distinctSecretItems(const DemoFolders& folders, std::vector<NamedSecret>& secrets);

/// Registers the account (with `kdf`, PBKDF2 with the default iterations unless told, its
/// keys made as a client makes them at registration) and stores the demo folders and the variant's items,
/// encrypted under the new account's user key; the secrets of the distinct-secrets
/// variant are appended to `secrets` when it is given. With `organizations` the account also
/// shares items through organisations (SharedVaultSetup: two that open, one waiting, one
/// suspended, one with a damaged key): in the distinct-secrets variant their logins' passwords
/// and PINs are drawn at random too, and `keys`, when given, gets the account's private key
/// and the organisations' keys (base64). Throws the library's error when a key cannot be made.
/// Returns the account's user key (for data stored beside the items).
davivived::SymmetricCryptoKey seedDemoAccount(TestVaultServer& server, std::string_view email,
                                              std::string_view password, DemoVariant variant = DemoVariant::everyday,
                                              std::vector<NamedSecret>* secrets = nullptr,
                                              const davivived::KdfConfig& kdf = davivived::KdfConfig::defaultPbkdf2(),
                                              bool organizations = false, std::vector<NamedSecret>* keys = nullptr);

/// Items a client shows only as a count ("3 items are stored in a form Corvanta cannot show
/// yet."): one of a kind no client knows yet, one without a kind, and one kept in a newer
/// server's storage form (no typed member, its "data" naming a "format_version"). Their
/// names are encrypted under `userKey` as every item's are.
void seedUnshownItems(TestVaultServer& server, const davivived::SymmetricCryptoKey& userKey);

/// Turns the account `email` into one in a newer key format, as a server that offers it
/// sends one: a private key of type 7 (in the token answer and the profile) and the
/// profile's "accountKeys" with a signature key pair and a security state. False when there
/// is no such account.
bool makeNewerKeyFormat(TestVaultServer& server, const std::string& email);

}  // namespace corvanta::testing
