#pragma once
// The files of the demo account: a note "Travel documents" with a scanned passport (a file
// with its own key, served from a second host as a storage host would serve it) and
// recovery codes (an older file without a key of its own, served from the server's host),
// and, when asked, a large file of a given size for benchmarks and tests of big downloads.

#include "TestAttachmentFiles.hpp"
#include "TestVaultServer.hpp"

#include "davivived/crypto/SymmetricCryptoKey.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace corvanta::testing {

/// The content of the demo's large file of `bytes` bytes: the same each time.
std::string demoLargeFile(std::size_t bytes);

/// One of the note's files as the person saved it, before it was encrypted.
struct DemoFile {
    std::string id;
    std::string fileName;
    std::string content;
    bool ownKey;  // encrypted under a key of its own, else under the key of the item
    TestAttachmentFiles::LinkHost host;
};

/// The note's files (and "large.bin" of `largeBytes` bytes when not 0), in the order stored.
std::vector<DemoFile> demoFiles(std::size_t largeBytes = 0);

/// Stores the note and its files (and "large.bin" of `largeBytes` bytes when not 0),
/// encrypted under `userKey`, and serves them through `files`.
void seedDemoAttachments(TestVaultServer& server, TestAttachmentFiles& files,
                         const davivived::SymmetricCryptoKey& userKey, std::size_t largeBytes = 0);

}  // namespace corvanta::testing
