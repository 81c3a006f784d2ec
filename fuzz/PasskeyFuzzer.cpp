// The stored form of a passkey: the decrypted texts of one "fido2Credentials" entry,
// as another client may have written them.
//
// Input: lines "name=value" for the stored keys ("credentialId", "keyValue", "rpId",
// "rpName", "userHandle", "userName", "userDisplayName", "counter", "discoverable",
// "creationDate"); a key without a line is absent. The keyValue "@p256" stands for the
// PKCS#8 key of tests/data/passkey/p256.pkcs8.b64u and "@sec1" for its SEC1 form, so that
// the fuzzer reaches everything behind the key check.
//
// Properties:
//  - fromStored never throws; a passkey it makes holds exactly what the texts say: the UUID
//    bytes, the decoded key, the texts unchanged, the counter and flag
//    as read by the straightforward rules, the date as parseServerDate reads it;
//  - the passkey's stored form reads back as an equal passkey (with the same hash);
//  - it can sign (so its key is a P-256 private key): authenticator data of 37 bytes and an
//    assertion.
#include "FuzzSupport.hpp"

#include "davivived/auth/Passkey.hpp"
#include "davivived/core/ServerDate.hpp"
#include "davivived/crypto/Uuid.hpp"
#include "davivived/text/Base64.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using davivived::Bytes;
using davivived::Passkey;

namespace {

constexpr std::string_view kP256Pkcs8 =
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgkG7qAuRT6qO3IUUObVi5kxa-rvItVQFyml3drNXXykuhRANCAATr1FVNqobCPbbU"
    "515oeBsS5kk61pIpGuOnR-ixJhgQGrvrTFK6D0hOr1XbD91vrvcbCqnMAEt-dOT_fHVLxhVA";
constexpr std::string_view kP256Sec1 =
    "MHcCAQEEIJBu6gLkU-qjtyFFDm1YuZMWvq7yLVUBcppd3azV18pLoAoGCCqGSM49AwEHoUQDQgAE69RVTaqGwj221OdeaHgbEuZJOtaSKRrjp0fo"
    "sSYYEBq760xSug9ITq9V2w_db673GwqpzABLfnTk_3x1S8YVQA";

constexpr std::array<std::string_view, 10> kNames = {
    "credentialId", "keyValue",        "rpId",    "rpName",       "userHandle",
    "userName",     "userDisplayName", "counter", "discoverable", "creationDate"};

using Texts = std::array<std::optional<std::string_view>, 10>;

Passkey::StoredTexts storedTexts(const Texts& t) {
    return {t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9]};
}

// The counter as its decimal text says, read without arithmetic: the significant digits are
// compared with the largest 32-bit value as text, so that any number of leading zeros reads
// as the number itself ("000...0004299" is 4299). A sign is allowed; "-" only for zero.
std::uint32_t referenceCounter(std::optional<std::string_view> text) {
    if (!text) return 0;
    std::string_view digits = *text;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return 0;
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string_view::npos || negative) return 0;
    const std::string_view significant = digits.substr(first);
    constexpr std::string_view kLargest = "4294967295";
    if (significant.size() > kLargest.size()) return 0;
    if (significant.size() == kLargest.size() && significant > kLargest) return 0;
    return static_cast<std::uint32_t>(std::stoul(std::string(significant)));
}

bool referenceDiscoverable(std::optional<std::string_view> text) {
    if (!text || text->size() != 4) return false;
    std::string lowered(*text);
    for (char& c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return lowered == "true";
}

std::string_view view(const Passkey::StoredFields& fields, std::string_view key) {
    const auto& value = fields.at(std::string(key));
    return {value.data(), value.size()};
}

std::optional<std::string_view> optionalView(const Passkey::StoredFields& fields, std::string_view key) {
    const auto found = fields.find(key);
    if (found == fields.end()) return std::nullopt;
    return std::string_view(found->second.data(), found->second.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Texts texts{};
    std::string_view input = fuzzsupport::asText(data, size);
    while (!input.empty()) {
        const std::size_t end = input.find('\n');
        const std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            if (line.substr(0, equals) == kNames[i]) texts[i] = line.substr(equals + 1);
        }
    }
    if (texts[1] == "@p256") texts[1] = kP256Pkcs8;
    if (texts[1] == "@sec1") texts[1] = kP256Sec1;

    const auto passkey = Passkey::fromStored(storedTexts(texts));
    if (!passkey) return 0;

    // Exactly what the texts say.
    FUZZ_CHECK(texts[2] && !texts[2]->empty() && passkey->rpID() == *texts[2]);
    const auto uuid = davivived::Uuid::parse(texts[0].value_or(""));
    FUZZ_CHECK(uuid && std::equal(passkey->credentialID().begin(), passkey->credentialID().end(), uuid->bytes.begin(),
                                  uuid->bytes.end()));
    const auto key = davivived::base64::decodeUrl(texts[1].value_or(""));
    FUZZ_CHECK(key &&
               std::equal(key->begin(), key->end(), passkey->privateKeyDER().begin(), passkey->privateKeyDER().end()));
    FUZZ_CHECK(passkey->rpName() == texts[3] && passkey->userName() == texts[5] &&
               passkey->userDisplayName() == texts[6]);
    if (texts[4]) {
        FUZZ_CHECK(passkey->userHandle() == davivived::base64::decodeUrl(*texts[4]));
    } else {
        FUZZ_CHECK(!passkey->userHandle());
    }
    FUZZ_CHECK(passkey->counter() == referenceCounter(texts[7]));
    FUZZ_CHECK(passkey->discoverable() == referenceDiscoverable(texts[8]));
    FUZZ_CHECK(passkey->creationDate() == (texts[9] ? davivived::parseServerDate(*texts[9]) : std::nullopt));

    // The stored form reads back as the same passkey.
    const auto fields = passkey->storedFields();
    FUZZ_CHECK(view(fields, "credentialId") == uuid->lowercaseString());
    FUZZ_CHECK(view(fields, "counter") == std::to_string(passkey->counter()));
    FUZZ_CHECK(view(fields, "keyValue").find('=') == std::string_view::npos);
    FUZZ_CHECK(fields.size() == 9 + (passkey->rpName() ? 1u : 0u) + (passkey->userName() ? 1u : 0u) +
                                    (passkey->userDisplayName() ? 1u : 0u) + (passkey->userHandle() ? 1u : 0u));
    Passkey::StoredTexts back;
    back.credentialID = view(fields, "credentialId");
    back.keyValue = view(fields, "keyValue");
    back.rpID = view(fields, "rpId");
    back.rpName = optionalView(fields, "rpName");
    back.userHandle = optionalView(fields, "userHandle");
    back.userName = optionalView(fields, "userName");
    back.userDisplayName = optionalView(fields, "userDisplayName");
    back.counter = view(fields, "counter");
    back.discoverable = view(fields, "discoverable");
    back.creationDate = view(fields, "creationDate");
    const auto reread = Passkey::fromStored(back);
    FUZZ_CHECK(reread.has_value());
    FUZZ_CHECK(reread->creationDate().has_value());
    Passkey::Fields expected = passkey->fields();
    if (!expected.creationDate) expected.creationDate = reread->creationDate();  // written as the time of writing
    FUZZ_CHECK(*reread == Passkey(expected));
    FUZZ_CHECK(std::hash<Passkey>{}(*reread) == std::hash<Passkey>{}(Passkey(expected)));

    // A passkey that was read can be used.
    FUZZ_CHECK(passkey->authenticatorData(true).size() == 37);
    const std::array<std::uint8_t, 32> clientDataHash{};
    FUZZ_CHECK(!passkey->assertion(clientDataHash, true).signature.empty());
    return 0;
}
