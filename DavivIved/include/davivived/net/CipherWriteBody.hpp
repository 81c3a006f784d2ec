#pragma once
// The JSON body of a cipher create or update: the complete cipher object to send.
// It is written as the object itself (its members at the top level, not wrapped).

#include "davivived/json/JSONValue.hpp"

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace davivived {

class CipherWriteBody {
public:
    explicit CipherWriteBody(Document document) : document_(std::move(document)) {}

    const Document& document() const noexcept { return document_; }

    /// The member under `name`, else under its capitalised spelling (caseTolerantValue).
    const JSONValue* operator[](std::string_view name) const { return caseTolerantValue(document_, name); }

    /// The compact JSON text of the document, as sent in a request body. Throws
    /// json::EncodingError when a value cannot be written (a NaN, invalid UTF-8).
    std::string encoded() const;
    /// The document as a Boost.JSON object.
    boost::json::value toJson() const;

    friend bool operator==(const CipherWriteBody& a, const CipherWriteBody& b) {
        return documentsEqual(a.document_, b.document_);
    }

private:
    Document document_;
};

}  // namespace davivived
