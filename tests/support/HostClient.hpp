#pragma once
// The browser's end of the native-messaging pipe to a started KRVHost: each message is a
// 4-byte little-endian length and the JSON body, both ways. The host gets a data folder of
// the test's choosing and no desktop: no session or system bus, no display.

#include "ChildProcess.hpp"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::testing::hostclient {

/// The environment entries of a host whose vault folder is `dataHome`/corvanta.
inline std::vector<std::string> environment(const std::filesystem::path& dataHome) {
    return {"XDG_DATA_HOME=" + dataHome.string(),
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dataHome / "no-session-bus").string(),
            "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (dataHome / "no-system-bus").string(),
            "DISPLAY=",
            "WAYLAND_DISPLAY=",
            "QT_QPA_PLATFORM="};
}

/// Reads one reply's body; nothing when the host ended first.
inline std::optional<std::string> reply(ChildProcess& host) {
    const auto header = host.readOutput(4);
    if (!header) return std::nullopt;
    std::uint32_t length = 0;
    for (unsigned i = 0; i < 4; ++i)
        length |= static_cast<std::uint32_t>(static_cast<unsigned char>((*header)[i])) << (8 * i);
    return host.readOutput(length);
}

/// Sends one request and returns the reply, parsed; an empty object when none came.
inline boost::json::object ask(ChildProcess& host, std::string_view request) {
    std::string message(4, '\0');
    const auto length = static_cast<std::uint32_t>(request.size());
    for (unsigned i = 0; i < 4; ++i) message[i] = static_cast<char>((length >> (8 * i)) & 0xFFU);
    message += request;
    if (!host.write(message)) return {};
    const auto body = reply(host);
    if (!body) return {};
    return boost::json::parse(*body).as_object();
}

}  // namespace corvanta::testing::hostclient
