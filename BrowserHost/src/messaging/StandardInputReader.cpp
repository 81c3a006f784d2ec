/*
 * At construction, starts a thread that reads fd into a 64 KiB wiping buffer and hands on each
 * chunk as a fresh copy sized to the bytes read. The buffer can therefore be reused for the next
 * read. At end of input or on a read error, it hands on one empty chunk and stops.
 */
#include "messaging/StandardInputReader.hpp"

#include <unistd.h>

#include <cerrno>

namespace krvhost {
namespace {

constexpr std::size_t chunkSize = 64 * 1024;

}  // namespace

StandardInputReader::StandardInputReader(int fd, ChunkHandler onChunk)
    : thread_([fd, onChunk = std::move(onChunk)] {
          davivived::SecureBytes buffer(chunkSize);
          for (;;) {
              const ssize_t n = ::read(fd, buffer.data(), buffer.size());
              if (n < 0 && errno == EINTR) continue;
              // A result of 0 is end of file.
              if (n <= 0) {
                  // An unreadable input ends the conversation like a closed one.
                  onChunk({});
                  return;
              }
              onChunk(davivived::SecureBytes(buffer.begin(), buffer.begin() + n));
          }
      }) {}

StandardInputReader::~StandardInputReader() {
    thread_.join();
}

}  // namespace krvhost
