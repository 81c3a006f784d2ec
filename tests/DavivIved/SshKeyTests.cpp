#include "davivived/crypto/SshKey.hpp"

#include "ExternalCommand.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

using namespace davivived;
using corvanta::testing::commandOutput;
using corvanta::testing::readFile;
using corvanta::testing::shellQuote;
using corvanta::testing::TemporaryFolder;
using corvanta::testing::writeFile;

namespace {

// What ssh-keygen says of a private key file: its public key line without the comment
// (`ssh-keygen -y`) and its SHA-256 fingerprint (the second word of `ssh-keygen -l`).
struct KeygenView {
    std::string publicKey;
    std::string fingerprint;
};

std::string firstTwoWords(const std::string& line) {
    const auto first = line.find(' ');
    const auto second = line.find_first_of(" \n", first + 1);
    return line.substr(0, second);
}

std::string secondWord(const std::string& line) {
    const auto first = line.find(' ');
    const auto second = line.find(' ', first + 1);
    return line.substr(first + 1, second - first - 1);
}

std::optional<KeygenView> keygenView(const std::filesystem::path& file) {
    const auto publicKey = commandOutput("ssh-keygen -y -f " + shellQuote(file.string()) + " 2>/dev/null");
    const auto listed = commandOutput("ssh-keygen -l -E sha256 -f " + shellQuote(file.string()) + " 2>/dev/null");
    if (!publicKey || !listed) return std::nullopt;
    return KeygenView{firstTwoWords(*publicKey), secondWord(*listed)};
}

// A private key file of ours, readable by ssh-keygen (which refuses open permissions).
std::filesystem::path writeKeyFile(const TemporaryFolder& folder, std::string_view name, std::string_view text) {
    const auto file = folder / name;
    writeFile(file, asBytes(std::string(text) + "\n"));
    ::chmod(file.c_str(), 0600);
    return file;
}

// A key made by ssh-keygen itself: `options` choose its type and format.
std::string keygenKey(const TemporaryFolder& folder, std::string_view name, const std::string& options) {
    const auto file = folder / name;
    const std::string command =
        "ssh-keygen -q -N '' -C comment " + options + " -f " + shellQuote(file.string()) + " >/dev/null 2>&1";
    if (corvanta::testing::runCommand(command) != 0) return {};
    return readFile(file);
}

}  // namespace

TEST(SshKey, GeneratedEd25519KeyReadsBackInSshKeygen) {
    const TemporaryFolder folder;
    const SshKey key = SshKey::generateEd25519();
    EXPECT_TRUE(std::string_view(key.privateKey).starts_with("-----BEGIN OPENSSH PRIVATE KEY-----"));
    EXPECT_TRUE(std::string_view(key.privateKey).ends_with("-----END OPENSSH PRIVATE KEY-----"));
    EXPECT_TRUE(key.publicKey.starts_with("ssh-ed25519 AAAA"));
    EXPECT_TRUE(key.fingerprint.starts_with("SHA256:"));
    EXPECT_EQ(key.fingerprint.find('='), std::string::npos);  // unpadded

    const auto view = keygenView(writeKeyFile(folder, "generated", key.privateKey));
    ASSERT_TRUE(view.has_value()) << "ssh-keygen cannot read the generated key";
    EXPECT_EQ(key.publicKey, view->publicKey);
    EXPECT_EQ(key.fingerprint, view->fingerprint);

    EXPECT_NE(SshKey::generateEd25519().publicKey, key.publicKey);
}

TEST(SshKey, PastedKeysOfEachTypeAndFormGiveWhatSshKeygenGives) {
    struct Case {
        const char* name;
        std::string options;
        const char* publicPrefix;
    };
    const std::vector<Case> cases = {
        {"ed25519", "-t ed25519", "ssh-ed25519 "},
        {"rsa-openssh", "-t rsa -b 2048", "ssh-rsa "},
        {"rsa-pem", "-t rsa -b 2048 -m PEM", "ssh-rsa "},
        {"rsa-pkcs8", "-t rsa -b 2048 -m PKCS8", "ssh-rsa "},
        {"ecdsa-openssh", "-t ecdsa -b 256", "ecdsa-sha2-nistp256 "},
        {"ecdsa-pem", "-t ecdsa -b 384 -m PEM", "ecdsa-sha2-nistp384 "},
        {"ecdsa-521", "-t ecdsa -b 521", "ecdsa-sha2-nistp521 "},
    };
    const TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = keygenKey(folder, c.name, c.options);
        ASSERT_FALSE(text.empty());
        const auto view = keygenView(folder / c.name);
        ASSERT_TRUE(view.has_value());

        // Pasted with white space around it: kept as pasted, trimmed.
        const SshKey key = SshKey::fromPrivateKey("\n  " + text + "\n\t ");
        std::string trimmedText = text;
        while (!trimmedText.empty() && trimmedText.back() == '\n') trimmedText.pop_back();
        EXPECT_EQ(std::string_view(key.privateKey), trimmedText);
        EXPECT_TRUE(key.publicKey.starts_with(c.publicPrefix)) << key.publicKey;
        EXPECT_EQ(key.publicKey, view->publicKey);
        EXPECT_EQ(key.fingerprint, view->fingerprint);
    }
}

TEST(SshKey, RefusesWhatIsNotAnUnencryptedEd25519RsaOrEcdsaPrivateKey) {
    const TemporaryFolder folder;
    const std::string generated = std::string(SshKey::generateEd25519().privateKey);
    const std::string encrypted = keygenKey(folder, "encrypted", "-t ed25519 -N secret-passphrase");
    const std::string encryptedPem = keygenKey(folder, "encrypted-pem", "-t rsa -b 2048 -m PEM -N secret-passphrase");
    const std::string dsa = keygenKey(folder, "dsa", "-t dsa");
    ASSERT_FALSE(encrypted.empty());
    ASSERT_FALSE(encryptedPem.empty());
    const std::string publicLine = readFile(folder / "encrypted.pub");

    struct Case {
        const char* name;
        std::string text;
        SshKeyError::Case expected;
    };
    std::vector<Case> cases = {
        {"empty", "", SshKeyError::Case::unreadablePrivateKey},
        {"white space", " \n\t", SshKeyError::Case::unreadablePrivateKey},
        {"prose", "not a key at all", SshKeyError::Case::unreadablePrivateKey},
        {"public key line", publicLine, SshKeyError::Case::unreadablePrivateKey},
        {"encrypted OpenSSH key", encrypted, SshKeyError::Case::unreadablePrivateKey},
        {"encrypted PEM key", encryptedPem, SshKeyError::Case::unreadablePrivateKey},
        {"truncated key", generated.substr(0, generated.size() / 2), SshKeyError::Case::unreadablePrivateKey},
        {"key with a NUL inside", generated.substr(0, 40) + std::string(1, '\0') + generated.substr(40),
         SshKeyError::Case::unreadablePrivateKey},
    };
    // Debian's OpenSSH may have DSA turned off; where it makes one, it is refused by type.
    if (!dsa.empty()) cases.push_back({"DSA key", dsa, SshKeyError::Case::unsupportedKeyType});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)SshKey::fromPrivateKey(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const SshKeyError& error) {
            EXPECT_EQ(error.kind(), c.expected);
            EXPECT_EQ(std::string_view(error.what()).find("PRIVATE KEY"), std::string_view::npos);
        }
    }
}
