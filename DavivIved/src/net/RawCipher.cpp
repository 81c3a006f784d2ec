#include "davivived/net/RawCipher.hpp"

#include "davivived/json/JsonReader.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/text/CanonicalText.hpp"

#include <mutex>

namespace davivived {

struct RawCipher::Source {
    /// Keeps the parsed sync body alive while `object` points into it.
    std::shared_ptr<const json::ParsedDocument> tree;
    const boost::json::object* object = nullptr;
    mutable std::once_flag built;
    mutable Document document;

    const Document& get() const {
        std::call_once(built, [this] {
            if (object != nullptr) document = documentFromJson(*object);
        });
        return document;
    }
};

namespace {

std::optional<std::string> textOf(const JSONValue* value) {
    if (value == nullptr) return std::nullopt;
    if (const auto* text = value->stringValue()) return *text;
    return std::nullopt;
}

// The same rule as caseTolerantValue, applied to the parsed tree before it is copied
// into a document: the exact spelling, unless it is null and the capitalised one is not.
const boost::json::value* tolerantMember(const boost::json::object& object, std::string_view key,
                                         std::string_view capitalised) {
    const auto* exact = object.if_contains(boost::json::string_view(key.data(), key.size()));
    if (exact != nullptr && !exact->is_null()) return exact;
    const auto* other = object.if_contains(boost::json::string_view(capitalised.data(), capitalised.size()));
    if (other != nullptr && (exact == nullptr || !other->is_null())) return other;
    return exact;
}

}  // namespace

RawCipher RawCipher::fromDocument(Document document) {
    auto id = textOf(caseTolerantValue(document, "id"));
    if (!id) throw ApiError::invalidResponse("cipher without an id");
    auto revisionDate = textOf(caseTolerantValue(document, "revisionDate"));
    auto source = std::make_shared<Source>();
    source->document = std::move(document);
    return RawCipher(std::move(*id), std::move(revisionDate), std::move(source));
}

RawCipherIndex RawCipher::index(std::string_view syncData) {
    const auto body = std::make_shared<const json::ParsedDocument>(json::parseDocument(syncData));
    RawCipherIndex index;
    const auto* object = body->root().if_object();
    if (object == nullptr) return index;
    const auto* ciphers = tolerantMember(*object, "ciphers", "Ciphers");
    if (ciphers == nullptr || !ciphers->is_array()) return index;
    const auto& list = ciphers->get_array();
    index.reserve(list.size());
    for (const auto& element : list) {
        const auto* cipher = element.if_object();
        if (cipher == nullptr) continue;
        const auto* id = tolerantMember(*cipher, "id", "Id");
        if (id == nullptr || !id->is_string()) continue;
        std::optional<std::string> revisionDate;
        if (const auto* date = tolerantMember(*cipher, "revisionDate", "RevisionDate"); date && date->is_string()) {
            revisionDate = std::string(date->get_string());
        }
        auto source = std::make_shared<Source>();
        source->tree = body;
        source->object = cipher;
        std::string key(id->get_string());
        RawCipher raw(key, std::move(revisionDate), std::move(source));
        index.insert_or_assign(std::move(key), std::move(raw));
    }
    return index;
}

const Document& RawCipher::document() const {
    return source_->get();
}

std::optional<std::string> RawCipher::wrappedKey() const {
    return textOf(caseTolerantValue(document(), "key"));
}

bool operator==(const RawCipher& a, const RawCipher& b) {
    if (a.revisionDate_.has_value() != b.revisionDate_.has_value()) return false;
    if (a.revisionDate_ && !text::canonicallyEquivalent(*a.revisionDate_, *b.revisionDate_)) return false;
    return text::canonicallyEquivalent(a.id_, b.id_) &&
           (a.source_ == b.source_ || documentsEqual(a.document(), b.document()));
}

}  // namespace davivived
