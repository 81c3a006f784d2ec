/*
 * Decrypts a cipher's attachment entries into Attachment values, for both forms of wire text.
 * Names and per-file keys are decrypted under the item key, accepting only authenticated
 * ciphertext. A failure leaves that member empty rather than failing the item. The exception is
 * the type-7 refusal, which is rethrown so the whole account is refused.
 */
#include "vault/AttachmentDecryption.hpp"

#include "vault/AccountFormat.hpp"

#include "davivived/core/Error.hpp"
#include "davivived/crypto/EncString.hpp"

#include <string>
#include <utility>

namespace davivived {
namespace {

std::optional<std::string> decryptFileName(std::string_view text, const SymmetricCryptoKey& key) {
    try {
        return EncString::decryptTextToString<std::string>(text, key, /*authenticatedOnly=*/true);
    } catch (const Error& error) {
        if (AccountFormat::isTypeSeven(error)) throw;  // a sign of the account, not damage
        return std::nullopt;
    }
}

std::optional<SymmetricCryptoKey> decryptFileKey(std::string_view text, const SymmetricCryptoKey& itemKey) {
    try {
        return SymmetricCryptoKey::fromData(EncString::decryptText(text, itemKey, /*authenticatedOnly=*/true));
    } catch (const Error& error) {
        if (AccountFormat::isTypeSeven(error)) throw;  // a sign of the account, not damage
        return std::nullopt;
    }
}

}  // namespace

template <WireText Text>
std::vector<Attachment> decryptAttachments(const std::optional<std::vector<BasicAttachmentData<Text>>>& attachments,
                                           const SymmetricCryptoKey& itemKey) {
    std::vector<Attachment> out;
    if (!attachments) return out;
    out.reserve(attachments->size());
    for (const auto& data : *attachments) {
        // An empty id is treated like a missing one.
        if (!data.id || data.id->empty()) continue;
        Attachment attachment{.id = std::string(*data.id)};
        if (data.fileName) attachment.fileName = decryptFileName(*data.fileName, itemKey);
        // Only the byte count is kept from the size member.
        if (data.size) attachment.size = data.size->bytes;
        if (data.sizeName) attachment.sizeName = std::string(*data.sizeName);
        // A key that does not decrypt leaves fileKey empty and never falls back to the item key.
        // The item key is used only when the entry has no key at all.
        if (data.key)
            attachment.fileKey = decryptFileKey(*data.key, itemKey);
        else
            attachment.fileKey = itemKey;
        out.push_back(std::move(attachment));
    }
    return out;
}

// These are the two text types the template is built for, which lets its definition stay in this
// file.
template std::vector<Attachment> decryptAttachments(const std::optional<std::vector<AttachmentData>>&,
                                                    const SymmetricCryptoKey&);
template std::vector<Attachment> decryptAttachments(
    const std::optional<std::vector<BasicAttachmentData<std::string_view>>>&, const SymmetricCryptoKey&);

}  // namespace davivived
