/*
 * Answers the lock and copy requests of protocol version 1; any other request gets
 * {"v":1,"error":"unsupported"}. A copy needs a non-empty string value and a copier, and the
 * copier's result decides between ok and an error text.
 */
#include "ProvisionalRequestHandler.hpp"

#include <boost/json/string.hpp>

namespace krvhost {
namespace {

bool hasVersionOne(const boost::json::object& request) {
    const auto* v = request.if_contains("v");
    if (v == nullptr) return false;
    // Both integer forms are checked because the parser may store 1 as signed or unsigned; 1.0 or
    // "1" still fail.
    if (const auto* i = v->if_int64()) return *i == 1;
    if (const auto* u = v->if_uint64()) return *u == 1;
    return false;
}

}  // namespace

boost::json::object ProvisionalRequestHandler::handle(const boost::json::object& request) {
    // Every reply, error or not, carries "v": 1.
    boost::json::object reply{{"v", 1}};
    const auto* type = request.if_contains("type");
    if (!hasVersionOne(request) || type == nullptr || !type->is_string()) {
        reply["error"] = "unsupported";
        return reply;
    }
    const boost::json::string& name = type->get_string();
    if (name == "lock") {
        reply["ok"] = true;
    } else if (name == "copy") {
        const auto* value = request.if_contains("value");
        if (!copier_ || value == nullptr || !value->is_string() || value->get_string().empty()) {
            reply["error"] = "unsupported";
        } else if (copier_(value->get_string())) {
            reply["ok"] = true;
        } else {
            reply["error"] = "Could not copy to the clipboard.";
        }
    } else {
        reply["error"] = "unsupported";
    }
    return reply;
}

}  // namespace krvhost
