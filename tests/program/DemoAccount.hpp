#pragma once
// The demo account that `corvanta-demo-server` serves: a few folders and a handful of
// everyday items (logins, one with a one-time-code seed, a card, an identity, a note),
// encrypted the way a client would have stored them, so that a person can try the
// application, and a test can drive it, without an account of their own.
//
// The master password is never built in: the caller passes it, and the demo server takes
// it from its environment or makes a random passphrase.

#include "TestVaultServer.hpp"

#include "davivived/model/ItemDraft.hpp"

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

/// The demo items, filed into the given folder ids. Passwords are drawn at random on every
/// call; everything else is the same each time.
std::vector<davivived::ItemDraft> demoItems(const DemoFolders& folders);

/// Registers the account (PBKDF2 with the default iterations, its keys made as a client
/// makes them at registration) and stores the demo folders and items, encrypted under the
/// new account's user key. Throws the library's error when a key cannot be made.
void seedDemoAccount(TestVaultServer& server, std::string_view email, std::string_view password);

}  // namespace corvanta::testing
