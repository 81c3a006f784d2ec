// A stored passkey's private key: any bytes, as another client or a damaged vault may hold
// them.
//
// Property: the quick reading of the usual key form concludes exactly what OpenSSL's decoder
// concludes: a key it accepts or refuses is accepted or refused by the decoder as well, and
// isValidPrivateKeyDer gives the decoder's answer for every input.
#include "FuzzSupport.hpp"

#include "crypto/EcdsaP256.hpp"

#include <cstdint>

using davivived::ByteView;
namespace p256 = davivived::crypto::p256;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView der(data, size);
    const bool decoder = p256::isValidPrivateKeyDerByDecoder(der);
    switch (p256::checkUsualPrivateKeyDer(der)) {
        case p256::UsualKeyCheck::valid:
            FUZZ_CHECK(decoder);
            break;
        case p256::UsualKeyCheck::invalid:
            FUZZ_CHECK(!decoder);
            break;
        case p256::UsualKeyCheck::unrecognised:
            break;
    }
    FUZZ_CHECK(p256::isValidPrivateKeyDer(der) == decoder);
    return 0;
}
