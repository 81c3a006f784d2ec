/*
 * Encodes a browser draft (name, URI, password) as JSON bytes and decodes it back, keeping every
 * intermediate in wiped memory. Both directions build the JSON tree in a SecureBytes arena through
 * a static_resource sized from the text length. Encoding streams the serializer's output into
 * SecureBytes through a fixed chunk that is wiped afterwards.
 */
#include "vaultstore/items/BrowserItemDraft.hpp"

#include "davivived/json/JsonWriter.hpp"
#include "davivived/text/Utf8.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serializer.hpp>
#include <boost/json/static_resource.hpp>
#include <boost/json/value.hpp>

#include <array>
#include <new>
#include <string_view>

namespace vaultstore {
namespace {

using davivived::SecureBytes;

// Every node and text of the tree lives in this arena, which is wiped when dropped. A
// draft is a few short texts; bytes that need more room than this are not a draft.
std::size_t arenaSize(std::size_t textBytes) {
    // For example, 100 bytes of text give a 4296-byte arena.
    return 2 * textBytes + 4096;
}

boost::json::string_view view(std::string_view text) {
    return {text.data(), text.size()};
}

}  // namespace

SecureBytes BrowserItemDraft::encoded() const {
    // Checked first, so invalid UTF-8 throws EncodingError before anything is allocated.
    for (const std::string_view text : {std::string_view(name), std::string_view(uri), std::string_view(password)}) {
        if (!davivived::utf8::isValid(text)) {
            throw davivived::json::EncodingError("cannot write text that is not valid UTF-8 as JSON");
        }
    }
    SecureBytes arena(arenaSize(name.size() + uri.size() + password.size()));
    boost::json::static_resource resource(arena.data(), arena.size());
    // The object and the value use the arena resource, so their strings live in the wiped buffer.
    boost::json::object object(&resource);
    object.emplace("name", view(name));
    object.emplace("uri", view(uri));
    object.emplace("password", view(password));
    const boost::json::value value(std::move(object), &resource);

    SecureBytes out;
    std::array<char, 512> chunk{};
    boost::json::serializer serializer;
    serializer.reset(&value);
    while (!serializer.done()) {
        // Each pass yields at most 512 characters, and the loop runs until the whole document is
        // written.
        const std::string_view written = serializer.read(chunk.data(), chunk.size());
        const auto bytes = davivived::asBytes(written);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    // The chunk last held serialized text, which can include the password.
    davivived::secureWipe(chunk.data(), chunk.size());
    return out;
}

std::optional<BrowserItemDraft> BrowserItemDraft::decode(davivived::ByteView bytes) {
    const std::string_view text = davivived::asText(bytes);
    SecureBytes arena(arenaSize(text.size()));
    boost::json::static_resource resource(arena.data(), arena.size());
    boost::system::error_code error;
    try {
        // A full arena makes static_resource throw bad_alloc, which is caught below.
        const boost::json::value value = boost::json::parse(view(text), error, &resource);
        // Malformed JSON and a root that is not an object both give nullopt.
        if (error || !value.is_object()) return std::nullopt;
        const boost::json::object& object = value.get_object();
        const auto member = [&object](std::string_view key) -> const boost::json::string* {
            const boost::json::value* found = object.if_contains(view(key));
            return found != nullptr ? found->if_string() : nullptr;
        };
        const boost::json::string* name = member("name");
        const boost::json::string* uri = member("uri");
        const boost::json::string* password = member("password");
        // All three must be strings; any extra members are ignored.
        if (name == nullptr || uri == nullptr || password == nullptr) return std::nullopt;
        return BrowserItemDraft{
            .name = std::string(name->data(), name->size()),
            .uri = std::string(uri->data(), uri->size()),
            .password = davivived::SecureString(password->data(), password->size()),
        };
    } catch (const std::bad_alloc&) {
        return std::nullopt;  // far larger than any draft
    }
}

}  // namespace vaultstore
