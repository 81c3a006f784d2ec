#pragma once
// One cipher exactly as the server sent it: its id, its revision date text and the
// whole JSON object, every member kept (also those the system does not model or
// does not know), so that a write edits that object and loses nothing.

#include "davivived/core/Bytes.hpp"
#include "davivived/json/JSONValue.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace davivived {

class RawCipher;
/// Raw ciphers by cipher id.
using RawCipherIndex = std::unordered_map<std::string, RawCipher, TransparentStringHash, std::equal_to<>>;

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

    const std::string& id() const noexcept { return id_; }
    /// Exactly as the server wrote it, not parsed.
    const std::optional<std::string>& revisionDate() const noexcept { return revisionDate_; }
    /// The whole cipher object. Safe to call from several threads at once.
    const Document& document() const;

    /// The cipher's own item key (encrypted under the user key): the "key" member
    /// when it is text, else nothing.
    std::optional<std::string> wrappedKey() const;

    /// Equal ids, revision dates and documents.
    friend bool operator==(const RawCipher& a, const RawCipher& b);

private:
    struct Source;
    struct Sources;
    // The index from the body's text cut into pieces, without a tree of the whole body;
    // nothing when the body's shape calls for the tree.
    static std::optional<RawCipherIndex> indexPieces(std::string_view syncData);
    // The same from the scan alone, before the strict check of the body is known.
    static std::optional<RawCipherIndex> indexScanned(std::string_view syncData);
    RawCipher(std::string id, std::optional<std::string> revisionDate, std::shared_ptr<const Source> source)
        : id_(std::move(id)), revisionDate_(std::move(revisionDate)), source_(std::move(source)) {}

    std::string id_;
    std::optional<std::string> revisionDate_;
    /// The document, or the parsed object it is built from on first use; shared by
    /// copies, never changed once built.
    std::shared_ptr<const Source> source_;
};

}  // namespace davivived
