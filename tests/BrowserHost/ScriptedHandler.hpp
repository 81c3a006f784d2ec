#pragma once
// A stand-in for the browser protocol handler that keeps what the runtime tests look at:
// every request it gets, and a locked/unlocked state that "unlock" and "lock" change and
// that "list" answers by, as the real handler does.

#include "messaging/RequestHandler.hpp"

#include <boost/json/serialize.hpp>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace corvanta::testing {

class ScriptedHandler final : public krvhost::RequestHandler {
public:
    boost::json::object handle(const boost::json::object& request) override {
        const std::lock_guard lock(mutex_);
        requests_.push_back(boost::json::serialize(request));
        if (onRequest) onRequest(request);
        const auto* type = request.if_contains("type");
        const std::string name = type != nullptr && type->is_string() ? std::string(type->get_string()) : "";
        boost::json::object reply{{"v", 1}};
        if (name == "lock") {
            unlocked_ = false;
            reply["ok"] = true;
        } else if (name == "unlock") {
            unlocked_ = true;
            reply["ok"] = true;
        } else if (name == "list") {
            if (unlocked_) {
                reply["total"] = 0;
                reply["items"] = boost::json::array();
            } else {
                reply["error"] = "locked";
            }
        } else if (name == "broken") {
            reply["value"] = "not UTF-8: \xff";
        } else if (name == "fill") {
            // A reply of the requested size: "size" letters a.
            reply["value"] = std::string(static_cast<std::size_t>(request.at("size").as_int64()), 'a');
        } else {
            reply["error"] = "unsupported";
        }
        return reply;
    }

    std::vector<std::string> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t lockCount() const {
        std::size_t count = 0;
        for (const auto& r : requests()) count += r == R"({"v":1,"type":"lock"})" ? 1U : 0U;
        return count;
    }

    /// Runs inside handle(), before the reply is built (to block or to record order).
    std::function<void(const boost::json::object&)> onRequest;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    bool unlocked_ = false;
};

}  // namespace corvanta::testing
