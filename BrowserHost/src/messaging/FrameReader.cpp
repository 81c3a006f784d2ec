#include "messaging/FrameReader.hpp"

#include <stdexcept>

namespace krvhost {

FrameError::FrameError(std::uint32_t declaredLength)
    : declaredLength_(declaredLength),
      description_("a frame declared " + std::to_string(declaredLength) + " bytes, more than the " +
                   std::to_string(FrameReader::maxFrameLength) + " accepted") {}

std::vector<davivived::SecureBytes> FrameReader::append(davivived::ByteView chunk) {
    buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
    std::vector<davivived::SecureBytes> frames;
    std::size_t offset = 0;
    while (buffer_.size() - offset >= 4) {
        // Byte by byte, so the host's own byte order never matters.
        const std::uint32_t length = static_cast<std::uint32_t>(buffer_[offset]) |
                                     static_cast<std::uint32_t>(buffer_[offset + 1]) << 8U |
                                     static_cast<std::uint32_t>(buffer_[offset + 2]) << 16U |
                                     static_cast<std::uint32_t>(buffer_[offset + 3]) << 24U;
        if (length > maxFrameLength) throw FrameError::oversized(length);
        if (buffer_.size() - offset - 4 < length) break;
        const auto body = buffer_.begin() + static_cast<std::ptrdiff_t>(offset + 4);
        frames.emplace_back(body, body + static_cast<std::ptrdiff_t>(length));
        offset += 4 + length;
    }
    // Keep only the partial frame, in a fresh buffer, so the reader never holds more than
    // one partial frame beside the newest chunk; the old storage is wiped as it goes.
    if (offset > 0) {
        davivived::SecureBytes rest(buffer_.begin() + static_cast<std::ptrdiff_t>(offset), buffer_.end());
        buffer_.swap(rest);
    }
    return frames;
}

std::string frameReply(std::string_view body) {
    if (body.size() > 0xFFFFFFFFU) throw std::length_error("a reply longer than 4 GiB cannot be framed");
    const auto length = static_cast<std::uint32_t>(body.size());
    std::string frame;
    frame.reserve(4 + body.size());
    for (unsigned shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<char>((length >> shift) & 0xFFU));
    frame.append(body);
    return frame;
}

}  // namespace krvhost
