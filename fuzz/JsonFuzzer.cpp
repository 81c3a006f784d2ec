// The JSON layer: any bytes as a server body, a cache file or a browser message.
//
// Properties:
//  - json::parse fails only with DecodingError; a tree it accepts holds only valid UTF-8
//    in texts and member names and nests no deeper than json::maxNestingDepth;
//  - every accepted tree reads as a JSONValue of the same depth, unless it holds a number
//    beyond every double (read as infinity), which is refused as unrepresentable; the value
//    writes back (compact, pretty with sorted keys, escaped slashes) as text that reads as
//    the same value, every kind kept (an integer stays an integer, 1.0 stays a double),
//    texts and names byte for byte;
//  - the sorted pretty form is a fixed point of write(parse(...));
//  - the key-derivation settings reader fails only with its documented error, and what it
//    accepts writes back to the same settings;
//  - the case-tolerant member lookup finds the exact spelling first unless it holds null
//    and the capitalised spelling a value, and a value stored with caseTolerantSet replaces
//    that member and is what the lookup then finds;
//  - the server's sentence of a failed answer with these bytes as its body, when there is
//    one, is one line of valid UTF-8 without control characters or white space at its ends,
//    at most 300 characters long.
#include "FuzzSupport.hpp"
#include "JsonSupport.hpp"

#include "davivived/crypto/KdfConfig.hpp"
#include "davivived/json/DecodingError.hpp"
#include "davivived/json/JSONValue.hpp"
#include "davivived/json/JsonReader.hpp"
#include "davivived/json/JsonWriter.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/text/UnicodeText.hpp"
#include "davivived/text/Utf8.hpp"

#include <boost/json/value.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

using davivived::Document;
using davivived::JSONValue;
namespace json = davivived::json;

namespace {

// Depth as JSONValue counts it (0 for a scalar), checking texts and names on the way.
std::size_t checkTree(const boost::json::value& value) {
    switch (value.kind()) {
        case boost::json::kind::string:
            FUZZ_CHECK(fuzzsupport::isUtf8(std::string_view(value.get_string().data(), value.get_string().size())));
            return 0;
        case boost::json::kind::array: {
            std::size_t deepest = 0;
            for (const auto& element : value.get_array()) deepest = std::max(deepest, checkTree(element));
            return deepest + 1;
        }
        case boost::json::kind::object: {
            std::size_t deepest = 0;
            for (const auto& member : value.get_object()) {
                FUZZ_CHECK(fuzzsupport::isUtf8(std::string_view(member.key().data(), member.key().size())));
                deepest = std::max(deepest, checkTree(member.value()));
            }
            return deepest + 1;
        }
        default:
            return 0;
    }
}

void checkWriting(const JSONValue& value, const json::WriteOptions& options) {
    std::string written;
    try {
        written = json::write(value, options);
    } catch (const json::EncodingError&) {
        fuzzsupport::fail("a value read from JSON could not be written back");
    }
    FUZZ_CHECK(fuzzsupport::isUtf8(written));
    const JSONValue reread = JSONValue::parse(written);
    FUZZ_CHECK(fuzzsupport::sameJson(reread, value));
    FUZZ_CHECK(reread.depth() == value.depth());
    const bool numbersStay = fuzzsupport::readerRoundsExactly() || !fuzzsupport::holdsDouble(value);
    if (numbersStay) FUZZ_CHECK(reread == value);
    if (options.sortedKeys && numbersStay) FUZZ_CHECK(json::write(reread, options) == written);
}

void checkKdf(const boost::json::value& tree) {
    std::optional<davivived::KdfConfig> config;
    try {
        config = davivived::KdfConfig::fromJson(tree);
    } catch (const boost::system::system_error&) {
        return;
    }
    FUZZ_CHECK(davivived::KdfConfig::algorithmFromRawValue(static_cast<int>(config->algorithm)).has_value());
    FUZZ_CHECK(davivived::KdfConfig::fromJson(config->toJson()) == *config);
}

// The member a name stands for: the exact spelling, unless it holds null while the
// capitalised spelling holds a value (the rule of the server records).
const JSONValue* expectedMember(const Document& document, const std::string& name) {
    const auto exact = document.find(name);
    const std::string capitalised = davivived::capitalisedSpelling(name);
    const auto other = capitalised == name ? document.end() : document.find(capitalised);
    if (exact == document.end()) return other == document.end() ? nullptr : &other->second;
    if (exact->second.isNull() && other != document.end() && !other->second.isNull()) return &other->second;
    return &exact->second;
}

void checkCaseTolerantAccess(const Document& document) {
    for (const auto& [name, member] : document) {
        FUZZ_CHECK(davivived::caseTolerantValue(document, name) == expectedMember(document, name));
    }
    if (document.empty()) return;
    // Storing under a name replaces exactly the member the name reads; removing removes it.
    Document copy = document;
    const std::string name = document.begin()->first;
    const JSONValue* target = expectedMember(document, name);
    const std::string spelled = target == &document.at(name) ? name : davivived::capitalisedSpelling(name);
    davivived::caseTolerantSet(copy, JSONValue::integer(7), name);
    FUZZ_CHECK(copy.size() == document.size());
    FUZZ_CHECK(copy.at(spelled) == JSONValue::integer(7));
    FUZZ_CHECK(*davivived::caseTolerantValue(copy, name) == JSONValue::integer(7));
    davivived::caseTolerantSet(copy, std::nullopt, name);
    FUZZ_CHECK(copy.size() == document.size() - 1 && !copy.contains(spelled));
}

// The sentence a failed answer with `body` gives the person.
void checkServerMessage(std::string_view body) {
    const auto message = davivived::ApiError::http(400, std::string(body), "/identity/connect/token").serverMessage();
    if (!message) return;
    FUZZ_CHECK(!message->empty());
    FUZZ_CHECK(fuzzsupport::isUtf8(*message));
    FUZZ_CHECK(davivived::text::trimmingWhitespaceAndNewlines(*message) == *message);
    FUZZ_CHECK(davivived::text::graphemeClusters(*message).size() <= 300);
    std::size_t offset = 0;
    while (offset < message->size()) {
        const auto codePoint = davivived::utf8::next(*message, offset);
        FUZZ_CHECK(codePoint.has_value());
        FUZZ_CHECK(*codePoint >= 0x20 && !(*codePoint >= 0x7F && *codePoint <= 0x9F) && *codePoint != 0x2028 &&
                   *codePoint != 0x2029);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzzsupport::asText(data, size);
    checkServerMessage(text);
    boost::json::value tree;
    try {
        tree = json::parse(text);
    } catch (const davivived::DecodingError& error) {
        FUZZ_CHECK(error.kind() == davivived::DecodingError::Case::dataCorrupted);
        return 0;
    }
    const std::size_t depth = checkTree(tree);
    FUZZ_CHECK(depth <= json::maxNestingDepth);

    std::optional<JSONValue> value;
    try {
        value = JSONValue::fromJson(tree);
    } catch (const davivived::DecodingError& error) {
        // Only a number that no double can hold may be refused once the text was accepted.
        FUZZ_CHECK(error.kind() == davivived::DecodingError::Case::dataCorrupted);
        FUZZ_CHECK(fuzzsupport::holdsNonFiniteNumber(tree));
        return 0;
    }
    FUZZ_CHECK(!fuzzsupport::holdsNonFiniteNumber(tree));
    FUZZ_CHECK(value->depth() == depth);
    FUZZ_CHECK(JSONValue::fromJson(value->toJson()) == *value);

    checkWriting(*value, {});
    checkWriting(*value, {.prettyPrinted = true, .sortedKeys = true, .escapeSlashes = false});
    checkWriting(*value, {.prettyPrinted = false, .sortedKeys = true, .escapeSlashes = true});

    checkKdf(tree);
    if (const auto* document = value->objectValue()) checkCaseTolerantAccess(*document);
    return 0;
}
