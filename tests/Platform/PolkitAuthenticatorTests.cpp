// The polkit authenticator: its decisions from polkit's answers, and its D-Bus exchange
// with a fake polkit authority served on a private bus (CI runs no polkitd).

#include "platform/auth/PolkitAuthenticator.hpp"

#include "PrivateSessionBus.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

using platform::AuthContext;
using platform::AuthPolicy;
using platform::AuthRefusal;
using platform::PolkitAuthenticator;
using Answer = PolkitAuthenticator::Answer;

// Each row feeds decide one scripted Answer and names the refusal reason it expects, or none for a
// grant. An Answer is built as error name, error message, authorised, challenge and details. The
// rows show three rules. An error name outranks the authorised flag. A challenge without
// authorisation means there was no agent to ask. The dismissed detail turns a plain refusal into a
// cancel.
TEST(PolkitAuthenticator, DecidesFromPolkitsAnswer) {
    struct Case {
        const char* name;
        Answer answer;
        std::optional<AuthRefusal::Reason> expected;
    };
    using R = AuthRefusal::Reason;
    // clang-format off
    const Case cases[] = {
        {"authorised",            {std::nullopt, "", true,  false, {}},                             std::nullopt},
        {"authorised, challenge", {std::nullopt, "", true,  true,  {}},                             std::nullopt},
        {"dialog dismissed",      {std::nullopt, "", false, false, {{"polkit.dismissed", "true"}}}, R::userCancel},
        {"no agent to ask",       {std::nullopt, "", false, true,  {}},                             R::notAvailable},
        {"refused",               {std::nullopt, "", false, false, {}},                             R::authenticationFailed},
        {"cancelled",             {"org.freedesktop.PolicyKit1.Error.Cancelled", "", false, false, {}},         R::userCancel},
        {"no polkit",             {"org.freedesktop.DBus.Error.ServiceUnknown", "", false, false, {}},          R::notAvailable},
        {"polkit cannot start",   {"org.freedesktop.DBus.Error.Spawn.ChildExited", "", false, false, {}},       R::notAvailable},
        {"no action file",        {"org.freedesktop.PolicyKit1.Error.Failed", "Action not registered", false, false, {}}, R::systemError},
        {"an error wins",         {"org.freedesktop.PolicyKit1.Error.Failed", "", true, false, {}},             R::systemError},
    };
    // clang-format on
    for (const auto& c : cases) {
        const auto refusal = PolkitAuthenticator::decide(c.answer);
        if (c.expected) {
            ASSERT_TRUE(refusal.has_value()) << c.name;
            EXPECT_EQ(refusal->reason, *c.expected) << c.name;
        } else {
            // The streamed message is evaluated only when the expectation fails, so
            // refusal->detail is read only when a refusal exists.
            EXPECT_FALSE(refusal.has_value()) << c.name << ": " << refusal->detail;
        }
    }
}

namespace {

// Introspection data for the one method the fake serves. Its in and out signatures fix the format
// string onCall unpacks and the tuple it returns.
constexpr const char* authorityXml = R"xml(<node>
  <interface name="org.freedesktop.PolicyKit1.Authority">
    <method name="CheckAuthorization">
      <arg type="(sa{sv})" name="subject" direction="in"/>
      <arg type="s" name="action_id" direction="in"/>
      <arg type="a{ss}" name="details" direction="in"/>
      <arg type="u" name="flags" direction="in"/>
      <arg type="s" name="cancellation_id" direction="in"/>
      <arg type="(bba{ss})" name="result" direction="out"/>
    </method>
  </interface>
</node>)xml";

/// polkit's authority as far as the check needs it: answers every CheckAuthorization with
/// the scripted answer and remembers what it was asked.
class FakeAuthority {
public:
    // One CheckAuthorization as received: the subject's kind, the pid and start-time read from its
    // details, the action id and the flags. The numeric fields stay zero when the subject details
    // lack them.
    struct Request {
        std::string subjectKind;
        guint32 pid = 0;
        guint64 startTime = 0;
        std::string action;
        guint32 flags = 0;
    };

    // Connects to the private bus as a bus client and exports the authority object on a main
    // context of its own. It then takes the authority's name and only after that starts the thread
    // that runs the context. Because the object is registered before the name is owned, no caller
    // can reach the name before the handler is in place.
    FakeAuthority(const std::string& address, Answer answer) : answer_(std::move(answer)) {
        context_ = g_main_context_new();
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (connection_ == nullptr) throw std::runtime_error("cannot reach the private bus");
        node_ = g_dbus_node_info_new_for_xml(authorityXml, nullptr);
        // Only method calls are handled; no property getter or setter is given.
        static const GDBusInterfaceVTable vtable{&FakeAuthority::onCall, nullptr, nullptr, {}};
        // Calls are dispatched on the main context that is the default while registering.
        g_main_context_push_thread_default(context_);
        registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/PolicyKit1/Authority",
                                                          node_->interfaces[0], &vtable, this, nullptr, nullptr);
        g_main_context_pop_thread_default(context_);
        // Asks the bus daemon for the authority's name. A null reply means the request itself
        // failed. The reply variant is released at once because only success matters.
        GVariant* owned = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", PolkitAuthenticator::authorityName, 4u),
                                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (owned == nullptr) throw std::runtime_error("cannot own the authority's name");
        g_variant_unref(owned);
        // Polls the private context without blocking and sleeps a millisecond between passes. The
        // loop therefore notices stop_ within about a millisecond without spinning a core. Every
        // onCall runs on this thread.
        thread_ = std::thread([this] {
            while (!stop_)
                g_main_context_iteration(context_, FALSE), std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }

    // Joins the dispatch thread before unregistering, so no onCall can run on the object while it
    // and its node info are torn down.
    ~FakeAuthority() {
        stop_ = true;
        thread_.join();
        g_dbus_connection_unregister_object(connection_, registration_);
        g_dbus_node_info_unref(node_);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
        g_main_context_unref(context_);
    }
    // Copying is refused because the object's address is registered as the handler's data and
    // captured by the dispatch thread.
    FakeAuthority(const FakeAuthority&) = delete;
    FakeAuthority& operator=(const FakeAuthority&) = delete;

    // Returns a copy taken under the lock, because onCall appends from the dispatch thread.
    std::vector<Request> requests() const {
        std::lock_guard guard(lock_);
        return requests_;
    }

private:
    // Unpacks the call, records it, then replies with the scripted answer. The reply is a D-Bus
    // error when an error name is set, otherwise the (bba{ss}) result. The request is stored
    // before the reply goes out, so a caller whose call has returned already sees it in
    // requests().
    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeAuthority*>(data);
        Request request;
        const gchar* kind = nullptr;
        GVariant* subjectDetails = nullptr;
        const gchar* action = nullptr;
        GVariant* details = nullptr;
        const gchar* cancellation = nullptr;
        // The &s fields borrow strings from parameters and stay valid only while parameters lives.
        // The @ fields are new references, released once their contents are read.
        g_variant_get(parameters, "((&s@a{sv})&s@a{ss}u&s)", &kind, &subjectDetails, &action, &details, &request.flags,
                      &cancellation);
        request.subjectKind = kind;
        request.action = action;
        // g_variant_lookup leaves its target untouched when the key is missing or has another
        // type, so pid and startTime stay zero then.
        g_variant_lookup(subjectDetails, "pid", "u", &request.pid);
        g_variant_lookup(subjectDetails, "start-time", "t", &request.startTime);
        g_variant_unref(subjectDetails);
        g_variant_unref(details);
        {
            std::lock_guard guard(self->lock_);
            self->requests_.push_back(request);
        }
        const auto& answer = self->answer_;
        if (answer.errorName) {
            g_dbus_method_invocation_return_dbus_error(invocation, answer.errorName->c_str(),
                                                       answer.errorMessage.c_str());
            return;
        }
        GVariantBuilder result;
        // The cast is the same one G_VARIANT_TYPE performs on a type string. Passing &result to
        // g_variant_new below consumes the filled builder into the reply.
        g_variant_builder_init(&result, reinterpret_cast<const GVariantType*>("a{ss}"));
        for (const auto& [key, value] : answer.details)
            g_variant_builder_add(&result, "{ss}", key.c_str(), value.c_str());
        // The outer parentheses form the reply's argument tuple, which holds the single (bba{ss})
        // result the introspection data declares.
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("((bba{ss}))", answer.isAuthorized ? TRUE : FALSE,
                                                            answer.isChallenge ? TRUE : FALSE, &result));
    }

    Answer answer_;
    GMainContext* context_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    guint registration_ = 0;
    // Written by the test thread in the destructor and read by the dispatch loop, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex lock_;
    std::vector<Request> requests_;
};

}  // namespace

// Nothing owns the authority's name on a fresh private bus. The authenticator must therefore
// report that it cannot evaluate, refuse with notAvailable and leave the context unevaluated.
TEST(PolkitAuthenticator, WithoutPolkitNothingCanBeEvaluated) {
    corvanta::testing::PrivateSessionBus bus;
    PolkitAuthenticator authenticator(bus.address());
    EXPECT_FALSE(authenticator.canEvaluate(AuthPolicy::deviceOwnerAuthentication));
    AuthContext context;
    const auto refusal = authenticator.evaluate(context, AuthPolicy::deviceOwnerAuthentication, "Unlock your vault");
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->reason, AuthRefusal::Reason::notAvailable);
    EXPECT_FALSE(context.isEvaluated());
}

// An authority that grants everything lets the check pass, so the request itself can be inspected.
// The subject must be this process, identified by its pid and a nonzero start time. It must ask
// for the owner action named below with flags equal to 1. Only the plain owner policy is offered,
// with no biometrics.
TEST(PolkitAuthenticator, AsksPolkitAboutThisProcessAndTheVaultAction) {
    corvanta::testing::PrivateSessionBus bus;
    FakeAuthority authority(bus.address(), Answer{std::nullopt, "", true, false, {}});
    PolkitAuthenticator authenticator(bus.address());
    EXPECT_TRUE(authenticator.canEvaluate(AuthPolicy::deviceOwnerAuthentication));
    EXPECT_FALSE(authenticator.canEvaluate(AuthPolicy::deviceOwnerAuthenticationWithBiometrics));
    EXPECT_EQ(authenticator.biometryType(), platform::BiometryType::none);

    AuthContext context;
    EXPECT_EQ(authenticator.evaluate(context, AuthPolicy::deviceOwnerAuthentication, "Unlock your vault"),
              std::nullopt);
    EXPECT_EQ(context.evaluatedPolicy(), AuthPolicy::deviceOwnerAuthentication);
    const auto requests = authority.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].subjectKind, "unix-process");
    EXPECT_EQ(requests[0].pid, static_cast<guint32>(::getpid()));
    EXPECT_GT(requests[0].startTime, 0u);
    EXPECT_EQ(requests[0].action, "com.corvanta.authenticate-owner");
    EXPECT_EQ(requests[0].flags, 1u) << "the user must be allowed to answer";
}

// The refusals decide names must also come back through a real D-Bus exchange and leave the
// context unevaluated. Each case gets its own bus and fake authority, so the single-request check
// counts only that case's call.
TEST(PolkitAuthenticator, PolkitsRefusalsReachTheCaller) {
    struct Case {
        const char* name;
        Answer answer;
        AuthRefusal::Reason expected;
    };
    const Case cases[] = {
        {"dismissed",
         {std::nullopt, "", false, false, {{"polkit.dismissed", "true"}}},
         AuthRefusal::Reason::userCancel},
        {"refused", {std::nullopt, "", false, false, {}}, AuthRefusal::Reason::authenticationFailed},
        {"failed",
         {"org.freedesktop.PolicyKit1.Error.Failed", "broken", false, false, {}},
         AuthRefusal::Reason::systemError},
    };
    for (const auto& c : cases) {
        // Declared in this order so teardown runs backwards. The authenticator goes first, then
        // the authority while its bus is still up, then the bus.
        corvanta::testing::PrivateSessionBus bus;
        FakeAuthority authority(bus.address(), c.answer);
        PolkitAuthenticator authenticator(bus.address());
        AuthContext context;
        const auto refusal = authenticator.evaluate(context, AuthPolicy::deviceOwnerAuthentication, "reason");
        ASSERT_TRUE(refusal.has_value()) << c.name;
        EXPECT_EQ(refusal->reason, c.expected) << c.name;
        EXPECT_FALSE(context.isEvaluated()) << c.name;
        EXPECT_EQ(authority.requests().size(), 1u) << c.name;
    }
}
