// corvanta-demo-server: the project's loopback test vault server with a seeded demo account,
// for a first look at the application (scripts/run.sh --demo) and for tests that drive the
// real program. A test and demo tool only: the application talks to any compatible server.
//
// It serves on 127.0.0.1 with a free port and prints one line of JSON on standard output,
//   {"serverURL":"http://127.0.0.1:<port>","email":"...","password":"..."}
// then serves until it is sent SIGINT, SIGTERM or SIGHUP, or its standard input ends.
// The master password comes from CORVANTA_DEMO_PASSWORD; without it a random passphrase is
// made. CORVANTA_DEMO_EMAIL chooses the e-mail (default "demo@example.com").
//
// With --argon2id the account derives its master key with Argon2id (3 passes, 64 MiB, 4
// lanes, the settings vault servers offer first) instead of PBKDF2; --argon2id-settings
// PASSES,MIB,LANES chooses others (say 10,256,1 for one that takes seconds).
//
// With --two-step the account has two-step login: an authenticator app (a random base32
// secret) and e-mail codes, each mailed code one more line as below. The line then also gives
// the secret and an otpauth URI for an authenticator app:
//   {..., "totpSecret":"...","otpauth":"otpauth://totp/..."}
//
// With --distinct-secrets the account holds, in place of the everyday items, items whose
// every secret is random, distinct and at least 12 characters long, and the line also gives
// them by name, for a test that looks for copies left in a locked program:
//   {..., "secrets":{"Mail password":"...","Visa number":"...", ...}}
// With --organization too, the shared logins' passwords and PINs are drawn the same way and
// named with the rest, and the line also gives the account's private key (its PKCS#8 DER) and
// the organisations' keys, in base64, for that test and for one that decrypts a stored item:
//   {..., "keys":{"private key":"...","Family key":"...","Acme key":"..."}}
//
// With --new-device-verification the account verifies every device it has not seen by a
// code it "mails": each such mail is one more line on standard output,
//   {"mail":{"to":"demo@example.com","code":"123456"}}
// so that the person trying the demo, or a test, can type it.
//
// With --organization the account also shares items through organisations built as real
// servers build them: "Family" (a writable collection and a read-only one that hides
// passwords) and "Acme" (a read-only collection), a membership that waits for a confirmation,
// a suspended organisation and one whose key is damaged, and Family's policy that new items
// belong to it.
//
// With --require-header NAME:VALUE every password grant without that header is refused as a
// server that insists on its clients' version refuses it (HTTP 400, "No client version header
// found, ..."), for a test that adds the header through the login screen's "Server Headers…".
//
// The account keeps one login archived ("Old Forum", with its "archivedDate" in the sync), and
// PUT api/ciphers/{id}/archive and /unarchive set and clear that mark on any item.
//
// A line on standard input asks something of the running server, and one JSON line on standard
// output answers it: "read-only ID" makes the collection ID read-only for the person, as an
// administrator does between two syncs ({"readOnly":true}, false when there is none);
// "cipher ID" gives the item as the server stores it ({"cipher":{...}}, or null).
//
// The account's note "Travel documents" holds two files; --large-attachment-mib N adds a third,
// "large.bin" of N MiB (the content demoLargeFile gives), for benchmarks of big downloads.
// --help prints the options and ends with status 0; an unknown option ends with status 2.
// With --items-as-one-text it serves as a server that keeps each item as one JSON text: every
// cipher it answers carries that text as "data", and a write that carries a non-empty "data"
// stores that text in place of the typed members, for a test that an edit reaches such a server.
// With --attachments-folder DIR it also writes each file's plaintext there, under the file's
// name (mode 0600), before it prints its line: what a test compares a saved file with.
//
// With --unshown-items the account also holds three items a client shows only as a count (one of
// a kind no client knows yet, one without a kind, one in a newer server's storage form), so that
// the vault browser says "3 items are stored in a form Corvanta cannot show yet.".
// With --newer-key-format the account is one in a newer key format (a private key of type 7, a
// signature key pair and a security state), which the application refuses with its sentence.

#include "DemoAccount.hpp"
#include "DemoAttachments.hpp"
#include "Files.hpp"
#include "TestVaultServer.hpp"

#include "davivived/auth/PasswordGenerator.hpp"
#include "davivived/core/Bytes.hpp"
#include "davivived/crypto/KdfConfig.hpp"

#include <boost/json/serialize.hpp>

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage: corvanta-demo-server [OPTION]...\n"
    "Serves a seeded demo account on 127.0.0.1 (a test and demo tool, not part of Corvanta). Prints one\n"
    "JSON line with the server's address, the e-mail and the master password, then serves until it is\n"
    "sent SIGINT, SIGTERM or SIGHUP, or its standard input ends.\n"
    "\n"
    "  --argon2id                      an Argon2id account (3 passes, 64 MiB, 4 lanes) instead of PBKDF2\n"
    "  --argon2id-settings P,MIB,L     an Argon2id account with these passes, MiB and lanes (10,1024,1\n"
    "                                  takes seconds)\n"
    "  --two-step                      two-step login by an authenticator app and e-mail codes; the line\n"
    "                                  also gives the app's base32 secret and an otpauth URI\n"
    "  --new-device-verification       every new device is asked for a code the server \"mails\"\n"
    "  --require-header NAME:VALUE     logins without that header are refused\n"
    "  --distinct-secrets              items whose every secret is random and distinct, named in the line\n"
    "  --organization                  items shared through organisations too (two that open, one waiting,\n"
    "                                  one suspended, one whose key is damaged)\n"
    "  --large-attachment-mib N        a third file of N MiB on the note \"Travel documents\"\n"
    "  --attachments-folder DIR        writes each file's plaintext into DIR (0600) before the line\n"
    "  --items-as-one-text             keeps each item as one JSON text (\"data\"), as some servers do\n"
    "  --unshown-items                 three items a client can only count (an unknown kind, none, a\n"
    "                                  newer storage form)\n"
    "  --newer-key-format              an account in a newer key format, which Corvanta refuses\n"
    "  --help                          prints this and ends\n"
    "\n"
    "Each mailed code is one more JSON line: {\"mail\":{\"to\":\"...\",\"code\":\"...\"}}.\n"
    "A line on standard input asks, and one JSON line answers: \"read-only ID\" makes a collection\n"
    "read-only ({\"readOnly\":true}); \"cipher ID\" gives the stored item ({\"cipher\":{...}} or null).\n"
    "CORVANTA_DEMO_PASSWORD sets the master password (default: a new random passphrase);\n"
    "CORVANTA_DEMO_EMAIL the e-mail (default: demo@example.com).\n";

/// Argon2id settings written "PASSES,MIB,LANES" (three positive numbers), or nothing.
std::optional<davivived::KdfConfig> argon2Settings(std::string_view text) {
    std::array<std::int64_t, 3> values{};
    std::size_t index = 0;
    for (const char c : text) {
        if (c == ',') {
            if (++index == 3) return std::nullopt;
        } else if (c >= '0' && c <= '9' && values[index] < 1'000'000) {
            values[index] = values[index] * 10 + (c - '0');
        } else {
            return std::nullopt;
        }
    }
    if (index != 2 || values[0] <= 0 || values[1] <= 0 || values[2] <= 0) return std::nullopt;
    return davivived::KdfConfig::argon2(values[0], values[1], values[2]);
}

/// A new authenticator secret: 32 random characters of the base32 alphabet (160 bits).
std::string randomBase32Secret() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::random_device random;
    std::string secret;
    while (secret.size() < 32) secret += kAlphabet[random() % 32];
    return secret;
}

/// `text` with every byte outside the unreserved set percent-encoded, for an otpauth URI.
std::string uriEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        }
    }
    return out;
}

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view() : std::string_view(value);
}

/// `text` as a JSON string, into wiped memory: it may be the master password.
void appendJsonString(davivived::SecureString& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else {
            out += c;
        }
    }
    out += '"';
}

/// Blocks until a stop signal arrives or standard input reaches its end (or fails); each
/// whole line read meanwhile goes to `command`, without its line feed.
void waitForStop(int signals, const std::function<void(std::string_view)>& command) {
    pollfd watched[2] = {{.fd = signals, .events = POLLIN, .revents = 0}, {.fd = 0, .events = POLLIN, .revents = 0}};
    char buffer[256];
    std::string pending;
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watched[0].revents != 0) return;
        if (watched[1].revents != 0) {
            const ssize_t got = ::read(0, buffer, sizeof buffer);
            if (got <= 0 && !(got < 0 && errno == EINTR)) return;
            if (got > 0) pending.append(buffer, static_cast<std::size_t>(got));
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                command(std::string_view(pending).substr(0, end));
                pending.erase(0, end + 1);
            }
        }
    }
}

/// Writes one line on standard output at once (a mail may be written from the server's thread).
void writeLine(std::string_view line) {
    std::string out(line);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

/// What a test may ask on standard input, one line each (see the usage text).
void answerCommand(corvanta::testing::TestVaultServer& server, std::string_view line) {
    const auto space = line.find(' ');
    const std::string_view verb = line.substr(0, space);
    const std::string argument(space == std::string_view::npos ? std::string_view() : line.substr(space + 1));
    if (verb == "read-only") {
        writeLine(server.setCollectionReadOnly(argument) ? R"({"readOnly":true})" : R"({"readOnly":false})");
    } else if (verb == "cipher") {
        const auto document = server.cipher(argument);
        writeLine("{\"cipher\":" + (document ? boost::json::serialize(*document) : std::string("null")) + "}");
    } else if (!line.empty()) {
        writeLine(R"({"error":"unknown command"})");
    }
}

/// Writes each demo file's plaintext into `folder` under its name, readable by its owner alone.
void writeDemoFiles(const std::filesystem::path& folder, std::size_t largeBytes) {
    namespace fs = std::filesystem;
    for (const auto& file : corvanta::testing::demoFiles(largeBytes)) {
        const fs::path path = folder / file.fileName;
        corvanta::testing::writeFile(path, davivived::toBytes(std::string_view(file.content)));
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    }
}

}  // namespace

int main(int argc, char** argv) {
    auto variant = corvanta::testing::DemoVariant::everyday;
    auto kdf = davivived::KdfConfig::defaultPbkdf2();
    bool twoStep = false;
    bool verifiesNewDevices = false;
    std::size_t largeMiB = 0;
    bool organizations = false;
    bool itemsAsOneText = false;
    bool unshownItems = false;
    bool newerKeyFormat = false;
    std::string attachmentsFolder;
    std::string requiredName;
    std::string requiredValue;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--help") {
            return std::fputs(kUsage, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (argument == "--distinct-secrets") {
            variant = corvanta::testing::DemoVariant::distinctSecrets;
        } else if (argument == "--argon2id") {
            kdf = davivived::KdfConfig::argon2(3, 64, 4);
        } else if (argument == "--argon2id-settings" && i + 1 < argc) {
            const auto settings = argon2Settings(argv[++i]);
            if (!settings) {
                std::fputs("corvanta-demo-server: --argon2id-settings takes PASSES,MIB,LANES\n", stderr);
                return 2;
            }
            kdf = *settings;
        } else if (argument == "--new-device-verification") {
            verifiesNewDevices = true;
        } else if (argument == "--require-header" && i + 1 < argc &&
                   std::string_view(argv[i + 1]).find(':') != std::string_view::npos) {
            const std::string_view header(argv[++i]);
            requiredName = std::string(header.substr(0, header.find(':')));
            requiredValue = std::string(header.substr(header.find(':') + 1));
        } else if (argument == "--two-step") {
            twoStep = true;
        } else if (argument == "--large-attachment-mib" && i + 1 < argc) {
            largeMiB = std::strtoul(argv[++i], nullptr, 10);
        } else if (argument == "--organization") {
            organizations = true;
        } else if (argument == "--items-as-one-text") {
            itemsAsOneText = true;
        } else if (argument == "--unshown-items") {
            unshownItems = true;
        } else if (argument == "--newer-key-format") {
            newerKeyFormat = true;
        } else if (argument == "--attachments-folder" && i + 1 < argc) {
            attachmentsFolder = argv[++i];
        } else {
            std::fprintf(stderr, "corvanta-demo-server: unknown option %s (--help lists the options)\n", argv[i]);
            return 2;
        }
    }

    // The stop signals go to the signal descriptor, not to a handler: blocked before the
    // server's thread starts, so every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    sigaddset(&stopSignals, SIGPIPE);
    if (::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0) {
        std::fputs("corvanta-demo-server: cannot block the stop signals\n", stderr);
        return 1;
    }
    sigdelset(&stopSignals, SIGPIPE);  // a closed reader is met as a failed write, not a stop
    const int signals = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signals < 0) {
        std::fputs("corvanta-demo-server: cannot watch the stop signals\n", stderr);
        return 1;
    }

    try {
        const std::string_view givenEmail = environment("CORVANTA_DEMO_EMAIL");
        const std::string email(givenEmail.empty() ? "demo@example.com" : givenEmail);
        davivived::SecureString password(environment("CORVANTA_DEMO_PASSWORD"));
        if (password.empty()) {
            password =
                davivived::PasswordGenerator::passphrase({.wordCount = 4, .capitalize = true, .includeDigit = true});
        }

        corvanta::testing::TestVaultServer server;
        if (!requiredName.empty()) server.requireHeader(requiredName, requiredValue);
        server.setKeepsItemsAsOneText(itemsAsOneText);
        std::vector<corvanta::testing::NamedSecret> secrets;
        std::vector<corvanta::testing::NamedSecret> keys;
        const auto userKey =
            corvanta::testing::seedDemoAccount(server, email, password, variant, &secrets, kdf, organizations, &keys);
        if (unshownItems) corvanta::testing::seedUnshownItems(server, userKey);
        if (newerKeyFormat) corvanta::testing::makeNewerKeyFormat(server, email);
        corvanta::testing::TestAttachmentFiles files(server);
        corvanta::testing::seedDemoAttachments(server, files, userKey, largeMiB << 20);
        if (!attachmentsFolder.empty()) writeDemoFiles(attachmentsFolder, largeMiB << 20);
        std::string totpSecret;
        if (twoStep) {
            totpSecret = randomBase32Secret();
            server.enableTwoStep(email, {.authenticatorSecret = totpSecret, .email = true});
        }

        davivived::SecureString line = "{\"serverURL\":";
        appendJsonString(line, server.url());
        line += ",\"email\":";
        appendJsonString(line, email);
        line += ",\"password\":";
        appendJsonString(line, password);
        if (twoStep) {
            const std::string issuer = "Corvanta demo";
            line += ",\"totpSecret\":";
            appendJsonString(line, totpSecret);
            line += ",\"otpauth\":";
            appendJsonString(line, "otpauth://totp/" + uriEncoded(issuer) + ":" + uriEncoded(email) +
                                       "?secret=" + totpSecret + "&issuer=" + uriEncoded(issuer));
        }
        if (variant == corvanta::testing::DemoVariant::distinctSecrets) {
            line += ",\"secrets\":{";
            for (std::size_t i = 0; i < secrets.size(); ++i) {
                if (i > 0) line += ',';
                appendJsonString(line, secrets[i].name);
                line += ':';
                appendJsonString(line, secrets[i].value);
            }
            line += '}';
            if (organizations) {
                line += ",\"keys\":{";
                for (std::size_t i = 0; i < keys.size(); ++i) {
                    if (i > 0) line += ',';
                    appendJsonString(line, keys[i].name);
                    line += ':';
                    appendJsonString(line, keys[i].value);
                }
                line += '}';
            }
        }
        line += "}\n";
        if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) {
            std::fputs("corvanta-demo-server: cannot write the address line\n", stderr);
            return 1;
        }
        if (verifiesNewDevices || twoStep) {
            server.setMailListener([](const corvanta::testing::TestVaultServer::Mail& mail) {
                std::string mailLine = "{\"mail\":{\"to\":";
                davivived::SecureString to;
                appendJsonString(to, mail.to);
                mailLine.append(to.data(), to.size());
                mailLine += ",\"code\":\"" + mail.code + "\"}}\n";
                std::fwrite(mailLine.data(), 1, mailLine.size(), stdout);
                std::fflush(stdout);
            });
        }
        if (verifiesNewDevices) server.setVerifiesNewDevices(email, true);

        waitForStop(signals, [&server](std::string_view command) { answerCommand(server, command); });
        server.stop();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "corvanta-demo-server: %s\n", error.what());
        return 1;
    }
    ::close(signals);
    return 0;
}
