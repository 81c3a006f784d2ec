#pragma once
// One cipher exactly as the server sent it: its id, its revision date text and the
// whole JSON object, every member kept (also those the system does not model or
// does not know), so that a write edits that object and loses nothing.

#include "davivived/core/Bytes.hpp"
#include "davivived/json/JSONValue.hpp"

#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace davivived {

class RawCipher;
class RawCipherArena;

void* allocateInArena(RawCipherArena* arena, std::size_t size, std::size_t alignment);
void deallocateInArena(RawCipherArena* arena, void* memory, std::size_t size, std::size_t alignment) noexcept;

/// Takes an index's memory from the block that holds its ciphers' texts (2 MiB pages: a
/// large vault's index costs a few page faults instead of thousands); a default one, and
/// the one of a copied index, uses the heap. Safe to use from several threads.
template <typename T>
class RawCipherAllocator {
public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    RawCipherAllocator() noexcept = default;
    explicit RawCipherAllocator(std::shared_ptr<RawCipherArena> arena) noexcept : arena_(std::move(arena)) {}
    template <typename U>
    RawCipherAllocator(const RawCipherAllocator<U>& other) noexcept : arena_(other.arena_) {}  // NOLINT: rebinding

    T* allocate(std::size_t count) {
        if (count > std::size_t(-1) / kSize) throw std::bad_array_new_length();
        return static_cast<T*>(allocateInArena(arena_.get(), count * kSize, alignof(T)));
    }
    void deallocate(T* memory, std::size_t count) noexcept {
        deallocateInArena(arena_.get(), memory, count * kSize, alignof(T));
    }
    /// A copy of an index does not keep the block of the original alive.
    RawCipherAllocator select_on_container_copy_construction() const noexcept { return {}; }

    template <typename U>
    bool operator==(const RawCipherAllocator<U>& other) const noexcept {
        return arena_ == other.arena_;
    }

private:
    template <typename>
    friend class RawCipherAllocator;
    // T is a node of the table or one of its bucket pointers.
    static constexpr std::size_t kSize = sizeof(T);  // NOLINT(bugprone-sizeof-expression)
    std::shared_ptr<RawCipherArena> arena_;
};

/// Raw ciphers by cipher id. A key is the id of its cipher (it views that cipher's
/// memory): add a cipher under its own `id()`.
using RawCipherIndex = std::unordered_map<std::string_view, RawCipher, TransparentStringHash, std::equal_to<>,
                                          RawCipherAllocator<std::pair<const std::string_view, RawCipher>>>;

class RawCipher {
public:
    /// Takes the id from "id" (else "Id") and the revision date from "revisionDate"
    /// (else "RevisionDate") and keeps the document unchanged. The spelling present
    /// exactly wins even when its value is not text: no fallback to the other one.
    /// Throws ApiError::invalidResponse("cipher without an id") when the id is
    /// absent or not text. The revision date is absent unless it is text.
    static RawCipher fromDocument(Document document);

    /// Indexes the "ciphers" (else "Ciphers") list of a raw sync body by id. Returns an
    /// empty index when the body is not an object or the list is absent or not a list;
    /// skips elements that are not objects or have no text id; a later element replaces
    /// an earlier one with the same id. Deleted ciphers and ciphers of any type are
    /// included. Throws DecodingError when the bytes are not JSON. The body is checked
    /// whole but only the ids and revision dates are read: each cipher's document is
    /// parsed from its text when it is first asked for (a write needs one cipher of the
    /// whole vault), and the list's text is kept until the last cipher taken from it is
    /// released.
    static RawCipherIndex index(std::string_view syncData);
    static RawCipherIndex index(ByteView syncData) { return index(asText(syncData)); }

    /// Valid as long as this cipher (or a copy of it) is.
    std::string_view id() const noexcept { return id_; }
    /// Exactly as the server wrote it, not parsed; valid as long as this cipher is.
    std::optional<std::string_view> revisionDate() const noexcept { return revisionDate_; }
    /// The whole cipher object. Safe to call from several threads at once.
    const Document& document() const;

    /// The cipher's own item key (encrypted under the user key): the "key" member
    /// when it is text, else nothing.
    std::optional<std::string> wrappedKey() const;

    /// Equal ids, revision dates and documents.
    friend bool operator==(const RawCipher& a, const RawCipher& b);

private:
    struct Source;
    struct OwnedSource;
    friend class RawCipherArena;
    // The index from the body's text cut into pieces, without a tree of the whole body;
    // nothing when the body's shape calls for the tree.
    static std::optional<RawCipherIndex> indexPieces(std::string_view syncData);
    RawCipher(std::string_view id, std::optional<std::string_view> revisionDate, std::shared_ptr<const Source> source)
        : id_(id), revisionDate_(revisionDate), source_(std::move(source)) {}

    // Views into memory the source keeps: the list's text, the parsed tree or its own.
    std::string_view id_;
    std::optional<std::string_view> revisionDate_;
    /// The document, or the parsed object it is built from on first use; shared by
    /// copies, never changed once built.
    std::shared_ptr<const Source> source_;
};

}  // namespace davivived
