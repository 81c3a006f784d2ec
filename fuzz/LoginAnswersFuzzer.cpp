// The readers of what a login meets before a vault opens, on any bytes: a refused password
// grant's body (a new device's verification, a second step and its providers), a prelogin's
// settings with their Argon2id members, the device identifier file, and a server's header rows
// (the names in the settings, the values' secret).
//
// Properties:
//  - a refused grant reads the same whatever letter case the server writes its member names
//    and its sentences in, and with the providers' numbers written as text;
//  - only an HTTP 400 is a new device's request or a second step, and a second step is asked
//    exactly where a challenge can be read from a body that asks for no new device's code;
//  - a challenge offers each method at most once, in the order shown (app, key, e-mail), and an
//    e-mail hint only beside the e-mail method;
//  - a prelogin's settings are refused only with CryptoError or ApiError, and accepted settings
//    are what the body announced and within the ranges a server may announce; a PBKDF2 answer's
//    memory and lanes, whatever they hold, change nothing; an Argon2id member that is not a
//    whole number counts as one not given;
//  - a device identifier read from a file is one UUID in its text form, the file's text
//    trimmed, and reads back to itself;
//  - a server's stored names are all headers that can be sent; every value read is one line;
//    and the good rows, saved, read back the same (for an input of the names, a NUL byte and
//    the values' secret).
#include "FuzzSupport.hpp"

#include "vaultstore/settings/ServerHeaderStore.hpp"
#include "vaultstore/storage/DeviceIdentifier.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"

#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/KdfConfig.hpp"
#include "davivived/crypto/Uuid.hpp"
#include "davivived/json/DecodingError.hpp"
#include "davivived/json/JsonParser.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/net/GrantAnswer.hpp"
#include "davivived/net/TwoFactorChallenge.hpp"
#include "davivived/net/UrlSession.hpp"
#include "davivived/net/VaultApiClient.hpp"
#include "davivived/net/WireRecords.hpp"
#include "davivived/text/UnicodeText.hpp"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <QSettings>
#include <QString>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

using namespace davivived;

namespace {

// ----- the refused grant ---------------------------------------------------------------------

char flipped(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return c;
}

std::string flippedText(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), flipped);
    return out;
}

/// Whether no object in `value` holds two names equal in ASCII letter case: there the exact
/// spelling wins, and changing the case changes which one is read.
bool namesDistinctInAnyCase(const boost::json::value& value) {
    if (const auto* array = value.if_array()) {
        return std::all_of(array->begin(), array->end(), namesDistinctInAnyCase);
    }
    const auto* object = value.if_object();
    if (object == nullptr) return true;
    std::vector<std::string> seen;
    for (const auto& member : *object) {
        const std::string_view name = member.key();
        if (std::any_of(seen.begin(), seen.end(),
                        [name](const std::string& other) { return text::equalsIgnoringAsciiCase(other, name); }))
            return false;
        seen.emplace_back(name);
        if (!namesDistinctInAnyCase(member.value())) return false;
    }
    return true;
}

/// `value` with every ASCII letter of every name and every text flipped to the other case.
boost::json::value flippedCase(const boost::json::value& value) {
    if (const auto* text = value.if_string()) return boost::json::value(flippedText(*text));
    if (const auto* array = value.if_array()) {
        boost::json::array out;
        for (const auto& element : *array) out.push_back(flippedCase(element));
        return out;
    }
    if (const auto* object = value.if_object()) {
        boost::json::object out;
        for (const auto& member : *object) out[flippedText(member.key())] = flippedCase(member.value());
        return out;
    }
    return value;
}

/// `value` with every whole number in a "TwoFactorProviders" list (any letter case) written as
/// decimal text, as some servers write them.
boost::json::value providersAsText(const boost::json::value& value) {
    boost::json::value out = value;
    for (auto& member : out.get_object()) {
        if (!text::equalsIgnoringAsciiCase(member.key(), "TwoFactorProviders") || !member.value().is_array()) continue;
        for (auto& element : member.value().get_array()) {
            if (element.is_int64()) element = std::to_string(element.get_int64());
            if (element.is_uint64()) element = std::to_string(element.get_uint64());
        }
    }
    return out;
}

struct Refusal {
    GrantAnswer::Kind kind;
    std::optional<TwoFactorChallenge> challenge;

    bool sameAs(const Refusal& other) const {
        if (kind != other.kind || challenge.has_value() != other.challenge.has_value()) return false;
        if (!challenge) return true;
        if (challenge->methods != other.challenge->methods) return false;
        if (challenge->emailHint.has_value() != other.challenge->emailHint.has_value()) return false;
        return !challenge->emailHint ||
               text::equalsIgnoringAsciiCase(*challenge->emailHint, *other.challenge->emailHint);
    }
};

Refusal refusalOf(int status, const std::string& body) {
    const ApiError error = ApiError::http(status, body, "/identity/connect/token");
    return {GrantAnswer::of(error), TwoFactorChallenge::of(error)};
}

void checkChallenge(const TwoFactorChallenge& challenge) {
    constexpr TwoFactorMethod shown[] = {TwoFactorMethod::authenticatorApp, TwoFactorMethod::keyCode,
                                         TwoFactorMethod::email};
    std::size_t next = 0;
    for (const TwoFactorMethod method : challenge.methods) {
        while (next < std::size(shown) && shown[next] != method) ++next;
        FUZZ_CHECK(next < std::size(shown));  // a known method, after the one before it
        ++next;
    }
    if (challenge.emailHint) {
        FUZZ_CHECK(!challenge.emailHint->empty());
        FUZZ_CHECK(fuzzsupport::isUtf8(*challenge.emailHint));
        FUZZ_CHECK(std::find(challenge.methods.begin(), challenge.methods.end(), TwoFactorMethod::email) !=
                   challenge.methods.end());
    }
}

void checkRefusal(std::string_view bytes) {
    const std::string body(bytes);
    const Refusal refused = refusalOf(400, body);
    if (refused.challenge) checkChallenge(*refused.challenge);
    // A second step exactly where a challenge is read, unless a new device's code comes first.
    FUZZ_CHECK((refused.kind == GrantAnswer::Kind::twoFactorChallenge) ==
               (refused.challenge.has_value() && refused.kind != GrantAnswer::Kind::newDeviceRequest));
    FUZZ_CHECK(refused.kind != GrantAnswer::Kind::success);
    // Only a 400 asks for more.
    for (const int status : {401, 500}) {
        const Refusal other = refusalOf(status, body);
        FUZZ_CHECK(other.kind == GrantAnswer::Kind::otherFailure);
        FUZZ_CHECK(!other.challenge);
    }

    boost::json::value tree;
    try {
        tree = json::parse(bytes);
    } catch (const DecodingError&) {
        return;
    }
    if (!tree.is_object()) {
        FUZZ_CHECK(refused.kind == GrantAnswer::Kind::otherFailure);
        return;
    }
    // The parsed tree written again reads as the body did (a name given twice is read once).
    const Refusal written = refusalOf(400, boost::json::serialize(tree));
    if (namesDistinctInAnyCase(tree)) {
        FUZZ_CHECK(refusalOf(400, boost::json::serialize(flippedCase(tree))).sameAs(written));
    }
    FUZZ_CHECK(refusalOf(400, boost::json::serialize(providersAsText(tree))).sameAs(written));
}

// ----- the prelogin --------------------------------------------------------------------------

enum class Refused { no, crypto, api };

struct Settings {
    Refused refused = Refused::no;
    std::optional<KdfConfig> config;

    friend bool operator==(const Settings&, const Settings&) = default;
};

Settings settingsOf(const boost::json::value& tree) {
    try {
        return {Refused::no, PreloginResponse::decode(tree).kdfConfig()};
    } catch (const CryptoError&) {
        return {Refused::crypto, std::nullopt};
    } catch (const ApiError&) {
        return {Refused::api, std::nullopt};
    }
}

/// `tree` without the Argon2id members, in either spelling.
boost::json::value withoutArgon2Members(const boost::json::value& tree) {
    boost::json::value out = tree;
    for (const char* name : {"kdfMemory", "KdfMemory", "kdfParallelism", "KdfParallelism"}) {
        out.get_object().erase(name);
    }
    return out;
}

/// `tree` without the Argon2id members that are not whole numbers (the camel spelling read first).
boost::json::value withoutFractions(const boost::json::value& tree) {
    boost::json::value out = tree;
    auto& object = out.get_object();
    for (const auto& [camel, pascal] : {std::pair{"kdfMemory", "KdfMemory"}, {"kdfParallelism", "KdfParallelism"}}) {
        const char* read = object.contains(camel) ? camel : pascal;
        const auto* value = object.if_contains(read);
        if (value == nullptr) continue;
        const bool whole =
            value->is_int64() || (value->is_uint64() && value->get_uint64() <= static_cast<std::uint64_t>(INT64_MAX));
        if (!whole) {
            object.erase(camel);
            object.erase(pascal);
        }
    }
    return out;
}

void checkPrelogin(std::string_view bytes) {
    boost::json::value tree;
    try {
        tree = json::parse(bytes);
        if (!tree.is_object()) return;
        static_cast<void>(PreloginResponse::decode(tree));
    } catch (const DecodingError&) {
        return;
    }
    const PreloginResponse announced = PreloginResponse::decode(tree);
    const Settings settings = settingsOf(tree);
    if (settings.config) {
        const KdfConfig& config = *settings.config;
        FUZZ_CHECK(static_cast<std::int64_t>(config.algorithm) == announced.kdf);
        FUZZ_CHECK(config.iterations == announced.kdfIterations);
        FUZZ_CHECK(KdfConfig::iterationsInRange(config.algorithm, config.iterations));
        if (config.algorithm == KdfConfig::Algorithm::argon2id) {
            FUZZ_CHECK(config.memory == announced.kdfMemory && config.parallelism == announced.kdfParallelism);
            FUZZ_CHECK(KdfConfig::kArgon2Iterations.contains(config.iterations));
            FUZZ_CHECK(config.memory && KdfConfig::kArgon2MemoryMiB.contains(*config.memory));
            FUZZ_CHECK(config.parallelism && KdfConfig::kArgon2Parallelism.contains(*config.parallelism));
        } else {
            FUZZ_CHECK(!config.memory && !config.parallelism);
        }
    }
    if (announced.kdf == 0) FUZZ_CHECK(settingsOf(withoutArgon2Members(tree)) == settings);
    FUZZ_CHECK(settingsOf(withoutFractions(tree)) == settings);
}

// ----- the device identifier -----------------------------------------------------------------

void checkDeviceIdentifier(std::string_view bytes) {
    const auto identifier = vaultstore::DeviceIdentifier::parse(bytes);
    if (!identifier) return;
    FUZZ_CHECK(identifier->size() == 36);
    FUZZ_CHECK(Uuid::parse(*identifier).has_value());
    FUZZ_CHECK(*identifier == text::trimmedWhitespaceAndNewlinesView(bytes));
    FUZZ_CHECK(vaultstore::DeviceIdentifier::parse(*identifier) == identifier);
    FUZZ_CHECK(vaultstore::DeviceIdentifier::parse(" " + *identifier + "\n") == identifier);
}

// ----- the server's header rows --------------------------------------------------------------

constexpr std::string_view kServer = "https://vault.example.com";

/// A settings file of this process's own, in a folder removed when the process ends.
class SettingsFolder {
public:
    SettingsFolder()
        : folder_(std::filesystem::temp_directory_path() /
                  ("corvanta-fuzz-headers-" + std::to_string(static_cast<long>(::getpid())))) {
        std::filesystem::create_directories(folder_);
    }
    ~SettingsFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    SettingsFolder(const SettingsFolder&) = delete;
    SettingsFolder& operator=(const SettingsFolder&) = delete;

    std::string file() const { return (folder_ / "settings.ini").string(); }

private:
    std::filesystem::path folder_;
};

const std::string& settingsFile() {
    static const SettingsFolder folder;
    static const std::string file = folder.file();
    return file;
}

/// The names as the settings hold them (before the first NUL byte), the values' secret after it.
/// Only inputs with a NUL byte are read so: the settings file is written for each, which is slow
/// beside the other readers, and the answers of a server hold no NUL byte.
void checkServerHeaders(std::string_view bytes) {
    const std::size_t cut = bytes.find('\0');
    if (cut == std::string_view::npos) return;
    const std::string_view names = bytes.substr(0, cut);
    const std::string_view packed = bytes.substr(cut + 1);
    {
        QSettings settings(QString::fromStdString(settingsFile()), QSettings::IniFormat);
        settings.setValue(QLatin1String(vaultstore::ServerHeaderStore::kSettingsKey),
                          QString::fromUtf8(names.data(), static_cast<qsizetype>(names.size())));
        settings.sync();
    }
    const auto values = std::make_shared<vaultstore::InMemoryKeyStore>();
    values->store(asBytes(packed));
    const vaultstore::ServerHeaderStore store(settingsFile(), [values](const std::string&) { return values; });

    const std::vector<std::string> stored = store.names(kServer);
    for (const auto& name : stored) {
        FUZZ_CHECK(isHeaderToken(name));
        FUZZ_CHECK(!VaultApiClient::setsHeaderItself(name));
    }
    const std::vector<vaultstore::ServerHeader> rows = store.rows(kServer);
    FUZZ_CHECK(rows.size() == stored.size());
    std::vector<vaultstore::ServerHeader> good;
    std::vector<std::string> namesAbove;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        FUZZ_CHECK(rows[i].name == stored[i]);
        FUZZ_CHECK(std::string_view(rows[i].value).find('\n') == std::string_view::npos);
        if (!vaultstore::ServerHeaderStore::problem(rows[i].name, rows[i].value, namesAbove)) {
            good.push_back({rows[i].name, rows[i].value});
            namesAbove.push_back(rows[i].name);
        }
    }
    for (const auto& header : store.headers(kServer)) FUZZ_CHECK(!header.value.empty());
    // The good rows, saved, read back the same; nothing else is left.
    store.save(kServer, good);
    const auto again = store.rows(kServer);
    FUZZ_CHECK(again.size() == good.size());
    for (std::size_t i = 0; i < again.size(); ++i) {
        FUZZ_CHECK(again[i].name == good[i].name);
        FUZZ_CHECK(std::string_view(again[i].value) == std::string_view(good[i].value));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzzsupport::asText(data, size);
    checkRefusal(bytes);
    checkPrelogin(bytes);
    checkDeviceIdentifier(bytes);
    checkServerHeaders(bytes);
    return 0;
}
