#pragma once
// Strict base64: the standard alphabet with "=" padding only at the end, and
// base64url without padding for the few values that travel in that form.

#include "davivived/core/Bytes.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace davivived::base64 {

std::string encode(ByteView bytes);
/// `encode` into wiped memory, for key material and secrets.
SecureString encodeSecret(ByteView bytes);
/// Decodes standard base64; any character outside the alphabet, a length that is
/// not a multiple of four, or "=" anywhere but the last one or two places gives nothing.
std::optional<Bytes> decode(std::string_view text);

/// How many bytes `decode` gives for text of this form (0 for a length that is not a
/// multiple of four); the text is not checked.
std::size_t decodedSize(std::string_view text) noexcept;
/// `decode` into a buffer of at least decodedSize(text) bytes, for callers that decode
/// many short values: false, with the buffer's content unspecified, where `decode`
/// gives nothing.
bool decodeInto(std::string_view text, std::uint8_t* out) noexcept;

/// base64url ("-" and "_") without "=" padding.
std::string encodeUrl(ByteView bytes);
/// `encodeUrl` into wiped memory, for key material.
SecureString encodeUrlSecret(ByteView bytes);
/// Maps "-" to "+" and "_" to "/", pads with "=" to a multiple of four and decodes
/// strictly, so text that already carries its padding decodes as well.
std::optional<Bytes> decodeUrl(std::string_view text);
/// `decodeUrl` with the bytes (and the text on the way) in wiped memory, for key material.
std::optional<SecureBytes> decodeUrlSecret(std::string_view text);

}  // namespace davivived::base64
