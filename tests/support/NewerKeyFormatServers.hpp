#pragma once
// Two ways a server shows, at the password grant, an account in a newer key format: a token
// answer whose private key is a string of type 7, and that server's refusal of this client's
// version. For the tests of every grant that must stop at them.

#include "TestVaultServer.hpp"
#include "VaultFixture.hpp"

#include "davivived/core/Bytes.hpp"
#include "davivived/text/Base64.hpp"

#include <string>

namespace corvanta::testing {

/// An encrypted string of type 7 (its content does not matter: nothing may read it).
inline std::string typeSevenString() {
    return "7." + std::string(davivived::base64::encode(davivived::Bytes(48, 0x5a)));
}

/// The fixture's account, whose token answer carries a private key of type 7.
inline void serveTypeSevenTokenAnswer(TestVaultServer& server) {
    auto account = VaultFixture::load().serverAccount();
    account.privateKey = typeSevenString();
    server.addAccount(account);
}

/// The fixture's account, whose grant that server refuses for this client's version.
inline void serveClientVersionRefusal(TestVaultServer& server) {
    server.addAccount(VaultFixture::load().serverAccount());
    server.overrideRoute("POST", "/identity/connect/token",
                         ServerReply::json(400, R"({"error":"invalid_client_version",)"
                                                R"("error_description":"Use the other program to log in."})"));
}

}  // namespace corvanta::testing
