#include "davivived/net/RawCipher.hpp"

#include "core/LargeBuffer.hpp"
#include "davivived/json/JsonReader.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/net/WireRecords.hpp"
#include "davivived/text/CanonicalText.hpp"
#include "json/JsonScanner.hpp"

#include <cstring>

#include <mutex>

namespace davivived {

struct RawCipher::Source {
    /// Keeps the parsed sync body alive while `object` points into it.
    std::shared_ptr<const json::ParsedDocument> tree;
    const boost::json::object* object = nullptr;
    /// Or: a copy of the body's cipher list, and where in it this cipher's object lies
    /// (checked JSON, parsed when first asked for).
    std::shared_ptr<const LargeBuffer> list;
    std::string_view piece;
    mutable std::once_flag built;
    mutable Document document;

    const Document& get() const {
        std::call_once(built, [this] {
            if (object != nullptr) {
                document = documentFromJson(*object);
            } else if (!piece.empty()) {
                const json::ParsedDocument parsed = json::parseDocument(piece);
                document = documentFromJson(parsed.root().get_object());
            }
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

namespace {

// The member tolerantMember picks, among the members of one object as they stand in the
// text (no key with an escape): a later duplicate replaces an earlier one, as in a parsed
// object.
const json::MemberSpan* tolerantSpan(const std::vector<json::MemberSpan>& members, std::string_view key,
                                     std::string_view capitalised) {
    const json::MemberSpan* exact = nullptr;
    const json::MemberSpan* other = nullptr;
    for (const json::MemberSpan& member : members) {
        if (member.key == key) exact = &member;
        if (member.key == capitalised) other = &member;
    }
    if (exact != nullptr && exact->value != "null") return exact;
    if (other != nullptr && (exact == nullptr || other->value != "null")) return other;
    return exact;
}

// The text of a string value; nothing for a value of another kind. Escapes are resolved
// by the parser.
std::optional<std::string> stringOf(const json::MemberSpan* member) {
    if (member == nullptr || member->value.front() != '"') return std::nullopt;
    const std::string_view inner = member->value.substr(1, member->value.size() - 2);
    if (inner.find('\\') == std::string_view::npos) return std::string(inner);
    const boost::json::value parsed = json::parse(member->value);
    return std::string(parsed.get_string());
}

}  // namespace

std::optional<RawCipherIndex> RawCipher::indexPieces(std::string_view syncData) {
    // Checked as a whole first (nothing is built), so that a body the tree would refuse
    // takes the tree's way and fails with its error.
    if (!json::isValidJson(syncData)) return std::nullopt;
    const auto root = json::scanDocument(syncData);
    if (!root || root->front() != '{') return std::nullopt;
    const auto members = json::scanObject(*root);
    if (!members) return std::nullopt;
    for (const json::MemberSpan& member : *members) {
        if (member.keyEscaped) return std::nullopt;
    }
    RawCipherIndex index;
    const json::MemberSpan* ciphers = tolerantSpan(*members, SyncResponse::cipherKeys[0], SyncResponse::cipherKeys[1]);
    if (ciphers == nullptr || ciphers->value.front() != '[') return index;

    // The list is kept as text (one copy, in huge pages) for the documents asked for later.
    auto list = std::make_shared<LargeBuffer>(ciphers->value.size());
    std::memcpy(list->data(), ciphers->value.data(), ciphers->value.size());
    const std::string_view listText(list->data(), ciphers->value.size());
    const auto elements = json::scanArray(listText);
    if (!elements) return std::nullopt;
    index.reserve(elements->size());
    for (const std::string_view element : *elements) {
        if (element.front() != '{') continue;
        auto cipherMembers = json::scanObject(element);
        if (!cipherMembers) return std::nullopt;
        bool escapedKey = false;
        for (const json::MemberSpan& member : *cipherMembers) escapedKey = escapedKey || member.keyEscaped;
        std::optional<std::string> id;
        std::optional<std::string> revisionDate;
        if (escapedKey) {
            // A key written with escapes is only known once parsed.
            const boost::json::value parsed = json::parse(element);
            const auto& object = parsed.get_object();
            const auto* idValue = tolerantMember(object, "id", "Id");
            if (idValue != nullptr && idValue->is_string()) id = std::string(idValue->get_string());
            const auto* date = tolerantMember(object, "revisionDate", "RevisionDate");
            if (date != nullptr && date->is_string()) revisionDate = std::string(date->get_string());
        } else {
            id = stringOf(tolerantSpan(*cipherMembers, "id", "Id"));
            revisionDate = stringOf(tolerantSpan(*cipherMembers, "revisionDate", "RevisionDate"));
        }
        if (!id) continue;
        auto source = std::make_shared<Source>();
        source->list = list;
        source->piece = element;
        std::string key = *id;
        RawCipher raw(std::move(*id), std::move(revisionDate), std::move(source));
        index.insert_or_assign(std::move(key), std::move(raw));
    }
    return index;
}

RawCipherIndex RawCipher::index(std::string_view syncData) {
    // Most writes need one cipher of the whole vault: the body is cut into its ciphers'
    // texts, and only the id and revision date of each are read.
    if (auto pieces = indexPieces(syncData)) return std::move(*pieces);
    const auto body = std::make_shared<const json::ParsedDocument>(json::parseDocument(syncData));
    RawCipherIndex index;
    const auto* object = body->root().if_object();
    if (object == nullptr) return index;
    const auto* ciphers = tolerantMember(*object, SyncResponse::cipherKeys[0], SyncResponse::cipherKeys[1]);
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
