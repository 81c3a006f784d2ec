#pragma once
// What the host asks of the browser protocol: one request object in, one reply object out.
// The runtime calls it only from its serial session queue.

#include <boost/json/object.hpp>

namespace krvhost {

class RequestHandler {
public:
    virtual ~RequestHandler() = default;

    /// The reply to `request`; always an object holding "v": 1, never throws.
    virtual boost::json::object handle(const boost::json::object& request) = 0;
};

}  // namespace krvhost
