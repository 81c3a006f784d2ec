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
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace davivived {

struct RawCipher::Source {
    /// Keeps the parsed sync body alive while `object` points into it.
    std::shared_ptr<const json::ParsedDocument> tree;
    const boost::json::object* object = nullptr;
    /// Or: where this cipher's object lies in the copy of the body that the arena holding
    /// this source keeps (checked JSON, parsed when first asked for).
    std::string_view piece;
    /// The next source of the same arena, which destroys them.
    Source* nextInArena = nullptr;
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

// A cipher made from a document keeps its id and revision date itself.
struct RawCipher::OwnedSource : Source {
    std::string id;
    std::optional<std::string> revisionDate;
};

// The memory of one index built from a body's text: a copy of the body, the ciphers'
// sources and the index's own nodes, bumped out of 2 MiB blocks. Each RawCipher holds
// the arena through an aliasing pointer to its own source; the index's allocator holds
// it too. Nothing is freed before the whole arena goes.
class RawCipherArena {
public:
    explicit RawCipherArena(std::size_t textSize) : text_(textSize) {}
    RawCipherArena(const RawCipherArena&) = delete;
    RawCipherArena& operator=(const RawCipherArena&) = delete;
    ~RawCipherArena() {
        for (RawCipher::Source* source = sources_; source != nullptr;) {
            RawCipher::Source* next = source->nextInArena;
            source->~Source();
            source = next;
        }
    }

    char* text() const noexcept { return text_.data(); }

    void* allocate(std::size_t size, std::size_t alignment) {
        const std::lock_guard lock(mutex_);
        std::size_t at = (used_ + alignment - 1) / alignment * alignment;
        if (blocks_.empty() || at + size > blocks_.back()->size()) {
            blocks_.push_back(std::make_unique<LargeBuffer>(std::max(size, kBlock)));
            at = 0;
        }
        used_ = at + size;
        return blocks_.back()->data() + at;
    }

    RawCipher::Source* addSource(std::string_view piece) {
        auto* source = new (allocate(sizeof(RawCipher::Source), alignof(RawCipher::Source))) RawCipher::Source;
        source->piece = piece;
        const std::lock_guard lock(mutex_);
        source->nextInArena = sources_;
        sources_ = source;
        return source;
    }

    std::string_view keep(std::string_view text) {
        auto* copy = static_cast<char*>(allocate(std::max<std::size_t>(text.size(), 1), 1));
        std::memcpy(copy, text.data(), text.size());
        return {copy, text.size()};
    }

private:
    static constexpr std::size_t kBlock = std::size_t{2} << 20;
    LargeBuffer text_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<LargeBuffer>> blocks_;
    std::size_t used_ = 0;
    RawCipher::Source* sources_ = nullptr;
};

void* allocateInArena(RawCipherArena* arena, std::size_t size, std::size_t alignment) {
    if (arena == nullptr) return ::operator new(size, std::align_val_t(alignment));
    return arena->allocate(size, alignment);
}

void deallocateInArena(RawCipherArena* arena, void* memory, std::size_t /*size*/, std::size_t alignment) noexcept {
    if (arena == nullptr) ::operator delete(memory, std::align_val_t(alignment));
}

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

std::optional<std::string_view> stringIn(const boost::json::value* value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    const boost::json::string& text = value->get_string();
    return std::string_view(text.data(), text.size());
}

// The member tolerantMember picks, from the values of the two spellings as they stand
// in the text (the last one of each: a later duplicate replaces an earlier one, as in a
// parsed object; empty when absent).
std::string_view tolerantValue(std::string_view exact, std::string_view other) {
    if (!exact.empty() && exact != "null") return exact;
    if (!other.empty() && (exact.empty() || other != "null")) return other;
    return exact;
}

// The text of a string value, a view into `value` when it holds no escape, else resolved
// by the parser and kept in the arena; nothing for a value of another kind.
std::optional<std::string_view> stringOf(std::string_view value, RawCipherArena& arena) {
    if (value.empty() || value.front() != '"') return std::nullopt;
    const std::string_view inner = value.substr(1, value.size() - 2);
    if (inner.find('\\') == std::string_view::npos) return inner;
    const boost::json::value parsed = json::parse(value);
    return arena.keep(*stringIn(&parsed));
}

// Adds a cipher under its own id; a later cipher with the same id replaces the earlier
// one, and its key then views the later one's memory.
void addCipher(RawCipherIndex& index, RawCipher&& raw) {
    const auto [at, added] = index.try_emplace(raw.id(), std::move(raw));
    if (added) return;
    index.erase(at);
    const std::string_view key = raw.id();  // NOLINT(bugprone-use-after-move): not moved when not added
    index.emplace(key, std::move(raw));
}

// The copy of the body and its strict check, on a thread of its own while the caller
// cuts the body into pieces (on the caller's thread when no thread can be started).
class BackgroundCheck {
public:
    BackgroundCheck(std::string_view text, char* copy) : copied_(copiedPromise_.get_future()) {
        // A small body is not worth a thread.
        constexpr std::size_t kThreadFrom = std::size_t{256} << 10;
        try {
            if (text.size() >= kThreadFrom) thread_ = std::thread([this, text, copy] { run(text, copy); });
        } catch (const std::system_error&) {
            // no thread to be had: checked on this one
        }
        if (!thread_.joinable()) run(text, copy);
    }
    BackgroundCheck(const BackgroundCheck&) = delete;
    BackgroundCheck& operator=(const BackgroundCheck&) = delete;
    ~BackgroundCheck() {
        if (thread_.joinable()) thread_.join();
    }
    void waitForCopy() const { copied_.wait(); }
    bool valid() {
        if (thread_.joinable()) thread_.join();
        return valid_;
    }

private:
    void run(std::string_view text, char* copy) noexcept {
        std::memcpy(copy, text.data(), text.size());
        copiedPromise_.set_value();
        try {
            valid_ = json::isValidJson(text);
        } catch (...) {
            valid_ = false;  // the tree's way then fails with the parser's own error
        }
    }

    std::promise<void> copiedPromise_;
    std::future<void> copied_;
    bool valid_ = false;
    std::thread thread_;
};

std::string_view withoutSpaceAround(std::string_view text) {
    constexpr std::string_view space = " \t\n\r";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

RawCipher RawCipher::fromDocument(Document document) {
    auto id = textOf(caseTolerantValue(document, "id"));
    if (!id) throw ApiError::invalidResponse("cipher without an id");
    auto source = std::make_shared<OwnedSource>();
    source->id = std::move(*id);
    source->revisionDate = textOf(caseTolerantValue(document, "revisionDate"));
    source->document = std::move(document);
    const std::optional<std::string_view> revisionDate =
        source->revisionDate ? std::optional<std::string_view>(*source->revisionDate) : std::nullopt;
    const std::string_view ownId = source->id;
    return RawCipher(ownId, revisionDate, std::move(source));
}

std::optional<RawCipherIndex> RawCipher::indexPieces(std::string_view syncData) {
    // A body the tree would refuse takes the tree's way and fails with its error: the
    // strict check of the whole body runs beside the scan, whose findings count only once
    // it has passed (the scan itself checks only the structure it walks). Before it, the
    // same thread copies the body (the ciphers' documents are parsed from the copy when
    // asked for) while this one finds the list.
    const auto arena = std::make_shared<RawCipherArena>(syncData.size());
    BackgroundCheck check(syncData, arena->text());
    const auto scan = [&]() -> std::optional<RawCipherIndex> {
        const std::string_view root = withoutSpaceAround(syncData);
        if (root.empty() || root.front() != '{') return std::nullopt;
        const auto members = json::scanObject(root);
        if (!members) return std::nullopt;
        std::string_view exact;
        std::string_view capitalised;
        for (const json::MemberSpan& member : *members) {
            if (member.keyEscaped) return std::nullopt;
            if (member.key == SyncResponse::cipherKeys[0]) exact = member.value;
            if (member.key == SyncResponse::cipherKeys[1]) capitalised = member.value;
        }
        const std::string_view found = tolerantValue(exact, capitalised);
        if (found.empty() || found.front() != '[') return RawCipherIndex();
        check.waitForCopy();
        const std::string_view list(arena->text() + (found.data() - syncData.data()), found.size());

        // Room for a list of ciphers of a few kilobytes each; more grows the table.
        RawCipherIndex index(list.size() / 2048, TransparentStringHash(), std::equal_to<>(),
                             RawCipherAllocator<RawCipherIndex::value_type>(arena));
        static constexpr std::array<std::string_view, 4> keys = {"id", "Id", "revisionDate", "RevisionDate"};
        const bool scanned = json::scanRecords(list, keys, [&](const json::RecordSpan& record) {
            if (record.text.front() != '{') return;
            std::optional<std::string_view> id;
            std::optional<std::string_view> revisionDate;
            if (record.keyEscaped) {
                // A key written with escapes is only known once parsed.
                const boost::json::value parsed = json::parse(record.text);
                const auto& object = parsed.get_object();
                id = stringIn(tolerantMember(object, "id", "Id"));
                if (id) id = arena->keep(*id);
                revisionDate = stringIn(tolerantMember(object, "revisionDate", "RevisionDate"));
                if (revisionDate) revisionDate = arena->keep(*revisionDate);
            } else {
                id = stringOf(tolerantValue(record.values[0], record.values[1]), *arena);
                revisionDate = stringOf(tolerantValue(record.values[2], record.values[3]), *arena);
            }
            if (!id) return;
            std::shared_ptr<const Source> source(arena, arena->addSource(record.text));
            addCipher(index, RawCipher(*id, revisionDate, std::move(source)));
        });
        if (!scanned) return std::nullopt;
        return index;
    };
    std::optional<RawCipherIndex> index;
    try {
        index = scan();
    } catch (const DecodingError&) {
        // A piece the parser refused: the body is then not valid either.
        if (check.valid()) throw;
        return std::nullopt;
    }
    if (!check.valid()) return std::nullopt;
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
        const auto id = stringIn(tolerantMember(*cipher, "id", "Id"));
        if (!id) continue;
        auto source = std::make_shared<Source>();
        source->tree = body;
        source->object = cipher;
        addCipher(index,
                  RawCipher(*id, stringIn(tolerantMember(*cipher, "revisionDate", "RevisionDate")), std::move(source)));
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
