#pragma once
// An encrypted string: AES-256-CBC ciphertext with its IV and, for type 2, an
// HMAC-SHA256 over IV and ciphertext, written as one line of text:
//   "2." base64(iv) "|" base64(ciphertext) "|" base64(mac)
//   "0." base64(iv) "|" base64(ciphertext)          (read, never written)
// Values are immutable: they come only from parsing text or from encryption.

#include "davivived/core/Bytes.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace davivived {

class EncString {
public:
    enum class EncType : int {
        aesCbc256B64 = 0,            // no MAC; accepted when reading, never written
        aesCbc256HmacSha256B64 = 2,  // the only type written
    };
    /// The type for a raw value, or nothing for any other number.
    static std::optional<EncType> encTypeFromRawValue(std::int64_t rawValue) noexcept;

    /// Parses the text form. Throws CryptoError:
    ///  - invalidEncString "missing type prefix": no ".", or the text before it is not a
    ///    decimal integer (optional "+"/"-", digits only, signed 64-bit);
    ///  - unsupportedEncType(n): a type number other than 0 or 2;
    ///  - invalidEncString "expected N parts, got M": wrong number of "|"-separated pieces;
    ///  - invalidEncString "invalid base64": IV or ciphertext not strict base64;
    ///  - invalidEncString "invalid base64 mac": type 2 and the MAC not strict base64.
    /// No lengths are tested here; they are judged at decryption.
    static EncString parse(std::string_view text);

    /// The text form; parsing it gives an equal value.
    std::string serialized() const;

    /// Encrypts with a fresh random 16-byte IV and authenticates IV and ciphertext with
    /// the key's MAC key; the result is always type 2.
    static EncString encrypt(ByteView plaintext, const SymmetricCryptoKey& key);

    /// For type 2, verifies the MAC in constant time before anything is decrypted:
    /// invalidEncString "type 2 without mac" when there is none, macMismatch when it does
    /// not verify. Type 0 is decrypted unauthenticated. AES errors (an IV that is not 16
    /// bytes, bad padding) pass through as aesCbcCrypt reports them.
    SecureBytes decrypt(const SymmetricCryptoKey& key) const;

    /// parse then decrypt in one step, without building an EncString (for readers of many
    /// values): the same checks in the same order, the same errors. With
    /// `authenticatedOnly`, a text of type 0 is refused once parsed, with
    /// CryptoError::unsupportedEncType(0), and nothing is decrypted.
    static SecureBytes decryptText(std::string_view text, const SymmetricCryptoKey& key, bool authenticatedOnly);

    /// decrypt, then the bytes as UTF-8 text, unchanged; invalidUtf8Plaintext otherwise.
    SecureString decryptString(const SymmetricCryptoKey& key) const;

    /// decryptText, then the bytes as UTF-8 text, unchanged (CryptoError::invalidUtf8Plaintext
    /// otherwise): the one way the library turns an encrypted string into text. `Text` is
    /// SecureString for a secret, std::string for a text the model keeps in plain memory.
    template <typename Text = SecureString>
    static Text decryptTextToString(std::string_view text, const SymmetricCryptoKey& key, bool authenticatedOnly) {
        Plaintext plaintext;
        const std::string_view decoded = plaintext.decrypt(text, key, authenticatedOnly);
        return Text(decoded.begin(), decoded.end());
    }

    /// Decrypted bytes as text: a view of them when they are valid UTF-8, else
    /// CryptoError::invalidUtf8Plaintext.
    static std::string_view utf8Text(ByteView plaintext);

    EncType type() const noexcept { return type_; }
    const Bytes& iv() const noexcept { return iv_; }
    const Bytes& ciphertext() const noexcept { return ciphertext_; }
    /// Present for type 2, absent for type 0.
    const std::optional<Bytes>& mac() const noexcept { return mac_; }

    friend bool operator==(const EncString&, const EncString&) = default;

private:
    // The decrypted bytes of one text, on the stack for the short values that make up a
    // vault (the text is copied out of it once, into its final string) and on the heap
    // for long notes; wiped when it goes.
    class Plaintext {
    public:
        Plaintext() = default;
        Plaintext(const Plaintext&) = delete;
        Plaintext& operator=(const Plaintext&) = delete;
        ~Plaintext() { secureWipe(small_.data(), used_); }

        /// decryptText, then utf8Text: a view of the text, valid while this lives.
        std::string_view decrypt(std::string_view text, const SymmetricCryptoKey& key, bool authenticatedOnly);

    private:
        std::array<std::uint8_t, 512> small_;
        std::size_t used_ = 0;  // bytes of small_ written
        SecureBytes large_;
    };

    EncString(EncType type, Bytes iv, Bytes ciphertext, std::optional<Bytes> mac) noexcept
        : type_(type), iv_(std::move(iv)), ciphertext_(std::move(ciphertext)), mac_(std::move(mac)) {}

    EncType type_;
    Bytes iv_;
    Bytes ciphertext_;
    std::optional<Bytes> mac_;
};

}  // namespace davivived
