// Raw cipher documents: any bytes as the cached raw sync body that a write starts from.
//
// Properties:
//  - RawCipher::index fails only with DecodingError, and a cipher's document only for a
//    number beyond every double (which no document can hold);
//  - it holds exactly the ciphers that the indexing rules name, read here independently
//    from the parsed tree: "ciphers" (else "Ciphers") when it is a list, object elements
//    with a text "id" (else "Id"; the exact spelling wins unless it is null, even when it
//    is not text), the later of two elements with the same id, each with its revision date
//    and whole object;
//  - a raw cipher rebuilt from its document is equal to it, and its item key is the "key"
//    member when that is text;
//  - the write body made from a raw document encodes to JSON that reads back as the same
//    document: a write loses nothing the server sent.
#include "FuzzSupport.hpp"
#include "JsonSupport.hpp"

#include "davivived/json/DecodingError.hpp"
#include "davivived/json/JSONValue.hpp"
#include "davivived/json/JsonReader.hpp"
#include "davivived/json/JsonWriter.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/net/CipherWriteBody.hpp"
#include "davivived/net/RawCipher.hpp"

#include <boost/json/value.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

using namespace davivived;

namespace {

// The spelling the server records read: the exact one, unless it holds null while the
// capitalised one holds a value; the capitalised one when the exact one is missing.
const boost::json::value* member(const boost::json::object& object, std::string_view name, std::string_view other) {
    const auto* exact = object.if_contains(name);
    const auto* capitalised = object.if_contains(other);
    if (exact == nullptr) return capitalised;
    if (exact->is_null() && capitalised != nullptr && !capitalised->is_null()) return capitalised;
    return exact;
}

std::optional<std::string> text(const boost::json::value* value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return std::string(value->get_string());
}

struct Expected {
    std::optional<std::string> revisionDate;
    const boost::json::object* object;
};

std::map<std::string, Expected> expectedIndex(const boost::json::value& body) {
    std::map<std::string, Expected> expected;
    const auto* top = body.if_object();
    if (top == nullptr) return expected;
    const auto* ciphers = member(*top, "ciphers", "Ciphers");
    if (ciphers == nullptr || !ciphers->is_array()) return expected;
    for (const auto& element : ciphers->get_array()) {
        const auto* object = element.if_object();
        if (object == nullptr) continue;
        const auto id = text(member(*object, "id", "Id"));
        if (!id) continue;
        expected.insert_or_assign(*id, Expected{text(member(*object, "revisionDate", "RevisionDate")), object});
    }
    return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = fuzzsupport::asText(data, size);
    RawCipherIndex index;
    try {
        index = RawCipher::index(body);
    } catch (const DecodingError&) {
        // Not JSON, or a number that no double holds: the parser must agree.
        try {
            FUZZ_CHECK(fuzzsupport::holdsNonFiniteNumber(json::parse(body)));
        } catch (const DecodingError&) {
        }
        return 0;
    }
    const boost::json::value tree = json::parse(body);
    const auto expected = expectedIndex(tree);
    FUZZ_CHECK(index.size() == expected.size());
    for (const auto& [id, want] : expected) {
        const auto found = index.find(id);
        FUZZ_CHECK(found != index.end());
        const RawCipher& raw = found->second;
        FUZZ_CHECK(raw.id() == id && fuzzsupport::isUtf8(raw.id()));
        FUZZ_CHECK(raw.revisionDate() == want.revisionDate);
        try {
            (void)raw.document();
        } catch (const DecodingError&) {
            // Built on first use: refused only for a number that no double holds.
            FUZZ_CHECK(fuzzsupport::holdsNonFiniteNumber(boost::json::value(*want.object)));
            continue;
        }
        FUZZ_CHECK(documentsEqual(raw.document(), documentFromJson(*want.object)));

        // The same cipher from its document alone.
        FUZZ_CHECK(RawCipher::fromDocument(raw.document()) == raw);
        const auto key = text(member(*want.object, "key", "Key"));
        FUZZ_CHECK(raw.wrappedKey() == key);

        // Sent back as a write body, nothing is lost or changed.
        const CipherWriteBody write(raw.document());
        std::string encoded;
        try {
            encoded = write.encoded();
        } catch (const json::EncodingError&) {
            fuzzsupport::fail("a document read from the server could not be written back");
        }
        const Document reread = documentFromJson(json::parse(encoded).as_object());
        FUZZ_CHECK(fuzzsupport::sameDocument(reread, raw.document()));
        if (fuzzsupport::readerRoundsExactly()) FUZZ_CHECK(CipherWriteBody(reread) == write);
        const JSONValue* idValue = write["id"];
        FUZZ_CHECK(idValue != nullptr && idValue->stringValue() != nullptr && *idValue->stringValue() == id);
    }
    return 0;
}
