#pragma once
// How an item's files are read from its cipher: their names and keys under the item's key.
// Internal to the library; the cipher decryption calls it with the key it decrypts the
// item's other members with.

#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/model/Attachment.hpp"
#include "davivived/net/WireRecords.hpp"

#include <optional>
#include <vector>

namespace davivived {

/// The attachments of a cipher, in server order. An entry without an id is passed over (it
/// could never be fetched). Unlike the item's own members, a file name or key that does not
/// decrypt does not fail the item: the name is left absent (the details then say so and the
/// file can still be saved), the key absent (saving it then refuses as a damaged file).
/// An entry without a key of its own is encrypted under `itemKey` itself.
template <WireText Text>
std::vector<Attachment> decryptAttachments(const std::optional<std::vector<BasicAttachmentData<Text>>>& attachments,
                                           const SymmetricCryptoKey& itemKey);

}  // namespace davivived
