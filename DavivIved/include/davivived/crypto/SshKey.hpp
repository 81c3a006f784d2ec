#pragma once
// An SSH key as an SSH key item holds it: the private key as text, the public key line and
// the SHA-256 fingerprint, in the forms SSH tools read and print. A thin layer over libssh,
// which reads, writes and generates the key formats; nothing here parses them by hand.

#include "davivived/core/Bytes.hpp"
#include "davivived/core/Error.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace davivived {

class SshKeyError : public Error {
public:
    enum class Case {
        /// Not an unencrypted private key in OpenSSH or PEM form (a public key, an
        /// encrypted key, damaged text).
        unreadablePrivateKey,
        /// A private key of a type other than Ed25519, RSA or ECDSA.
        unsupportedKeyType,
        /// libssh could not make, write or describe a key.
        keyOperationFailed,
    };

    SshKeyError(Case c, std::string detail) : case_(c), detail_(std::move(detail)) {}

    Case kind() const noexcept { return case_; }
    /// What failed, never the key itself, e.g. "the text is not a private key libssh can read".
    const char* what() const noexcept override { return detail_.c_str(); }

    std::string_view domain() const noexcept override { return "sshKey"; }
    std::string_view caseName() const noexcept override;

    friend bool operator==(const SshKeyError& a, const SshKeyError& b) noexcept {
        return a.case_ == b.case_ && a.detail_ == b.detail_;
    }

private:
    Case case_;
    std::string detail_;
};

struct SshKey {
    /// The private key text: OpenSSH's "-----BEGIN OPENSSH PRIVATE KEY-----" form for a
    /// generated key, the pasted text (trimmed) for an imported one.
    SecureString privateKey;
    /// The public key line without a comment, e.g. "ssh-ed25519 AAAA...".
    std::string publicKey;
    /// "SHA256:" and the unpadded base64 of the SHA-256 of the public key blob, as
    /// `ssh-keygen -l` prints it.
    std::string fingerprint;

    /// A new Ed25519 key from the system's random source; its private key unencrypted in
    /// the OpenSSH private-key format. Throws SshKeyError::keyOperationFailed.
    static SshKey generateEd25519();

    /// A pasted unencrypted private key in OpenSSH or PEM form (Ed25519, RSA or ECDSA),
    /// kept as pasted with the white space around it trimmed, and its public key and
    /// fingerprint. Never asks for a passphrase: an encrypted key is refused. Throws
    /// SshKeyError::unreadablePrivateKey or unsupportedKeyType.
    static SshKey fromPrivateKey(std::string_view pasted);
};

}  // namespace davivived
