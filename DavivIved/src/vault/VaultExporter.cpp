#include "davivived/vault/VaultExporter.hpp"

#include "davivived/json/JsonReader.hpp"
#include "vault/ExportWriter.hpp"

#include <boost/json/value.hpp>

#include <utility>

namespace davivived::VaultExporter {

SecureBytes exportJSON(ByteView fromSyncData, const SymmetricCryptoKey& userKey) {
    // The body is parsed once; the tree is released before decryption begins.
    SyncResponse sync = [&] {
        const boost::json::value body = json::parse(fromSyncData);
        return SyncResponse::decode(body, json::DecodingPath());
    }();
    const Document document = makeDocument(std::move(sync), userKey);
    // Each member is smaller in the clear than as IV, ciphertext and MAC in base64, so
    // half the body leaves room for the whole export in most vaults.
    return writeDocument(document, fromSyncData.size() / 2);
}

}  // namespace davivived::VaultExporter
