// The demo server as a program: the line it prints, the account it serves (logged in to and
// decrypted the way the application does) and the ways it stops.

#include "ChildProcess.hpp"
#include "DemoAccount.hpp"
#include "DemoAttachments.hpp"
#include "ErrorCapture.hpp"
#include "ExternalCommand.hpp"
#include "Files.hpp"

#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/net/TwoFactorChallenge.hpp"
#include "davivived/net/UrlSession.hpp"
#include "davivived/text/Base64.hpp"
#include "davivived/vault/PreparedLogin.hpp"
#include "davivived/vault/VaultSession.hpp"
#include "vaultstore/session/RemoteVaultLogin.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

using namespace corvanta::testing;
using namespace davivived;
namespace bjson = boost::json;

namespace {

// The fields of the server's first output line; `secrets` is filled only when readDemoLine is told
// to expect them.
struct DemoLine {
    std::string serverURL;
    std::string email;
    std::string password;
    std::map<std::string, std::string> secrets;  // only with --distinct-secrets
};

/// Reads the server's first line of output and checks it is the one JSON object it promises
/// (with the secrets' names and values when `withSecrets`).
/// The server's next line of output, as the JSON object it promises.
bjson::object readJsonLine(ChildProcess& server) {
    // Reads one byte at a time, so nothing after the line feed is consumed; a later call can then
    // still read a mail line or an answer to a command. Each byte waits up to 30 seconds, and when
    // none comes the error includes what the server wrote on standard error.
    std::string line;
    while (line.empty() || line.back() != '\n') {
        const auto byte = server.readOutput(1, std::chrono::seconds(30));
        if (!byte) throw std::runtime_error("the demo server printed no line; it said: " + server.remainingError());
        line += *byte;
    }
    // Throws when the line is not valid JSON or is not an object.
    return bjson::parse(line).as_object();
}

DemoLine readDemoLine(ChildProcess& server, bool withSecrets = false) {
    const bjson::object object = readJsonLine(server);
    // Without secrets the line holds serverURL, email and password; with --distinct-secrets it
    // also holds "secrets". The "keys" member comes only with --organization, which this helper is
    // not used with.
    EXPECT_EQ(object.size(), withSecrets ? 4U : 3U);
    DemoLine demo{std::string(object.at("serverURL").as_string()),
                  std::string(object.at("email").as_string()),
                  std::string(object.at("password").as_string()),
                  {}};
    if (withSecrets) {
        for (const auto& [name, value] : object.at("secrets").as_object()) {
            demo.secrets.emplace(std::string(name), std::string(value.as_string()));
        }
    }
    return demo;
}

/// The identifier this test device sends with its password grants.
constexpr std::string_view kDevice = "5D1C4A77-3F0B-4E2A-9C61-0B8E2F4D7A13";

/// Every secret value the item holds: passwords, seeds, card number and code, identity
/// numbers and the values of its text and hidden fields.
void collectSecrets(const VaultItem& item, std::vector<std::string>& out) {
    // Absent values are skipped, and present ones are copied into plain strings so they can be
    // compared with the printed line.
    const auto add = [&](const std::optional<SecureString>& value) {
        if (value) out.emplace_back(value->data(), value->size());
    };
    if (const auto* login = item.login()) {
        add(login->password);
        add(login->totpSeed);
    }
    if (const auto* card = std::get_if<VaultItem::Card>(&item.content)) {
        add(card->number);
        add(card->code);
    }
    if (const auto* identity = std::get_if<VaultItem::Identity>(&item.content)) {
        add(identity->ssn);
        add(identity->passportNumber);
        add(identity->licenseNumber);
    }
    for (const auto& field : item.customFields) {
        // Boolean fields are not among the secrets the distinct-secrets variant promises to name.
        if (field.kind != VaultItem::CustomField::Kind::boolean) add(field.value);
    }
}

std::vector<std::string> demoEnvironment(const std::string& password) {
    return {"CORVANTA_DEMO_PASSWORD=" + password, "CORVANTA_DEMO_EMAIL="};
}

}  // namespace

TEST(DemoVaultServer, ServesTheDemoAccountToTheApplicationsLogin) {
    // Quotes, a backslash, a control character and letters outside ASCII: the printed line
    // must stay one valid JSON object that gives the password back exactly.
    const std::string password = "Demo \"quoted\" \\ p\xc3\xa4sswort\t!";
    ChildProcess server({DEMO_SERVER_PATH}, demoEnvironment(password));
    const DemoLine demo = readDemoLine(server);
    EXPECT_EQ(demo.password, password);
    EXPECT_EQ(demo.email, "demo@example.com");
    EXPECT_TRUE(demo.serverURL.starts_with("http://127.0.0.1:")) << demo.serverURL;

    // Logs in and decrypts the way the application does, so the test checks what a client would
    // actually receive.
    const vaultstore::LiveRemoteVaultLogin login;
    const auto result = login.login(demo.serverURL, demo.email, demo.password, kDevice);
    EXPECT_EQ(result.metadata.serverURL, demo.serverURL);
    EXPECT_TRUE(result.refreshToken.has_value());
    const auto vault = VaultSession::decryptVault(result.syncData, SymmetricCryptoKey::fromData(result.userKey));

    std::set<std::string> folderNames;
    for (const auto& folder : vault.folders) folderNames.insert(folder.name);
    // Comparing sets ignores the order the server sends folders in.
    EXPECT_EQ(folderNames, std::set<std::string>(demoFolderNames().begin(), demoFolderNames().end()));

    // demoItems draws new passwords on every call, so only the members that stay the same across
    // calls are compared. Passwords are only checked to be present and non-empty.
    const auto expected = demoItems(DemoFolders{});
    // The demo items and the note that holds the demo's files.
    ASSERT_EQ(vault.items.size(), expected.size() + 1);
    std::map<std::string, const VaultItem*> byName;
    for (const auto& item : vault.items) byName.emplace(item.name, &item);
    ASSERT_TRUE(byName.contains("Travel documents"));
    const auto& files = byName.at("Travel documents")->attachments;
    // Without --large-attachment-mib the note holds exactly two files, in demoFiles' order.
    ASSERT_EQ(files.size(), 2U);
    EXPECT_EQ(files[0].fileName, "passport-scan.txt");
    EXPECT_EQ(files[1].fileName, "recovery-codes.txt");
    for (const auto& draft : expected) {
        SCOPED_TRACE(draft.name);
        ASSERT_TRUE(byName.contains(draft.name));
        const VaultItem& item = *byName.at(draft.name);
        EXPECT_EQ(item.kind().rawValue(), draft.kind().rawValue());
        EXPECT_EQ(item.notes, draft.notes);
        EXPECT_EQ(item.favorite, draft.favorite);
        EXPECT_EQ(item.customFields.size(), draft.customFields.size());
        // The drafts were filed under empty DemoFolders ids, so only whether an item has a folder
        // is compared, not which folder.
        EXPECT_EQ(item.folderName.has_value(), draft.folderId.has_value());
        // One login is archived, with the date the server keeps.
        EXPECT_EQ(item.isArchived(), draft.name == kDemoArchivedItem);
        EXPECT_EQ(item.reprompt, demoItemAsksForMasterPassword(draft.name));
        if (const auto* itemLogin = item.login()) {
            EXPECT_TRUE(itemLogin->password.has_value() && !itemLogin->password->empty());
            EXPECT_EQ(itemLogin->totpSeed.has_value(), std::get<VaultItem::Login>(draft.content).totpSeed.has_value());
        }
    }
    // GitHub is the demo login that carries a one-time-code seed.
    EXPECT_EQ(byName.at("GitHub")->folderName, "Work");
    ASSERT_TRUE(byName.at("GitHub")->login()->totpSeed.has_value());
}

TEST(DemoVaultServer, WritesEachFilesPlaintextWhereATestAsks) {
    namespace fs = std::filesystem;
    TemporaryFolder folder;
    ChildProcess server(
        {DEMO_SERVER_PATH, "--large-attachment-mib", "1", "--attachments-folder", folder.path().string()},
        demoEnvironment("files"));
    readDemoLine(server);
    const auto files = demoFiles(std::size_t{1} << 20);
    ASSERT_EQ(files.size(), 3U);
    for (const auto& file : files) {
        SCOPED_TRACE(file.fileName);
        const fs::path path = folder / file.fileName;
        EXPECT_EQ(readFile(path), file.content);
        // Masking with perms::all leaves only the permission bits, which must be exactly owner
        // read and write (0600).
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(files[2].content.size(), std::size_t{1} << 20);

    // A folder it cannot write to: it says so and serves nothing.
    ChildProcess refused({DEMO_SERVER_PATH, "--attachments-folder", (folder / "missing").string()},
                         demoEnvironment("files"));
    EXPECT_EQ(refused.wait(std::chrono::seconds(30)), 1);
    EXPECT_NE(refused.remainingError().find("corvanta-demo-server:"), std::string::npos);
    EXPECT_EQ(refused.remainingOutput(), "");
}

TEST(DemoVaultServer, ServesAnArgon2idAccountWhenAsked) {
    ChildProcess server({DEMO_SERVER_PATH, "--argon2id"}, demoEnvironment("argon two"));
    const DemoLine demo = readDemoLine(server);
    const vaultstore::LiveRemoteVaultLogin login;
    const auto result = login.login(demo.serverURL, demo.email, demo.password, kDevice);
    // The plain --argon2id flag must produce Argon2id with 3 passes, 64 MiB and 4 lanes.
    EXPECT_EQ(result.metadata.kdf, KdfConfig::argon2(3, 64, 4));
    const auto vault = VaultSession::decryptVault(result.syncData, SymmetricCryptoKey::fromData(result.userKey));
    EXPECT_EQ(vault.items.size(), demoItems(DemoFolders{}).size() + 1);
}

TEST(DemoVaultServer, SharesItemsThroughOrganisationsWhenAsked) {
    ChildProcess server({DEMO_SERVER_PATH, "--organization"}, demoEnvironment("shared vault"));
    const DemoLine demo = readDemoLine(server);
    const auto result = vaultstore::LiveRemoteVaultLogin().login(demo.serverURL, demo.email, demo.password, kDevice);
    const auto vault = VaultSession::decryptVault(result.syncData, SymmetricCryptoKey::fromData(result.userKey));
    std::size_t shared = 0;
    for (const auto& item : vault.items) shared += item.isShared() ? 1U : 0U;
    // The account's own items are unchanged by sharing: the everyday items plus the note.
    EXPECT_EQ(vault.items.size() - shared, demoItems(DemoFolders{}).size() + 1);  // and the note with the files
    EXPECT_EQ(shared, 4U);
    // Only the two organisations that open are counted. The waiting, suspended and damaged-key
    // ones stay out of this list.
    EXPECT_EQ(vault.sharing.organizations.size(), 2U);
    // Three lines about sharing, then the count of items of kinds this client does not show.
    EXPECT_EQ(vault.sharing.unshownItems, 0U);
    EXPECT_EQ(vault.sharing.notices().size(), 3U);
    // This is Family's policy that new items belong to the organisation.
    EXPECT_TRUE(vault.sharing.applies(OrganizationPolicy::personalOwnership));
}

// With distinct secrets, the shared logins' secrets are drawn too and named, the keys a test
// looks for are given, and the server answers what a test asks on its input.
TEST(DemoVaultServer, GivesTheSharedVaultsSecretsAndKeysAndAnswersOnItsInput) {
    // --organization only adds the "keys" member when it comes with --distinct-secrets.
    ChildProcess server({DEMO_SERVER_PATH, "--distinct-secrets", "--organization"}, demoEnvironment("shared"));
    const bjson::object line = readJsonLine(server);
    const bjson::object& keys = line.at("keys").as_object();
    ASSERT_EQ(keys.size(), 3U);
    const auto decoded = [&keys](const char* name) {
        // A value that fails to decode becomes empty bytes, so the size checks below fail instead
        // of throwing.
        return base64::decode(std::string(keys.at(name).as_string())).value_or(Bytes{});
    };
    EXPECT_EQ(decoded("Family key").size(), 64U);
    EXPECT_EQ(decoded("Acme key").size(), 64U);
    EXPECT_GT(decoded("private key").size(), 1000U);  // a PKCS#8 RSA-2048 key
    const auto result = vaultstore::LiveRemoteVaultLogin().login(std::string(line.at("serverURL").as_string()),
                                                                 std::string(line.at("email").as_string()),
                                                                 std::string(line.at("password").as_string()), kDevice);
    const auto vault = VaultSession::decryptVault(result.syncData, SymmetricCryptoKey::fromData(result.userKey));
    const bjson::object& secrets = line.at("secrets").as_object();
    std::size_t shared = 0;
    for (const auto& item : vault.items) {
        if (!item.isShared()) continue;
        ++shared;
        ASSERT_TRUE(item.login() != nullptr && item.login()->password) << item.name;
        // Each shared login's secrets are named after the item: "<name> password", and "<name>
        // PIN" for its one custom field.
        EXPECT_EQ(std::string_view(*item.login()->password), secrets.at(item.name + " password").as_string());
        ASSERT_EQ(item.customFields.size(), 1U);
        ASSERT_TRUE(item.customFields[0].value.has_value());
        EXPECT_EQ(std::string_view(*item.customFields[0].value), secrets.at(item.name + " PIN").as_string());
    }
    EXPECT_EQ(shared, 4U);

    // Each input line gets exactly one answer line. Without --two-step or
    // --new-device-verification no mail lines can come between a command and its answer.
    const auto ask = [&server](const std::string& command) {
        EXPECT_TRUE(server.write(command + "\n"));
        return readJsonLine(server);
    };
    // These ids are fixed in the seeded shared vault.
    const std::string routerId = "cipher 0e000000-0000-4000-8000-000000000001";
    const bjson::object router = ask(routerId).at("cipher").as_object();
    EXPECT_EQ(router.at("organizationId"), "0a000000-0000-4000-8000-000000000001");
    EXPECT_EQ(router.at("edit"), true);
    // "Shared logins" made read-only: the router, in it alone, can no longer be edited.
    EXPECT_EQ(ask("read-only 0c000000-0000-4000-8000-000000000001"), bjson::parse(R"({"readOnly":true})"));
    // The same cipher, read again after its collection was made read-only, must no longer be
    // editable.
    EXPECT_EQ(ask(routerId).at("cipher").at("edit"), false);
    EXPECT_EQ(ask("read-only no-such-collection"), bjson::parse(R"({"readOnly":false})"));
    EXPECT_EQ(ask("cipher no-such-item"), bjson::parse(R"({"cipher":null})"));
    EXPECT_EQ(ask("undo everything"), bjson::parse(R"({"error":"unknown command"})"));
}

TEST(DemoVaultServer, ServesItemsItCanOnlyCountWhenAsked) {
    ChildProcess server({DEMO_SERVER_PATH, "--unshown-items"}, demoEnvironment("unshown items"));
    const DemoLine demo = readDemoLine(server);
    const auto result = vaultstore::LiveRemoteVaultLogin().login(demo.serverURL, demo.email, demo.password, kDevice);
    const auto vault = VaultSession::decryptVault(result.syncData, SymmetricCryptoKey::fromData(result.userKey));
    EXPECT_EQ(vault.items.size(), demoItems(DemoFolders{}).size() + 1);  // and the note with the files
    // These items are counted but never decrypted into vault.items, and they produce a single
    // notice.
    EXPECT_EQ(vault.sharing.unshownItems, 3U);
    EXPECT_EQ(vault.sharing.notices(),
              std::vector<std::string>{"3 items are stored in a form Corvanta cannot show yet."});
}

TEST(DemoVaultServer, ServesAnAccountInANewerKeyFormatWhenAsked) {
    ChildProcess server({DEMO_SERVER_PATH, "--newer-key-format"}, demoEnvironment("newer format"));
    const DemoLine demo = readDemoLine(server);
    // The login itself must fail with the newer-account-format case of CryptoError.
    const auto error = corvanta::testing::cryptoErrorOf(
        [&] { vaultstore::LiveRemoteVaultLogin().login(demo.serverURL, demo.email, demo.password, kDevice); });
    EXPECT_EQ(error.kind(), CryptoError::Case::newerAccountFormat) << error.what();
}

TEST(DemoVaultServer, NamesEveryDistinctSecretItServes) {
    ChildProcess server({DEMO_SERVER_PATH, "--distinct-secrets"}, demoEnvironment("distinct secrets"));
    const DemoLine demo = readDemoLine(server, /*withSecrets=*/true);
    const auto result = vaultstore::LiveRemoteVaultLogin().login(demo.serverURL, demo.email, demo.password, kDevice);
    const auto vault = VaultSession::decryptVault(result.syncData, SymmetricCryptoKey::fromData(result.userKey));

    // Every secret the account holds is named, and nothing else is.
    std::vector<std::string> held;
    // The multiset comparison means a value held by two items must also be named twice, and no
    // named value may be missing from the vault.
    for (const auto& item : vault.items) collectSecrets(item, held);
    std::multiset<std::string> named;
    for (const auto& [name, value] : demo.secrets) named.insert(value);
    EXPECT_EQ(std::multiset<std::string>(held.begin(), held.end()), named);
    EXPECT_GE(demo.secrets.size(), 11U);
    // A copy found in memory must point at one secret: long, and none inside another.
    for (const auto& [name, value] : demo.secrets) {
        SCOPED_TRACE(name);
        EXPECT_GE(value.size(), 12U);
        for (const auto& [otherName, other] : demo.secrets) {
            if (otherName != name) {
                EXPECT_EQ(other.find(value), std::string::npos) << otherName;
            }
        }
    }
    // A second run draws new secrets.
    ChildProcess again({DEMO_SERVER_PATH, "--distinct-secrets"}, demoEnvironment("distinct secrets"));
    // The maps are compared whole, so the check passes as long as at least one value differs.
    EXPECT_NE(readDemoLine(again, /*withSecrets=*/true).secrets, demo.secrets);
}

TEST(DemoVaultServer, ATwoStepAccountGivesItsSecretAndLetsInItsAuthenticatorsCode) {
    ChildProcess server({DEMO_SERVER_PATH, "--two-step"}, demoEnvironment("two step"));
    // Reads the line here rather than through readJsonLine, so that a server that prints nothing
    // fails the test through ASSERT instead of throwing.
    std::string line;
    while (line.empty() || line.back() != '\n') {
        const auto byte = server.readOutput(1, std::chrono::seconds(30));
        ASSERT_TRUE(byte) << server.remainingError();
        line += *byte;
    }
    const bjson::object demo = bjson::parse(line).as_object();
    // The five members are serverURL, email, password, totpSecret and otpauth.
    ASSERT_EQ(demo.size(), 5U) << line;
    const std::string secret(demo.at("totpSecret").as_string());
    const std::string email(demo.at("email").as_string());
    // uriEncoded turns the space into %20 and "@" into %40; the base32 secret needs no encoding.
    EXPECT_EQ(std::string(demo.at("otpauth").as_string()),
              "otpauth://totp/Corvanta%20demo:demo%40example.com?secret=" + secret + "&issuer=Corvanta%20demo");

    const auto prepared = PreparedLogin::prepare(std::string(demo.at("serverURL").as_string()), email, "two step",
                                                 "DEMO-DEVICE", UrlSession::shared());
    try {
        // The password alone must be refused with an ApiError that carries a two-factor challenge,
        // listing the authenticator app first and then e-mail.
        prepared.grant();
        FAIL() << "the password alone let the login in";
    } catch (const ApiError& error) {
        const auto challenge = TwoFactorChallenge::of(error);
        ASSERT_TRUE(challenge.has_value()) << error.body();
        EXPECT_EQ(challenge->methods, (std::vector{TwoFactorMethod::authenticatorApp, TwoFactorMethod::email}));
    }

    // The code an authenticator app would show, from a tool of its own.
    std::FILE* tool = ::popen(("oathtool --totp -b " + secret).c_str(), "r");
    ASSERT_NE(tool, nullptr);
    char code[16] = {};
    ASSERT_NE(std::fgets(code, sizeof code, tool), nullptr);
    ASSERT_EQ(::pclose(tool), 0);
    EXPECT_NO_THROW(prepared.grant(twoFactorCodeMembers(code, TwoFactorMethod::authenticatorApp, false)));
}

TEST(DemoVaultServer, RefusesAnUnknownOption) {
    ChildProcess server({DEMO_SERVER_PATH, "--no-such-option"}, demoEnvironment("x"));
    // main ends with status 2 on any option it does not recognise.
    EXPECT_EQ(server.wait(std::chrono::seconds(10)), 2);
}

// --help names every option on standard output, serves nothing, and ends with status 0.
TEST(DemoVaultServer, HelpNamesEveryOptionAndEnds) {
    ChildProcess server({DEMO_SERVER_PATH, "--help"}, demoEnvironment("x"));
    ASSERT_EQ(server.wait(std::chrono::seconds(10)), 0) << server.remainingError();
    const std::string said = server.remainingOutput();
    for (const char* option :
         {"--argon2id", "--argon2id-settings", "--two-step", "--new-device-verification", "--require-header",
          "--distinct-secrets", "--organization", "--large-attachment-mib", "--attachments-folder",
          "--items-as-one-text", "--unshown-items", "--newer-key-format", "--help", "CORVANTA_DEMO_PASSWORD",
          "CORVANTA_DEMO_EMAIL", "\"read-only ID\"", "\"cipher ID\""}) {
        EXPECT_NE(said.find(option), std::string::npos) << option << " in " << said;
    }
    // With --help, main returns before building the server, so no address line appears.
    EXPECT_EQ(said.find("serverURL\":"), std::string::npos) << "it served: " << said;
}

TEST(DemoVaultServer, MakesARandomPasswordWhenNoneIsGiven) {
    std::vector<std::string> passwords;
    for (int run = 0; run < 2; ++run) {
        ChildProcess server({DEMO_SERVER_PATH}, demoEnvironment(""));
        const DemoLine demo = readDemoLine(server);
        // The server's passphrase has four words, capitalised and with a digit; it must be at
        // least 12 characters and differ between two runs.
        EXPECT_GE(demo.password.size(), 12U);
        EXPECT_NO_THROW(vaultstore::LiveRemoteVaultLogin().login(demo.serverURL, demo.email, demo.password, kDevice));
        passwords.push_back(demo.password);
    }
    EXPECT_NE(passwords[0], passwords[1]);
}

TEST(DemoVaultServer, StopsWhenToldOrWhenItsInputEnds) {
    struct Case {
        const char* name;
        int signal;  // 0: close its standard input instead
    };
    for (const Case& c :
         {Case{"input closed", 0}, Case{"SIGTERM", SIGTERM}, Case{"SIGINT", SIGINT}, Case{"SIGHUP", SIGHUP}}) {
        SCOPED_TRACE(c.name);
        ChildProcess server({DEMO_SERVER_PATH}, demoEnvironment("stop test"));
        const DemoLine demo = readDemoLine(server);
        // Still serving after a line of input: only the end of its input stops it.
        ASSERT_TRUE(server.write("keep going\n"));
        EXPECT_FALSE(server.wait(std::chrono::milliseconds(200)).has_value());
        if (c.signal == 0) {
            // Closing standard input makes read return 0, which ends waitForStop.
            server.closeInput();
        } else {
            // The stop signals are blocked and read through the signalfd, so the program's normal
            // return path runs instead of the signal's default action.
            server.sendSignal(c.signal);
        }
        // After waitForStop returns, main stops the server and exits with status 0.
        EXPECT_EQ(server.wait(std::chrono::seconds(10)), 0) << server.remainingError();
    }
}
