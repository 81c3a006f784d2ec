#pragma once
// Reading RSA key material the way outside tools do: OpenSSL parses the DER structures
// (the whole input must be one structure), openssl's command line prints a public key, and
// scripts/vectors/check_registration.py checks key pairs and registration bodies on its own.

#include "ExternalCommand.hpp"

#include "davivived/core/Bytes.hpp"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

namespace corvanta::testing {

struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

struct Pkcs8Deleter {
    void operator()(PKCS8_PRIV_KEY_INFO* info) const noexcept { PKCS8_PRIV_KEY_INFO_free(info); }
};
using Pkcs8 = std::unique_ptr<PKCS8_PRIV_KEY_INFO, Pkcs8Deleter>;

/// The key of a DER SubjectPublicKeyInfo; empty when it does not parse or bytes follow it.
inline Pkey parseSpki(davivived::ByteView der) {
    const unsigned char* cursor = der.data();
    Pkey key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())));
    // The whole input must be one structure, with nothing after it.
    if (key && cursor != der.data() + der.size()) key.reset();
    return key;
}

/// The key of a DER PKCS#8 PrivateKeyInfo; empty when it does not parse or bytes follow it.
inline Pkey parsePkcs8(davivived::ByteView der) {
    const unsigned char* cursor = der.data();
    Pkcs8 info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, static_cast<long>(der.size())));
    if (!info || cursor != der.data() + der.size()) return nullptr;
    return Pkey(EVP_PKCS82PKEY(info.get()));
}

/// What `openssl pkey` prints about a DER SubjectPublicKeyInfo file, and its exit status.
struct PrintedKey {
    int status = -1;
    std::string text;
};

inline PrintedKey printedPublicKey(const TemporaryFolder& folder, const std::filesystem::path& spkiFile) {
    const auto textFile = folder / "public.txt";
    PrintedKey printed;
    printed.status = runCommand("openssl pkey -pubin -inform DER -in " + shellQuote(spkiFile.string()) +
                                " -text -noout > " + shellQuote(textFile.string()));
    std::ifstream in(textFile);
    std::stringstream text;
    text << in.rdbuf();
    printed.text = text.str();
    return printed;
}

/// The command that runs `check_registration.py MODE FILE`; its secrets go on standard input.
inline std::string checkRegistrationCommand(std::string_view mode, const std::filesystem::path& file) {
    const std::filesystem::path script =
        std::filesystem::path(CORVANTA_SOURCE_DIR) / "scripts" / "vectors" / "check_registration.py";
    return "/usr/bin/python3 " + shellQuote(script.string()) + " " + std::string(mode) + " " +
           shellQuote(file.string());
}

}  // namespace corvanta::testing
