// Figures of a fresh process, as a user meets them when the application starts: each run
// of this program measures one piece of work once, next to R, one 600,000-round
// PBKDF2-SHA256 through OpenSSL's PKCS5_PBKDF2_HMAC measured in the same process before
// and after the work (the smaller of the two is taken). Nothing has warmed the heap: every
// page the work touches is fresh, as at an application start. scripts/bench.sh runs each
// piece in several processes, interleaved, and keeps the smallest ratios.
//
//   ColdStartBench generate <items> <dir>   writes <dir>/vault.json (the sync body),
//                                            <dir>/account.json and <dir>/one-item.json
//   ColdStartBench run <work> <dir> [threads]
//        work: kdf     our key derivation of the account's master key
//              decrypt decryption of the whole body, the user key at hand
//              decrypt-tree  the same through one parsed tree of the whole body (the
//                      way taken before the body was cut into records, and still by
//                      bodies that fail)
//              unlock  read vault.json (into huge pages, as the application does),
//                      derive, open the user key, decrypt everything
//              unlock-argon2id  the same for the same vault under an Argon2id master
//                      key (3 passes, 64 MiB, 4 lanes, the settings servers offer first)
//              index   the raw cipher index of the whole body
//              update  the index, one item's update document and its text
//        threads: decryption threads (0, the default: every core the process may use)
//   ColdStartBench pages                    the cost of the first touch of a fresh page
//
// `run` prints one line of name=value pairs: the work's time, R, their ratio, and the
// peak resident memory (VmHWM) beside the body's size.

#include "ProcessFiles.hpp"
#include "ReferenceDerivation.hpp"
#include "SyntheticAccount.hpp"

#include "davivived/core/Bytes.hpp"
#include "davivived/core/LargeBuffer.hpp"
#include "davivived/crypto/EncString.hpp"
#include "davivived/crypto/MasterKey.hpp"
#include "davivived/json/JsonReader.hpp"
#include "davivived/model/DecryptedVault.hpp"
#include "davivived/model/ItemDraft.hpp"
#include "davivived/net/RawCipher.hpp"
#include "davivived/vault/CipherWriter.hpp"
#include "davivived/vault/VaultSession.hpp"
#include "vault/VaultDecryption.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <variant>

using corvanta::bench::highWaterMarkKiB;
using corvanta::bench::readFile;
using corvanta::bench::SyntheticAccount;
using corvanta::bench::writeFile;
using namespace davivived;
namespace bj = boost::json;

namespace {

// The Argon2id settings of the unlock beside the PBKDF2 one.
const KdfConfig kArgon2id = KdfConfig::argon2(3, 64, 4);

using Clock = std::chrono::steady_clock;

double secondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// R: OpenSSL's derivation of the same master key, the yardstick of every ratio.
double referenceSeconds(const std::string& password, const std::string& email) {
    const std::string salt = MasterKey::emailSalt(email);
    return secondsOf([&] {
        if (!corvanta::bench::deriveReferenceKey(password, salt))
            throw std::runtime_error("the reference derivation failed");
    });
}

// A file's text in one block of huge pages, as the application's vault storage reads it.
struct LargeText {
    std::unique_ptr<LargeBuffer> buffer;
    std::size_t size = 0;
    ByteView bytes() const { return {reinterpret_cast<const std::uint8_t*>(buffer->data()), size}; }
};

LargeText readLargeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    in.seekg(0, std::ios::end);
    LargeText text;
    text.size = static_cast<std::size_t>(in.tellg());
    text.buffer = std::make_unique<LargeBuffer>(text.size);
    in.seekg(0, std::ios::beg);
    in.read(text.buffer->data(), static_cast<std::streamsize>(text.size));
    if (!in) throw std::runtime_error("cannot read " + path);
    return text;
}

int generate(std::size_t items, const std::string& dir) {
    const SyntheticAccount account = SyntheticAccount::generate(items);
    writeFile(dir + "/vault.json", account.syncBody);
    // The login an update edits, alone in a body of its own: the update's draft comes
    // from it without decrypting (and so warming memory with) the whole vault.
    const std::string& id = account.loginIds[account.loginIds.size() / 2];
    const bj::value body = bj::parse(account.syncBody);
    bj::array one;
    for (const bj::value& cipher : body.at("ciphers").as_array()) {
        if (cipher.at("id").as_string() == id) one.push_back(cipher);
    }
    writeFile(dir + "/one-item.json", bj::serialize(bj::object{{"ciphers", one}}));
    bj::object meta;
    meta["email"] = account.email;
    meta["password"] = account.password;
    meta["kdfIterations"] = account.kdf.iterations;
    meta["protectedUserKey"] = account.protectedUserKey;
    // The same user key under an Argon2id master key of the same password and e-mail.
    meta["protectedUserKeyArgon2id"] =
        EncString::encrypt(account.userKey.totalData(),
                           MasterKey::deriveWithEmail(account.password, account.email, kArgon2id).stretched())
            .serialized();
    meta["ciphers"] = account.counts.ciphers();
    meta["liveItems"] = account.counts.liveItems();
    meta["updateId"] = id;
    writeFile(dir + "/account.json", bj::serialize(meta));
    return 0;
}

int run(const std::string& work, const std::string& dir, unsigned threads) {
    const bj::value meta = bj::parse(readFile(dir + "/account.json"));
    const auto& m = meta.as_object();
    const std::string email(m.at("email").as_string());
    const std::string password(m.at("password").as_string());
    const bool argon2id = work == "unlock-argon2id";
    const std::string protectedUserKey(m.at(argon2id ? "protectedUserKeyArgon2id" : "protectedUserKey").as_string());
    const KdfConfig kdf =
        argon2id ? kArgon2id : KdfConfig{KdfConfig::Algorithm::pbkdf2Sha256, m.at("kdfIterations").as_int64()};
    const auto liveItems = static_cast<std::size_t>(m.at("liveItems").to_number<std::int64_t>());
    const auto ciphers = static_cast<std::size_t>(m.at("ciphers").to_number<std::int64_t>());
    const std::string updateId(m.at("updateId").as_string());
    const std::string bodyPath = dir + "/vault.json";

    const double before = highWaterMarkKiB();
    std::string body;
    LargeText largeBody;
    std::optional<SymmetricCryptoKey> userKey;
    std::optional<ItemDraft> draft;
    // The opened vault is kept past the timing, as the application keeps it: dropping its
    // items is not part of opening it (the warm benchmarks leave it out too).
    std::optional<DecryptedVault> opened;
    if (work != "unlock" && work != "unlock-argon2id" && work != "kdf") body = readFile(bodyPath);
    if (work == "decrypt" || work == "decrypt-tree" || work == "update")
        userKey = VaultSession::unlockUserKey(password, email, kdf, protectedUserKey);
    if (work == "update") {
        for (const VaultItem& item :
             VaultSession::decryptVault(asBytes(readFile(dir + "/one-item.json")), *userKey).items) {
            draft = ItemDraft::fromItem(item);
            std::get<VaultItem::Login>(draft->content).password = "a new password, 24 chars";
        }
        if (!draft) throw std::runtime_error("the update's item is missing");
    }
    const double withInput = highWaterMarkKiB();

    std::size_t produced = 0;
    std::size_t expected = 0;
    std::function<void()> measured;
    if (work == "kdf") {
        expected = 32;
        measured = [&] { produced = MasterKey::deriveWithEmail(password, email, kdf).data().size(); };
    } else if (work == "decrypt") {
        expected = liveItems;
        measured = [&] {
            opened = VaultSession::decryptVault(asBytes(body), *userKey, threads);
            produced = opened->items.size();
        };
    } else if (work == "decrypt-tree") {
        expected = liveItems;
        measured = [&] {
            const json::ParsedDocument document = json::parseDocument(body);
            opened = decryptSyncBody(document.root(), *userKey, threads);
            produced = opened->items.size();
        };
    } else if (work == "unlock" || work == "unlock-argon2id") {
        expected = liveItems;
        measured = [&] {
            // Read as the application reads "vault.json": into one block of huge pages.
            const auto read = [&largeBody, &bodyPath] {
                largeBody = readLargeFile(bodyPath);
                return largeBody.bytes();
            };
            opened = VaultSession::unlockVault(password, email, kdf, protectedUserKey, read, threads).vault;
            produced = opened->items.size();
        };
    } else if (work == "index") {
        expected = ciphers;
        measured = [&] { produced = RawCipher::index(body).size(); };
    } else if (work == "update") {
        expected = 1;
        const Instant now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
        measured = [&] {
            const RawCipherIndex index = RawCipher::index(body);
            const auto raw = index.find(updateId);
            if (raw == index.end()) return;
            produced = CipherWriter::update(*draft, raw->second, *userKey, now).encoded().empty() ? 0 : 1;
        };
    } else {
        std::cerr << "unknown work " << work << "\n";
        return 2;
    }

    const double r1 = referenceSeconds(password, email);
    const double seconds = secondsOf(measured);
    const double peak = highWaterMarkKiB();
    const double r2 = referenceSeconds(password, email);
    if (produced != expected) {
        std::cerr << work << " gave " << produced << ", expected " << expected << "\n";
        return 1;
    }
    const double reference = std::min(r1, r2);
    const double bodyKiB = static_cast<double>(std::max({body.size(), largeBody.size, std::size_t{1}})) / 1024.0;
    std::printf(
        "work=%s items=%zu threads=%u cores=%u ms=%.2f R_ms=%.2f ratio=%.4f body_MiB=%.2f peak_MiB=%.2f "
        "input_MiB=%.2f added_MiB=%.2f peak_x_body=%.3f\n",
        work.c_str(), ciphers, threads, corvanta::bench::usableCores(), seconds * 1e3, reference * 1e3,
        seconds / reference, bodyKiB / 1024.0, peak / 1024.0, (withInput - before) / 1024.0,
        (peak - withInput) / 1024.0, peak / bodyKiB);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "generate" && argc == 4) return generate(std::stoul(argv[2]), argv[3]);
        if (mode == "pages" && argc == 2) return corvanta::bench::printPageCost();
        if (mode == "run" && (argc == 4 || argc == 5)) {
            return run(argv[2], argv[3], argc == 5 ? static_cast<unsigned>(std::stoul(argv[4])) : 0U);
        }
    } catch (const std::exception& error) {
        std::cerr << "ColdStartBench: " << error.what() << "\n";
        return 1;
    }
    std::cerr << "usage: ColdStartBench generate <items> <dir> | run "
                 "<kdf|decrypt|decrypt-tree|unlock|unlock-argon2id|index|update> <dir> "
                 "[threads] | pages\n";
    return 2;
}
