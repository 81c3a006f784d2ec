/*
 * Checks the Linux device owner by calling polkit's CheckAuthorization over a private D-Bus
 * connection to the system bus, or to a given address. canEvaluate and performEvaluation each open
 * their own short-lived Connection. The availability probes are bounded to one second, while the
 * check itself waits for the user. The reply or D-Bus error is gathered into an Answer, and decide
 * turns it into an AuthRefusal; tests can call decide on its own.
 */
#include "platform/auth/PolkitAuthenticator.hpp"

#include <gio/gio.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <utility>

namespace platform {

namespace {

constexpr const char* authorityPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* authorityInterface = "org.freedesktop.PolicyKit1.Authority";
/// How long the availability question may take; the check itself waits for the user.
constexpr int probeTimeoutMs = 1000;

// Casts a type string the way GLib's G_VARIANT_TYPE macro does; the text must be a valid GVariant
// type string.
const GVariantType* variantType(const char* text) {
    return reinterpret_cast<const GVariantType*>(text);
}

// Owns one D-Bus connection for the length of a single probe or check; connection stays null when
// the address cannot be found or connected, and every caller tests for that.
struct Connection {
    GDBusConnection* connection = nullptr;
    explicit Connection(const std::optional<std::string>& address) {
        if (address) {
            connection = g_dbus_connection_new_for_address_sync(
                address->c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
        } else {
            // A private connection: closing it can never take the process down with it.
            gchar* systemAddress = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
            if (systemAddress != nullptr) {
                connection = g_dbus_connection_new_for_address_sync(
                    systemAddress,
                    static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                    nullptr, nullptr, nullptr);
                g_free(systemAddress);
            }
        }
    }
    ~Connection() {
        if (connection != nullptr) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

/// The process start time polkit checks the subject against (field 22 of /proc/self/stat),
/// so that a recycled process id cannot borrow an authorisation.
guint64 processStartTime() {
    std::ifstream in("/proc/self/stat");
    std::string line;
    std::getline(in, line);
    // Searches from the end because the bracketed command name may itself contain spaces or a
    // closing bracket; skipping two characters passes the bracket and the space after it.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    // For a line such as "42 (a b) S 1 ...", fields starts at "S", which is field 3, and the loop
    // stops at the twenty-second field; a short or unreadable line gives 0.
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    // Fields after the command name start at field 3; the start time is field 22.
    for (int index = 3; index <= 22 && (fields >> field); ++index) {
        if (index == 22) return std::stoull(field);
    }
    return 0;
}

// Calls a bus daemon method with a single boolean result, such as NameHasOwner; no reply within
// probeTimeoutMs counts as false.
bool callBool(GDBusConnection* connection, const char* method, GVariant* parameters) {
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, probeTimeoutMs, nullptr, nullptr);
    if (reply == nullptr) return false;
    gboolean value = FALSE;
    g_variant_get(reply, "(b)", &value);
    g_variant_unref(reply);
    return value != FALSE;
}

// True when the bus daemon could start polkit on demand, so an installed but stopped service still
// counts as available.
bool isActivatable(GDBusConnection* connection) {
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames",
        nullptr, variantType("(as)"), G_DBUS_CALL_FLAGS_NONE, probeTimeoutMs, nullptr, nullptr);
    if (reply == nullptr) return false;
    bool found = false;
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    const gchar* name = nullptr;
    while (g_variant_iter_next(names, "&s", &name)) {
        if (std::string_view(name) == PolkitAuthenticator::authorityName) found = true;
    }
    g_variant_iter_free(names);
    g_variant_unref(reply);
    return found;
}

}  // namespace

PolkitAuthenticator::PolkitAuthenticator(std::optional<std::string> busAddress) : busAddress_(std::move(busAddress)) {}

bool PolkitAuthenticator::canEvaluate(AuthPolicy policy) const {
    if (policy != AuthPolicy::deviceOwnerAuthentication) return false;
    const Connection bus(busAddress_);
    if (bus.connection == nullptr) return false;
    // Asks the daemon first whether polkit runs now; only when it does not is the list of
    // startable names fetched.
    return callBool(bus.connection, "NameHasOwner", g_variant_new("(s)", authorityName)) ||
           isActivatable(bus.connection);
}

std::optional<AuthRefusal> PolkitAuthenticator::decide(const Answer& answer) {
    using R = AuthRefusal::Reason;
    // A D-Bus error decides before any result field is looked at; polkit's Cancelled error counts
    // as the user backing out.
    if (answer.errorName) {
        const auto& name = *answer.errorName;
        if (name == "org.freedesktop.PolicyKit1.Error.Cancelled") return AuthRefusal{R::userCancel, name};
        // Errors of a missing or unreachable service, and every error whose name starts with the
        // Spawn prefix (a failed activation), mean polkit cannot be asked here.
        if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
            name == "org.freedesktop.DBus.Error.NameHasNoOwner" || name == "org.freedesktop.DBus.Error.NoServer" ||
            name == "org.freedesktop.DBus.Error.Disconnected" ||
            name.rfind("org.freedesktop.DBus.Error.Spawn", 0) == 0) {
            return AuthRefusal{R::notAvailable, name};
        }
        return AuthRefusal{R::systemError, name + ": " + answer.errorMessage};
    }
    if (answer.isAuthorized) return std::nullopt;
    // Checked before the challenge flag, so a dismissed dialog reports userCancel rather than
    // notAvailable.
    const auto dismissed = answer.details.find("polkit.dismissed");
    if (dismissed != answer.details.end() && dismissed->second == "true") {
        return AuthRefusal{R::userCancel, "the authentication dialog was dismissed"};
    }
    // Not authorised, but the user could have been asked: no authentication agent took
    // the question (none is running in this session).
    if (answer.isChallenge) return AuthRefusal{R::notAvailable, "no authentication agent answered"};
    return AuthRefusal{R::authenticationFailed, "polkit did not authorise the user"};
}

std::optional<AuthRefusal> PolkitAuthenticator::performEvaluation(AuthPolicy policy, std::string_view reason) {
    // Only the device-owner policy reaches here, because evaluate calls canEvaluate first; the
    // reason has no place in the call.
    static_cast<void>(policy);
    static_cast<void>(reason);
    const Connection bus(busAddress_);
    if (bus.connection == nullptr) return AuthRefusal{AuthRefusal::Reason::notAvailable, "no system bus"};

    GVariantBuilder subject;
    g_variant_builder_init(&subject, variantType("a{sv}"));
    g_variant_builder_add(&subject, "{sv}", "pid", g_variant_new_uint32(static_cast<guint32>(::getpid())));
    g_variant_builder_add(&subject, "{sv}", "start-time", g_variant_new_uint64(processStartTime()));
    g_variant_builder_add(&subject, "{sv}", "uid", g_variant_new_int32(static_cast<gint32>(::getuid())));
    GVariantBuilder details;
    g_variant_builder_init(&details, variantType("a{ss}"));
    // Value 1 is polkit's AllowUserInteraction flag, which lets the authentication agent prompt
    // instead of refusing at once.
    constexpr guint32 allowUserInteraction = 1;
    // g_variant_new ends both builders and returns a floating value that
    // g_dbus_connection_call_sync consumes, so parameters is never unreffed here; the details map
    // is sent with no entries.
    GVariant* parameters =
        g_variant_new("((sa{sv})sa{ss}us)", "unix-process", &subject, actionId, &details, allowUserInteraction, "");

    GError* error = nullptr;
    // The user may take their time with the dialog: no timeout on the check itself.
    GVariant* reply = g_dbus_connection_call_sync(bus.connection, authorityName, authorityPath, authorityInterface,
                                                  "CheckAuthorization", parameters, variantType("((bba{ss}))"),
                                                  G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr, &error);
    Answer answer;
    if (reply == nullptr) {
        // Only an error from the remote side carries a D-Bus name; a local failure falls back to
        // the generic Failed name, which decide reports as systemError.
        gchar* remote = error != nullptr ? g_dbus_error_get_remote_error(error) : nullptr;
        answer.errorName = remote != nullptr ? remote : "org.freedesktop.DBus.Error.Failed";
        answer.errorMessage = error != nullptr ? error->message : "";
        g_free(remote);
        if (error != nullptr) g_error_free(error);
        return decide(answer);
    }
    gboolean authorized = FALSE;
    gboolean challenge = FALSE;
    GVariantIter* detailIterator = nullptr;
    // The reply's type was fixed by the call, so it is read without further checks; the borrowed
    // detail strings live inside reply and are copied into the map before reply is unreffed.
    g_variant_get(reply, "((bba{ss}))", &authorized, &challenge, &detailIterator);
    const gchar* key = nullptr;
    const gchar* value = nullptr;
    while (g_variant_iter_next(detailIterator, "{&s&s}", &key, &value)) answer.details.emplace(key, value);
    g_variant_iter_free(detailIterator);
    g_variant_unref(reply);
    answer.isAuthorized = authorized != FALSE;
    answer.isChallenge = challenge != FALSE;
    return decide(answer);
}

}  // namespace platform
