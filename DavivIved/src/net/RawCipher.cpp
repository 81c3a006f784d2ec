#include "davivived/net/RawCipher.hpp"

#include "core/LargeBuffer.hpp"
#include "davivived/json/DecodingError.hpp"
#include "davivived/json/JsonReader.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/net/WireRecords.hpp"
#include "davivived/text/CanonicalText.hpp"
#include "json/JsonScanner.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace davivived {

struct RawCipher::Source {
    /// Keeps the parsed sync body alive while `object` points into it.
    std::shared_ptr<const json::ParsedDocument> tree;
    const boost::json::object* object = nullptr;
    /// Or: where this cipher's object lies in the copy of the body's cipher list that
    /// the Sources block holding it keeps (checked JSON, parsed when first asked for).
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

// The sources of every cipher of one list in one block, beside a copy of the list's text:
// one allocation (in huge pages) for the whole index instead of one per cipher. Each
// RawCipher holds the block through an aliasing pointer to its own source.
struct RawCipher::Sources {
    Sources(std::string_view listText, std::size_t count)
        : list(listText.size()), memory(std::max<std::size_t>(count, 1) * sizeof(Source)) {
        std::memcpy(list.data(), listText.data(), listText.size());
    }
    Sources(const Sources&) = delete;
    Sources& operator=(const Sources&) = delete;
    ~Sources() {
        for (std::size_t i = 0; i < constructed; ++i) sources()[i].~Source();
    }

    Source* sources() const noexcept { return reinterpret_cast<Source*>(memory.data()); }
    /// A new source for the piece at `piece` of the original list's text (mapped into the
    /// copy: `original` is where that text starts).
    Source* add(const char* original, std::string_view piece) {
        auto* source = new (memory.data() + constructed * sizeof(Source)) Source;
        ++constructed;
        source->piece = std::string_view(list.data() + (piece.data() - original), piece.size());
        return source;
    }

    LargeBuffer list;
    LargeBuffer memory;
    std::size_t constructed = 0;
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

// The member tolerantMember picks, from the values of the two spellings as they stand
// in the text (the last one of each: a later duplicate replaces an earlier one, as in a
// parsed object; empty when absent).
std::string_view tolerantValue(std::string_view exact, std::string_view other) {
    if (!exact.empty() && exact != "null") return exact;
    if (!other.empty() && (exact.empty() || other != "null")) return other;
    return exact;
}

// The text of a string value; nothing for a value of another kind. Escapes are resolved
// by the parser.
std::optional<std::string> stringOf(std::string_view value) {
    if (value.empty() || value.front() != '"') return std::nullopt;
    const std::string_view inner = value.substr(1, value.size() - 2);
    if (inner.find('\\') == std::string_view::npos) return std::string(inner);
    const boost::json::value parsed = json::parse(value);
    return std::string(parsed.get_string());
}

// The strict check of the whole body, on a thread of its own while the caller cuts the
// body into pieces (on the caller's thread when no thread can be started).
class BackgroundCheck {
public:
    explicit BackgroundCheck(std::string_view text) {
        try {
            thread_ = std::thread([this, text] { valid_ = json::isValidJson(text); });
        } catch (const std::system_error&) {
            valid_ = json::isValidJson(text);
        }
    }
    BackgroundCheck(const BackgroundCheck&) = delete;
    BackgroundCheck& operator=(const BackgroundCheck&) = delete;
    ~BackgroundCheck() {
        if (thread_.joinable()) thread_.join();
    }
    bool valid() {
        if (thread_.joinable()) thread_.join();
        return valid_;
    }

private:
    bool valid_ = false;
    std::thread thread_;
};

}  // namespace

std::optional<RawCipherIndex> RawCipher::indexPieces(std::string_view syncData) {
    // A body the tree would refuse takes the tree's way and fails with its error: the
    // strict check of the whole body runs beside the scan, whose findings count only once
    // it has passed (the scan itself checks only the structure it walks).
    BackgroundCheck check(syncData);
    std::optional<RawCipherIndex> index;
    try {
        index = indexScanned(syncData);
    } catch (const DecodingError&) {
        // A piece the parser refused: the body is then not valid either.
        if (check.valid()) throw;
        return std::nullopt;
    }
    if (!check.valid()) return std::nullopt;
    return index;
}

std::optional<RawCipherIndex> RawCipher::indexScanned(std::string_view syncData) {
    const auto root = json::scanDocument(syncData);
    if (!root || root->front() != '{') return std::nullopt;
    const auto members = json::scanObject(*root);
    if (!members) return std::nullopt;
    std::string_view exact;
    std::string_view capitalised;
    for (const json::MemberSpan& member : *members) {
        if (member.keyEscaped) return std::nullopt;
        if (member.key == SyncResponse::cipherKeys[0]) exact = member.value;
        if (member.key == SyncResponse::cipherKeys[1]) capitalised = member.value;
    }
    RawCipherIndex index;
    const std::string_view listText = tolerantValue(exact, capitalised);
    if (listText.empty() || listText.front() != '[') return index;

    static constexpr std::array<std::string_view, 4> keys = {"id", "Id", "revisionDate", "RevisionDate"};
    std::vector<json::RecordSpan> records;
    if (!json::scanRecords(listText, keys, [&](const json::RecordSpan& record) { records.push_back(record); })) {
        return std::nullopt;
    }
    // The list is kept as text (one copy, in huge pages) for the documents asked for later.
    const auto sources = std::make_shared<Sources>(listText, records.size());
    index.reserve(records.size());
    for (const json::RecordSpan& record : records) {
        if (record.text.front() != '{') continue;
        std::optional<std::string> id;
        std::optional<std::string> revisionDate;
        if (record.keyEscaped) {
            // A key written with escapes is only known once parsed.
            const boost::json::value parsed = json::parse(record.text);
            const auto& object = parsed.get_object();
            const auto* idValue = tolerantMember(object, "id", "Id");
            if (idValue != nullptr && idValue->is_string()) id = std::string(idValue->get_string());
            const auto* date = tolerantMember(object, "revisionDate", "RevisionDate");
            if (date != nullptr && date->is_string()) revisionDate = std::string(date->get_string());
        } else {
            id = stringOf(tolerantValue(record.values[0], record.values[1]));
            revisionDate = stringOf(tolerantValue(record.values[2], record.values[3]));
        }
        if (!id) continue;
        std::shared_ptr<const Source> source(sources, sources->add(listText.data(), record.text));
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
