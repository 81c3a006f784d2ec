#include "davivived/crypto/SshKey.hpp"

#include <libssh/libssh.h>

#include <cstring>
#include <memory>

namespace davivived {

std::string_view SshKeyError::caseName() const noexcept {
    switch (case_) {
        case Case::unreadablePrivateKey:
            return "unreadablePrivateKey";
        case Case::unsupportedKeyType:
            return "unsupportedKeyType";
        case Case::keyOperationFailed:
            return "keyOperationFailed";
    }
    return {};
}

namespace {

struct KeyDeleter {
    void operator()(ssh_key key) const noexcept { ssh_key_free(key); }
};
using KeyHandle = std::unique_ptr<std::remove_pointer_t<ssh_key>, KeyDeleter>;

// A text libssh made (a key in base64 or a fingerprint), wiped before it goes back.
struct TextDeleter {
    void operator()(char* text) const noexcept {
        if (text == nullptr) return;
        secureWipe(text, std::strlen(text));
        ssh_string_free_char(text);
    }
};
using TextHandle = std::unique_ptr<char, TextDeleter>;

// Refuses every passphrase request: an encrypted key is not read, and neither libssh nor
// OpenSSL may fall back to asking on a terminal.
int refusePassphrase(const char* /*prompt*/, char* /*buf*/, size_t /*len*/, int /*echo*/, int /*verify*/,
                     void* /*userdata*/) {
    return -1;
}

bool isWhiteSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text) noexcept {
    while (!text.empty() && isWhiteSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isWhiteSpace(text.back())) text.remove_suffix(1);
    return text;
}

SshKeyError failed(std::string detail) {
    return {SshKeyError::Case::keyOperationFailed, std::move(detail)};
}

bool isSupported(ssh_keytypes_e type) noexcept {
    switch (type) {
        case SSH_KEYTYPE_ED25519:
        case SSH_KEYTYPE_RSA:
        case SSH_KEYTYPE_ECDSA_P256:
        case SSH_KEYTYPE_ECDSA_P384:
        case SSH_KEYTYPE_ECDSA_P521:
            return true;
        default:
            return false;
    }
}

// The public key line and fingerprint of a key.
void describe(ssh_key key, SshKey& out) {
    char* blob = nullptr;
    if (ssh_pki_export_pubkey_base64(key, &blob) != SSH_OK || blob == nullptr)
        throw failed("libssh could not write the public key");
    const TextHandle blobText(blob);
    const char* typeName = ssh_key_type_to_char(ssh_key_type(key));
    if (typeName == nullptr) throw failed("libssh has no name for the key's type");
    out.publicKey = std::string(typeName) + ' ' + blobText.get();

    unsigned char* hash = nullptr;
    size_t hashLength = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLength) != SSH_OK || hash == nullptr)
        throw failed("libssh could not hash the public key");
    TextHandle fingerprint(ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLength));
    ssh_clean_pubkey_hash(&hash);
    if (!fingerprint) throw failed("libssh could not write the fingerprint");
    out.fingerprint = fingerprint.get();
}

}  // namespace

SshKey SshKey::generateEd25519() {
    ssh_key made = nullptr;
    if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &made) != SSH_OK || made == nullptr)
        throw failed("libssh could not generate an Ed25519 key");
    const KeyHandle key(made);
    char* written = nullptr;
    // For Ed25519 libssh writes OpenSSH's own private-key format, unencrypted.
    if (ssh_pki_export_privkey_base64(key.get(), nullptr, nullptr, nullptr, &written) != SSH_OK || written == nullptr)
        throw failed("libssh could not write the private key");
    const TextHandle text(written);
    SshKey out;
    out.privateKey = SecureString(trimmed(text.get()));
    describe(key.get(), out);
    return out;
}

SshKey SshKey::fromPrivateKey(std::string_view pasted) {
    // libssh reads a terminated text: the copy lives in wiped memory.
    const SecureString text(trimmed(pasted));
    if (text.empty() || text.find('\0') != SecureString::npos)
        throw SshKeyError(SshKeyError::Case::unreadablePrivateKey, "the text is not a private key");
    ssh_key read = nullptr;
    if (ssh_pki_import_privkey_base64(text.c_str(), nullptr, refusePassphrase, nullptr, &read) != SSH_OK ||
        read == nullptr) {
        throw SshKeyError(SshKeyError::Case::unreadablePrivateKey,
                          "the text is not an unencrypted private key libssh can read");
    }
    const KeyHandle key(read);
    if (!ssh_key_is_private(key.get()) || !isSupported(ssh_key_type(key.get())))
        throw SshKeyError(SshKeyError::Case::unsupportedKeyType, "the key is not an Ed25519, RSA or ECDSA key");
    SshKey out;
    try {
        describe(key.get(), out);
    } catch (const SshKeyError&) {
        // libssh 0.10 reads an Ed25519 key in PKCS#8 PEM into a key it cannot write out:
        // such a key is refused as unreadable rather than stored without its public key.
        throw SshKeyError(SshKeyError::Case::unreadablePrivateKey, "libssh cannot describe this private key");
    }
    out.privateKey = text;
    return out;
}

}  // namespace davivived
