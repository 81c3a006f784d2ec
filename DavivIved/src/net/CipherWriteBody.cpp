/*
 * Turns the held document into JSON text for sending, or into a boost JSON value.
 */
#include "davivived/net/CipherWriteBody.hpp"

#include "davivived/json/JsonWriter.hpp"

namespace davivived {

std::string CipherWriteBody::encoded() const {
    return json::write(document_);
}

boost::json::value CipherWriteBody::toJson() const {
    return documentToJson(document_);
}

}  // namespace davivived
