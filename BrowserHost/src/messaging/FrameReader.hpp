#pragma once
// Native-messaging frames: a 4-byte little-endian body length, then that many bytes of
// UTF-8 JSON, back to back in both directions. The reader cuts whole frame bodies out of
// the arbitrary chunks that standard input delivers.

#include "davivived/core/Bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace krvhost {

/// A frame declared a body longer than the reader accepts.
class FrameError : public std::exception {
public:
    enum class Case : std::uint8_t { oversized };

    static FrameError oversized(std::uint32_t declaredLength) { return FrameError(declaredLength); }

    Case kind() const noexcept { return Case::oversized; }
    std::uint32_t declaredLength() const noexcept { return declaredLength_; }
    const char* what() const noexcept override { return description_.c_str(); }
    friend bool operator==(const FrameError& a, const FrameError& b) noexcept {
        return a.declaredLength_ == b.declaredLength_;
    }

private:
    explicit FrameError(std::uint32_t declaredLength);
    std::uint32_t declaredLength_;
    std::string description_;
};

class FrameReader {
public:
    /// The largest body accepted on input (1 MiB).
    static constexpr std::size_t maxFrameLength = std::size_t{1} << 20;

    /// Adds one chunk and returns the frame bodies completed by it, in arrival order.
    /// Throws FrameError::oversized as soon as a length above maxFrameLength is read, before
    /// its body arrives; the frames cut earlier in the same call are then not returned, and
    /// the reader is of no further use. Bodies may hold secrets, so every buffer wipes itself.
    std::vector<davivived::SecureBytes> append(davivived::ByteView chunk);

    /// Bytes of the partial frame waiting for its remainder.
    std::size_t bufferedSize() const noexcept { return buffer_.size(); }

private:
    davivived::SecureBytes buffer_;
};

/// The reply frame for `body`: its 4-byte little-endian length, then the body, in one
/// buffer so that it goes out in one write. Throws std::length_error beyond 32 bits.
std::string frameReply(std::string_view body);

}  // namespace krvhost
