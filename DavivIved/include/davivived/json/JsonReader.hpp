#pragma once
// Reading a JSON body as a record: the text parsed once into a tree (JsonParser), the
// record read from that tree without copying the body (RecordReader over the typed
// readers of Decoding).

#include "davivived/core/Bytes.hpp"
#include "davivived/json/Decoding.hpp"
#include "davivived/json/JsonParser.hpp"
#include "davivived/json/RecordReader.hpp"

#include <string_view>

namespace davivived::json {

/// Parses a body and reads it as the record T (T::decode at the top of the document).
template <DecodableRecord T>
T decodeBody(std::string_view body) {
    const ParsedDocument document = parseDocument(body);
    return T::decode(document.root(), DecodingPath());
}
template <DecodableRecord T>
T decodeBody(ByteView body) {
    return decodeBody<T>(asText(body));
}

/// decodeBody for a body that holds secrets: parsed with parseSecretDocument, so that no
/// copy of them stays in the tree's memory; the record keeps them in wiped memory itself.
template <DecodableRecord T>
T decodeSecretBody(ByteView body) {
    const ParsedDocument document = parseSecretDocument(asText(body));
    return T::decode(document.root(), DecodingPath());
}

}  // namespace davivived::json
