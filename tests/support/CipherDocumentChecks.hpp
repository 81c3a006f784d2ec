#pragma once
// Small helpers for tests of cipher write documents: building raw documents from Boost
// trees, reading members exactly as spelled, opening encrypted members, and asking the
// independent Python reader (scripts/vectors/vault_fixture.py) what a document holds.

#include "ExternalCommand.hpp"
#include "JsonComparison.hpp"

#include "davivived/crypto/EncString.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/json/JSONValue.hpp"
#include "davivived/json/JsonWriter.hpp"
#include "davivived/text/Base64.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvanta::testing {

/// An encrypted string of `text` under `key`, in its text form.
inline std::string encryptedText(std::string_view text, const davivived::SymmetricCryptoKey& key) {
    return davivived::EncString::encrypt(davivived::asBytes(text), key).serialized();
}

inline davivived::Document documentOf(const boost::json::value& value) {
    return davivived::documentFromJson(value.as_object());
}

/// The member under exactly this spelling; throws when it is missing, so that a test
/// that reads it fails with the name.
inline const davivived::JSONValue& memberOf(const davivived::Document& document, std::string_view key) {
    const auto found = document.find(key);
    if (found == document.end()) throw std::out_of_range("no member " + std::string(key));
    return found->second;
}

inline const davivived::Document& objectOf(const davivived::JSONValue& value) {
    if (value.objectValue() == nullptr) throw std::logic_error("not an object");
    return *value.objectValue();
}

inline const davivived::JSONArray& arrayOf(const davivived::JSONValue& value) {
    if (value.arrayValue() == nullptr) throw std::logic_error("not an array");
    return *value.arrayValue();
}

inline const std::string& textOf(const davivived::JSONValue& value) {
    if (value.stringValue() == nullptr) throw std::logic_error("not text");
    return *value.stringValue();
}

/// The plaintext of an encrypted member; nothing for JSON null. Only type 2 is accepted.
inline std::optional<std::string> openedText(const davivived::JSONValue& value,
                                             const davivived::SymmetricCryptoKey& key) {
    if (value.isNull()) return std::nullopt;
    const auto encrypted = davivived::EncString::parse(textOf(value));
    if (encrypted.type() != davivived::EncString::EncType::aesCbc256HmacSha256B64)
        throw std::logic_error("written as another type than 2");
    const auto plaintext = encrypted.decryptString(key);
    return std::string(plaintext.begin(), plaintext.end());
}

/// The result of the independent reader: its exit status and, on success, the item it printed.
struct FixtureReading {
    int status = -1;
    boost::json::value item;
};

/// Runs `vault_fixture.py decrypt-cipher` on a document under `key`. Status 77 means the
/// python3 cryptography package is missing.
inline FixtureReading readWithFixture(const std::string& documentJson, const davivived::SymmetricCryptoKey& key) {
    const std::filesystem::path script =
        std::filesystem::path(CORVANTA_SOURCE_DIR) / "scripts" / "vectors" / "vault_fixture.py";
    TemporaryFolder folder;
    const auto input = folder / "cipher.json";
    const auto output = folder / "item.json";
    writeFile(input, davivived::asBytes(documentJson));
    const auto keyData = key.totalData();
    const std::string command = "/usr/bin/python3 " + shellQuote(script.string()) + " decrypt-cipher " +
                                shellQuote(davivived::base64::encode(keyData)) + " < " + shellQuote(input.string()) +
                                " > " + shellQuote(output.string());
    FixtureReading reading;
    reading.status = runCommand(command);
    if (reading.status == 0) {
        std::ifstream in(output);
        std::stringstream text;
        text << in.rdbuf();
        reading.item = boost::json::parse(text.str());
    }
    return reading;
}

/// Compares two Boost trees kind for kind (JsonComparison.hpp), naming the first difference.
inline ::testing::AssertionResult sameJsonTree(const boost::json::value& a, const boost::json::value& b,
                                               const std::string& path = "$") {
    if (const auto difference = jsonDifference(a, b, path)) return ::testing::AssertionFailure() << *difference;
    return ::testing::AssertionSuccess();
}

}  // namespace corvanta::testing
