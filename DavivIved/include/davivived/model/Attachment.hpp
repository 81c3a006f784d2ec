#pragma once
// One file stored with an item, as the item's details show it and a download needs it.
//
// The file's name and key arrive encrypted under the item's key; the file body itself is
// fetched on demand (see AttachmentDownload) and decrypted under `fileKey`. A plain value
// like every model type: copies are independent, and equality compares every member.

#include "davivived/crypto/SymmetricCryptoKey.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace davivived {

struct Attachment {
    /// The server's attachment id, unique within its item.
    std::string id;
    /// The decrypted file name; absent when the server sent none or it did not decrypt.
    std::optional<std::string> fileName{};
    /// The size of the stored (encrypted) body in bytes, when the server said.
    std::optional<std::int64_t> size{};
    /// The server's own wording of the size ("1.2 MB"), when it sent one.
    std::optional<std::string> sizeName{};
    /// The key the body is encrypted under: the attachment's own key, or the item's key for
    /// an attachment made before files had keys of their own. Absent when the attachment's
    /// key did not decrypt: the file cannot be opened then.
    std::optional<SymmetricCryptoKey> fileKey{};

    friend bool operator==(const Attachment& a, const Attachment& b);
    std::size_t hashValue() const;
};

}  // namespace davivived

template <>
struct std::hash<davivived::Attachment> {
    std::size_t operator()(const davivived::Attachment& attachment) const { return attachment.hashValue(); }
};
