#pragma once
// Writing JSON text, compact for request bodies or pretty-printed with sorted keys
// for files people read (the export). Floating-point numbers are written in their
// shortest round-trip form and always carry a fraction or exponent, so that a double
// reads back as a double (1.0 stays "1.0", never the integer 1).

#include "davivived/json/EncodingError.hpp"
#include "davivived/json/JSONValue.hpp"

#include <boost/json/value.hpp>

#include <string>

namespace davivived::json {

struct WriteOptions {
    /// Two-space indentation, one member or element per line, "key" : value.
    bool prettyPrinted = false;
    /// Members of every object in ascending order of their UTF-8 bytes (code point order).
    /// Without it, a Boost.JSON object keeps its insertion order and a document its hash order.
    bool sortedKeys = false;
    /// Write "/" as "\/" in every text and key.
    bool escapeSlashes = false;
};

/// Each throws EncodingError for a value it refuses.
std::string write(const boost::json::value& value, const WriteOptions& options = {});
std::string write(const JSONValue& value, const WriteOptions& options = {});
/// A document written as one JSON object.
std::string write(const Document& document, const WriteOptions& options = {});

}  // namespace davivived::json
