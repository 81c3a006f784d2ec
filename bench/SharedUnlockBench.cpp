// The offline unlock of an account whose items are partly shared through organisations,
// beside the same account with none, in one run: the synthetic 10,000-item account, and the
// same account with 3,000 of its live items moved into three organisations (every encrypted
// member re-encrypted under the organisation's key, item keys wrapped under it), the
// account's RSA private key in its profile and each organisation's key encrypted to it.
// The extra work of shared items is one private-key parse and one RSA decryption per
// organisation; the target is a ratio of at most 1.05.
//
//   SharedUnlockBench [rounds] [items] [shared] [threads]   (defaults 7 10000 3000 0)
//
// The two unlocks alternate, each round in the same process; the medians are compared.

#include "SyntheticAccount.hpp"

#include "davivived/crypto/EncString.hpp"
#include "davivived/crypto/RsaKeyPair.hpp"
#include "davivived/text/Base64.hpp"
#include "davivived/vault/VaultSession.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace davivived;
using corvanta::bench::SyntheticAccount;
namespace bj = boost::json;

namespace {

// "4." and the base64 of RSA-OAEP (SHA-1) of `plaintext` to the DER public key `spki`.
std::string encryptToPublicKey(ByteView spki, ByteView plaintext) {
    // d2i_PUBKEY moves the pointer it is given past the bytes it reads, so it gets this copy and
    // not the view's own pointer.
    const unsigned char* data = spki.data();
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(d2i_PUBKEY(nullptr, &data, static_cast<long>(spki.size())),
                                                            &EVP_PKEY_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                    &EVP_PKEY_CTX_free);
    // Called first with no output buffer, EVP_PKEY_encrypt only writes the largest ciphertext size
    // into `length`, which then sizes `out`.
    std::size_t length = 0;
    // A public key that does not parse leaves `key` empty, and this chain throws for that as for
    // any failed step; OAEP and MGF1 are both set to SHA-1 before anything is encrypted.
    if (!key || !ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md_name(ctx.get(), "SHA1", nullptr) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md_name(ctx.get(), "SHA1", nullptr) != 1 ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &length, plaintext.data(), plaintext.size()) != 1)
        throw std::runtime_error("RSA-OAEP setup failed");
    Bytes out(length);
    if (EVP_PKEY_encrypt(ctx.get(), out.data(), &length, plaintext.data(), plaintext.size()) != 1)
        throw std::runtime_error("RSA-OAEP failed");
    // The second call writes back the length it really produced, which may be below that bound.
    out.resize(length);
    return "4." + base64::encode(out);
}

// Every encrypted string under `from` becomes the same plaintext under `to`.
void reencrypt(bj::value& value, const SymmetricCryptoKey& from, const SymmetricCryptoKey& to) {
    // Only strings in the "2." form are rewritten; ids, dates, numbers, booleans and "4." strings
    // pass through unchanged. Arrays and objects are walked recursively, so nested members such as
    // login URIs or custom fields are converted too.
    if (auto* text = value.if_string()) {
        const std::string_view view(*text);
        if (!view.starts_with("2.")) return;
        const SecureBytes plaintext = EncString::decryptText(view, from, true);
        value = EncString::encrypt(plaintext, to).serialized();
    } else if (auto* array = value.if_array()) {
        for (auto& element : *array) reencrypt(element, from, to);
    } else if (auto* object = value.if_object()) {
        for (auto& member : *object) reencrypt(member.value(), from, to);
    }
}

// Builds the shared variant of the sync body. One RSA pair's private key goes into the profile
// under the user key, three organisation keys are encrypted to its public key, each organisation
// gets one collection, and the first `shared` live ciphers are moved into them in turn.
std::string sharedBody(const SyntheticAccount& account, std::size_t shared) {
    bj::value body = bj::parse(account.syncBody);
    const RsaKeyPair pair = RsaKeyPair::generate();
    auto& profile = body.as_object()["profile"].as_object();
    profile["privateKey"] = EncString::encrypt(pair.privateKeyPkcs8Der, account.userKey).serialized();
    bj::array organizations;
    bj::array collections;
    std::vector<SymmetricCryptoKey> keys;
    for (int n = 1; n <= 3; ++n) {
        keys.push_back(SymmetricCryptoKey::random());
        // Ids are the fixed prefix with n padded to twelve digits, e.g. n = 2 ends in
        // 000000000002; the cipher loop rebuilds the same text from org + 1, so each moved cipher
        // names an organisation and a collection that exist.
        const std::string id = fmt::format("0a000000-0000-4000-8000-{:012d}", n);
        const SecureBytes keyData = keys.back().totalData();
        organizations.push_back(bj::object{{"id", id},
                                           {"name", fmt::format("Organisation {}", n)},
                                           {"key", encryptToPublicKey(pair.publicKeySpkiDer, keyData)},
                                           {"status", 2},
                                           {"type", 2},
                                           {"enabled", true}});
        collections.push_back(bj::object{{"id", fmt::format("0c000000-0000-4000-8000-{:012d}", n)},
                                         {"organizationId", id},
                                         {"name", EncString::encrypt(asBytes("Shared"), keys.back()).serialized()},
                                         {"readOnly", false},
                                         {"hidePasswords", false},
                                         {"manage", false}});
    }
    profile["organizations"] = std::move(organizations);
    body.as_object()["collections"] = std::move(collections);
    std::size_t moved = 0;
    // Ciphers are taken in body order, and the loop stops once `shared` have moved, so the rest
    // stay personal.
    for (auto& entry : body.as_object()["ciphers"].as_array()) {
        if (moved == shared) break;
        auto& cipher = entry.as_object();
        // Trashed ciphers, those with a non-null deletedDate, are skipped and not counted, so they
        // stay under the user key.
        if (const auto* deleted = cipher.if_contains("deletedDate"); deleted != nullptr && !deleted->is_null())
            continue;
        // Round-robin: moved counts 0, 1, 2, 3 go to organisations 1, 2, 3, 1, so 3,000 shared
        // items give 1,000 per organisation.
        const std::size_t org = moved % 3;
        cipher.erase("folderId");
        if (auto* itemKey = cipher.if_contains("key"); itemKey != nullptr && itemKey->is_string()) {
            // Its members stay under its own key, which is wrapped under the organisation's.
            reencrypt(*itemKey, account.userKey, keys[org]);
        } else {
            // Without an item key every member is walked; members that are not "2." strings, such
            // as the id or dates, stay as they are.
            for (auto& member : cipher) reencrypt(member.value(), account.userKey, keys[org]);
        }
        cipher["organizationId"] = fmt::format("0a000000-0000-4000-8000-{:012d}", org + 1);
        cipher["collectionIds"] = bj::array{fmt::format("0c000000-0000-4000-8000-{:012d}", org + 1)};
        cipher["edit"] = true;
        cipher["viewPassword"] = true;
        ++moved;
    }
    // A count above the account's live ciphers ends the run here instead of measuring a smaller
    // share.
    if (moved != shared) throw std::runtime_error("not enough live items to share");
    return bj::serialize(body);
}

// Takes its vector by value and sorts that copy; with an even count it returns the upper of the
// two middle values, e.g. index 3 of 6.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // The arguments are read with atoi and atoll, so text that is not a number counts as zero;
    // `threads` is passed to unlockVault as given.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    const std::size_t items = argc > 2 ? static_cast<std::size_t>(std::atoll(argv[2])) : 10000;
    const std::size_t shared = argc > 3 ? static_cast<std::size_t>(std::atoll(argv[3])) : 3000;
    const auto threads = static_cast<unsigned>(argc > 4 ? std::atoi(argv[4]) : 0);
    const SyntheticAccount account = SyntheticAccount::generate(items);
    const std::string withShared = sharedBody(account, shared);

    // Only unlockVault is timed; the checks after it fall outside the measured interval.
    const auto unlock = [&](const std::string& body) {
        const auto start = std::chrono::steady_clock::now();
        const auto opened = VaultSession::unlockVault(account.password, account.email, account.kdf,
                                                      account.protectedUserKey, asBytes(body), threads);
        const auto end = std::chrono::steady_clock::now();
        std::size_t sharedItems = 0;
        for (const auto& item : opened.vault.items) sharedItems += item.isShared() ? 1U : 0U;
        // Whether shared items are expected follows from the address of `body`, so only the call
        // given `withShared` itself expects them. That call must open exactly `shared` of them and
        // the other none; both must open every live item and leave no sharing notice.
        if (opened.vault.items.size() != account.counts.liveItems() || (&body == &withShared) != (sharedItems > 0) ||
            (sharedItems != 0 && sharedItems != shared) || !opened.vault.sharing.notices().empty())
            throw std::runtime_error("the unlock did not open every item");
        return std::chrono::duration<double, std::milli>(end - start).count();
    };

    std::vector<double> personal;
    std::vector<double> sharedTimes;
    // Even rounds time the personal unlock first and odd rounds the shared one, so neither always
    // runs first.
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            personal.push_back(unlock(account.syncBody));
            sharedTimes.push_back(unlock(withShared));
        } else {
            sharedTimes.push_back(unlock(withShared));
            personal.push_back(unlock(account.syncBody));
        }
    }
    const double a = median(personal);
    const double b = median(sharedTimes);
    // E.g. medians of 400 ms personal and 412 ms shared give 1.030, which meets the 1.05 target.
    const double ratio = b / a;
    fmt::print(
        "offline unlock, {} items: no shared items {:.1f} ms, {} shared across three organisations {:.1f} ms "
        "(medians of {}); ratio {:.3f} (target at most 1.05: {})\n",
        account.counts.liveItems(), a, shared, b, rounds, ratio, ratio <= 1.05 ? "met" : "missed");
    // A missed target gives exit status 1, so a script that runs the benchmark can fail on it.
    return ratio <= 1.05 ? 0 : 1;
}
