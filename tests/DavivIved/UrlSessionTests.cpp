/*
 * Tests the URL session's whole-answer exchange (`data`) against loopback HTTP servers that record
 * each request, and against a self-signed TLS server. Most tests build their own server and their
 * own `UrlSession`; the threading test uses `UrlSession::shared()` instead. Requests are checked
 * on the server side: method, target, headers in order, and body. Answers are checked on the
 * client side. Every failure is expected as a `TransportError`, and `transportCode` reduces it to
 * its code. `closedPort` supplies a port that refuses connections. `TlsServer` serves exactly one
 * connection on its own thread and leaves its certificate in a PEM file that a session can be told
 * to trust.
 */
#include "davivived/net/UrlSession.hpp"

#include "ErrorCapture.hpp"
#include "LoopbackHttpServer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace davivived;
using corvanta::testing::LoopbackHttpServer;
using corvanta::testing::RecordedRequest;
using corvanta::testing::ServerReply;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

namespace {

// Turns test text into the `SecureBytes` type that request bodies use.
SecureBytes secureBytes(std::string_view text) {
    return toSecureBytes(asBytes(text));
}

std::string bodyText(const HttpResponse& response) {
    return std::string(asText(response.body));
}

// The reply is captured by value, so the handler returns the same copy for every request, however
// long the server lives.
LoopbackHttpServer::Handler answering(ServerReply reply) {
    return [reply](const RecordedRequest&) { return reply; };
}

// Runs the action, expects it to throw a `TransportError`, and returns only that error's code.
TransportError::Code transportCode(const std::function<void()>& action) {
    return corvanta::testing::thrownBy<TransportError>(action).code();
}

// A port on 127.0.0.1 on which nothing listens.
std::uint16_t closedPort() {
    // `address` is value-initialised, so `sin_port` is 0 and the kernel picks a free loopback
    // port. `getsockname` reads which port it chose. Closing the socket without ever listening
    // leaves nothing there to accept a connection.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace

TEST(UrlSession, SendsMethodHeadersInOrderAndBodyAndReturnsTheWholeAnswer) {
    // The length 6 is given explicitly because the body starts with a NUL byte and also holds
    // 0xff; a plain `char*` would end at the NUL. The reply repeats `X-First` to check that
    // duplicates and their order survive.
    ServerReply reply = ServerReply::text(201, std::string("\x00\xff raw", 6));
    reply.headers = {{"X-First", "1"}, {"x-second", "two words"}, {"X-First", "again"}};
    LoopbackHttpServer server(answering(reply));
    UrlSession session;

    HttpRequest request;
    request.method = "POST";
    request.url = server.baseUrl() + "/a/b%20c?q=1";
    request.headers = {{"Zeta", "z"}, {"alpha-Lower", "a"}, {"Content-Type", "application/json"}, {"Empty", ""}};
    request.body = secureBytes("{\"k\":\"+=@\"}");
    const HttpResponse response = session.data(request);

    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(bodyText(response), std::string("\x00\xff raw", 6));
    // The answer's own headers come back in order, with their names as sent.
    std::vector<HttpHeader> own;
    // `Content-Length` and `Connection` are dropped here, since they are not among the headers set
    // on the reply above.
    for (const auto& header : response.headers) {
        if (header.name != "Content-Length" && header.name != "Connection") own.push_back(header);
    }
    EXPECT_THAT(own, ElementsAre(HttpHeader{"X-First", "1"}, HttpHeader{"x-second", "two words"},
                                 HttpHeader{"X-First", "again"}));
    // Header lookup ignores letter case: "X-SECOND" finds "x-second". A name that is absent gives
    // `std::nullopt`.
    EXPECT_EQ(response.header("X-SECOND"), "two words");
    EXPECT_EQ(response.header("missing"), std::nullopt);

    ASSERT_EQ(server.requestCount(), 1u);
    const RecordedRequest recorded = server.requests().front();
    EXPECT_EQ(recorded.method, "POST");
    EXPECT_EQ(recorded.target, "/a/b%20c?q=1");
    EXPECT_EQ(recorded.body, "{\"k\":\"+=@\"}");
    // The caller's headers keep their order and spelling; the session adds only
    // Host, User-Agent, Accept and Content-Length, and never Expect.
    std::vector<std::string> callerHeaders;
    for (const auto& header : recorded.headers) {
        if (header.name == "Host" || header.name == "User-Agent" || header.name == "Accept" ||
            header.name == "Content-Length")
            continue;
        callerHeaders.push_back(header.name + "=" + header.value);
    }
    EXPECT_THAT(callerHeaders, ElementsAre("Zeta=z", "alpha-Lower=a", "Content-Type=application/json", "Empty="));
    // The body `{"k":"+=@"}` is 11 bytes long, so `Content-Length` must be "11".
    EXPECT_EQ(recorded.header("Content-Length"), "11");
    EXPECT_EQ(recorded.header("User-Agent"), "Corvanta");
}

TEST(UrlSession, BodiesAreSentOnlyWhereTheyBelongAndNeverLabelledByTheSession) {
    struct Case {
        std::string method;
        std::string body;
        std::optional<std::string> contentLength;
    };
    // GET and DELETE with an empty body send no `Content-Length`. PUT and POST send "0" even when
    // empty. A DELETE may carry a body, so "x" gives "1". In no case does the session add
    // `Content-Type` or `Expect`.
    const Case cases[] = {
        // clang-format off
        {"GET", "", std::nullopt},
        {"DELETE", "", std::nullopt},
        {"PUT", "", "0"},
        {"POST", "", "0"},
        {"POST", "a=b", "3"},
        {"PUT", "{}", "2"},
        {"DELETE", "x", "1"},
        // clang-format on
    };
    LoopbackHttpServer server(answering(ServerReply::empty(200)));
    UrlSession session;
    for (const auto& c : cases) {
        // Clearing the recorded requests first makes `front()` below this case's request, not one
        // left over from an earlier case.
        server.clearRequests();
        HttpRequest request;
        request.method = c.method;
        request.url = server.baseUrl() + "/x";
        request.body = secureBytes(c.body);
        EXPECT_EQ(session.data(request).status, 200) << c.method;
        ASSERT_EQ(server.requestCount(), 1u);
        const auto recorded = server.requests().front();
        EXPECT_EQ(recorded.method, c.method);
        EXPECT_EQ(recorded.body, c.body);
        EXPECT_EQ(recorded.header("Content-Length"), c.contentLength) << c.method << " " << c.body;
        EXPECT_EQ(recorded.header("Content-Type"), std::nullopt) << c.method;
        EXPECT_EQ(recorded.header("Expect"), std::nullopt) << c.method;
    }
}

TEST(UrlSession, LargeBodiesGoOutWithoutWaitingForContinue) {
    LoopbackHttpServer server(answering(ServerReply::empty(204)));
    UrlSession session;
    HttpRequest request;
    request.method = "PUT";
    request.url = server.baseUrl() + "/big";
    request.headers = {{"Content-Type", "application/octet-stream"}};
    // A 3 MiB body: the test checks that no `Expect` header goes out with it and that every byte
    // arrives.
    request.body.assign(3 * 1024 * 1024, 0x5a);
    EXPECT_EQ(session.data(request).status, 204);
    ASSERT_EQ(server.requestCount(), 1u);
    const auto recorded = server.requests().front();
    EXPECT_EQ(recorded.header("Expect"), std::nullopt);
    EXPECT_EQ(recorded.body.size(), request.body.size());
}

TEST(UrlSession, RedirectsAreHandedBackNotFollowed) {
    // The answer comes back with its redirect status and `Location` header. A count of one request
    // shows that `/elsewhere` was never asked for.
    for (const int status : {301, 302, 307, 308}) {
        LoopbackHttpServer redirecting(
            [status](const RecordedRequest&) { return ServerReply::redirect(status, "/elsewhere"); });
        UrlSession session;
        HttpRequest request;
        request.url = redirecting.baseUrl() + "/start";
        const auto response = session.data(request);
        EXPECT_EQ(response.status, status);
        EXPECT_EQ(response.header("Location"), "/elsewhere");
        EXPECT_EQ(redirecting.requestCount(), 1u) << status;
    }
}

TEST(UrlSession, PlainHttpIsRefusedForAnyHostThatIsNotLoopbackBeforeConnecting) {
    UrlSession session;
    // Every one of these would be answered by nobody or hang; the refusal comes first.
    for (const std::string url : {"http://example.com/api/sync", "HTTP://Example.COM:80/", "http://10.255.255.1:81/",
                                  "http://127.0.0.1.nip.io/", "http://[::2]:81/", "http://[::ffff:10.0.0.1]/",
                                  "http://128.0.0.1/", "http://localhost.example.com/"}) {
        HttpRequest request;
        request.url = url;
        EXPECT_EQ(transportCode([&] { session.data(request); }), TransportError::Code::insecureHttp) << url;
    }
}

TEST(UrlSession, OnlyHttpAndHttpsUrlsAreAccepted) {
    UrlSession session;
    for (const std::string url :
         {"ftp://127.0.0.1/x", "file:///etc/passwd", "not a url", "", "gopher://localhost/", "https://"}) {
        HttpRequest request;
        request.url = url;
        EXPECT_EQ(transportCode([&] { session.data(request); }), TransportError::Code::unsupportedUrl) << url;
    }
}

TEST(UrlSession, LoopbackHostsAreRecognised) {
    for (const std::string host :
         {"localhost", "LocalHost", "127.0.0.1", "127.255.0.9", "[::1]", "[0:0:0:0:0:0:0:1]"}) {
        EXPECT_TRUE(isLoopbackHost(host)) << host;
    }
    for (const std::string host : {"example.com", "128.0.0.1", "126.0.0.1", "0.0.0.0", "[::]", "[::2]",
                                   "127.0.0.1.nip.io", "localhost.example", "::1", "", "[127.0.0.1]"}) {
        EXPECT_FALSE(isLoopbackHost(host)) << host;
    }
}

TEST(UrlSession, PlainHttpReachesEveryLoopbackSpelling) {
    LoopbackHttpServer server(answering(ServerReply::text(200, "ok")));
    UrlSession session;
    const auto port = std::to_string(server.port());
    // Plain HTTP is allowed to loopback however the host is spelled, including upper-case
    // LOCALHOST.
    for (const std::string& url :
         {"http://127.0.0.1:" + port + "/", "http://localhost:" + port + "/", "http://LOCALHOST:" + port + "/p"}) {
        HttpRequest request;
        request.url = url;
        EXPECT_EQ(bodyText(session.data(request)), "ok") << url;
    }
}

TEST(UrlSession, HeadersThatCouldSplitTheRequestAreRefusedBeforeSending) {
    LoopbackHttpServer server(answering(ServerReply::empty(200)));
    UrlSession session;
    // Each header is bad in its own way. One has CRLF in its value. One has a NUL in its value,
    // kept by giving the length 3. The rest have a space in the name, an empty name, a colon in
    // the name, or a bare LF in the value.
    const std::vector<HttpHeader> bad = {
        {"Authorization", "Bearer abc\r\nX-Injected: 1"},
        {"X", SecureString("a\0b", 3)},
        {"Bad Name", "v"},
        {"", "v"},
        {"X:Y", "v"},
        {"X", "line\nbreak"},
    };
    for (const auto& header : bad) {
        HttpRequest request;
        request.url = server.baseUrl() + "/";
        request.headers = {header};
        EXPECT_EQ(transportCode([&] { session.data(request); }), TransportError::Code::invalidRequest) << header.name;
    }
    HttpRequest badMethod;
    badMethod.method = "GET /other HTTP/1.1\r\n";
    badMethod.url = server.baseUrl() + "/";
    EXPECT_EQ(transportCode([&] { session.data(badMethod); }), TransportError::Code::invalidRequest);
    HttpRequest getWithBody;
    getWithBody.url = server.baseUrl() + "/";
    getWithBody.body = {1};
    EXPECT_EQ(transportCode([&] { session.data(getWithBody); }), TransportError::Code::invalidRequest);
    // No request ever reached the server. This shows the method with CRLF and the GET with a body
    // were refused before anything was sent, along with the bad headers.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(UrlSession, TransportFailuresAreTheirOwnErrors) {
    UrlSession session;
    {
        HttpRequest request;
        request.url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
        EXPECT_EQ(transportCode([&] { session.data(request); }), TransportError::Code::cannotConnect);
    }
    {
        LoopbackHttpServer server(answering(ServerReply::closeConnection()));
        HttpRequest request;
        request.url = server.baseUrl() + "/";
        EXPECT_EQ(transportCode([&] { session.data(request); }), TransportError::Code::networkConnectionLost);
    }
    {
        LoopbackHttpServer server(answering(ServerReply::rawBytes("SSH-2.0-OpenSSH\r\n\r\n")));
        HttpRequest request;
        request.url = server.baseUrl() + "/";
        // When the server answers with non-HTTP bytes, either of two codes is accepted.
        EXPECT_THAT(
            transportCode([&] { session.data(request); }),
            ::testing::AnyOf(TransportError::Code::networkConnectionLost, TransportError::Code::unsupportedUrl));
    }
    {
        // A body cut short of its declared length.
        LoopbackHttpServer server(
            answering(ServerReply::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\nabc")));
        HttpRequest request;
        request.url = server.baseUrl() + "/";
        // The server declares 10 bytes of body but sends only 3 and closes, so the exchange counts
        // as a lost connection.
        EXPECT_EQ(transportCode([&] { session.data(request); }), TransportError::Code::networkConnectionLost);
    }
}

TEST(UrlSession, AnExchangeThatStaysIdleForTheTimeoutFails) {
    // The server stalls for 30 seconds while the request allows 1. The error must be `timedOut`,
    // carry a non-zero curl code, and have a message.
    LoopbackHttpServer server(answering(ServerReply::stall(std::chrono::seconds(30))));
    UrlSession session;
    HttpRequest request;
    request.url = server.baseUrl() + "/slow";
    request.timeout = std::chrono::seconds(1);
    try {
        session.data(request);
        FAIL() << "the idle exchange did not fail";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.code(), TransportError::Code::timedOut);
        EXPECT_NE(error.curlCode(), 0);
        EXPECT_FALSE(error.message().empty());
    }
    server.stop();
}

TEST(UrlSession, ManyThreadsMayUseOneSessionAtOnce) {
    LoopbackHttpServer server([](const RecordedRequest& request) { return ServerReply::text(200, request.path); });
    const auto session = UrlSession::shared();
    // `shared()` returns the same instance on every call. Eight threads each write only to their
    // own slot of `answers`, and all are joined before the slots are read.
    EXPECT_EQ(session, UrlSession::shared());
    std::vector<std::thread> threads;
    std::vector<std::string> answers(8);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        threads.emplace_back([&, i] {
            HttpRequest request;
            request.url = server.baseUrl() + "/" + std::to_string(i);
            answers[i] = bodyText(session->data(request));
        });
    }
    for (auto& thread : threads) thread.join();
    for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], "/" + std::to_string(i));
    EXPECT_EQ(server.requestCount(), answers.size());
}

// ---------------------------------------------------------------------------------------------
// Certificate verification, against a TLS server on 127.0.0.1 with a self-signed certificate.

namespace {

// A one-shot HTTPS server on loopback with a fresh self-signed certificate. The private key,
// certificate and SSL context are owned through `unique_ptr`s with the matching OpenSSL free
// functions.
struct TlsServer {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> certificate{nullptr, X509_free};
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context{nullptr, SSL_CTX_free};
    std::filesystem::path certificatePath;
    int listener = -1;
    std::uint16_t port = 0;
    std::thread thread;
    bool handshakeSucceeded = false;

    TlsServer() {
        key.reset(EVP_EC_gen("P-256"));
        certificate.reset(X509_new());
        X509* cert = certificate.get();
        X509_set_version(cert, X509_VERSION_3);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key.get());
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        // The issuer is the subject, and the extension context uses `cert` as both issuer and
        // subject: the certificate signs itself.
        X509_set_issuer_name(cert, name);
        X509V3_CTX v3;
        X509V3_set_ctx_nodb(&v3);
        X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
        for (const auto& [nid, value] :
             {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
            X509_add_ext(cert, extension, -1);
            X509_EXTENSION_free(extension);
        }
        X509_sign(cert, key.get(), EVP_sha256());

        // The process id and the object's address make the file name unique, so two `TlsServer`s
        // alive at once write different files.
        certificatePath =
            std::filesystem::temp_directory_path() / ("corvanta-tls-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".pem");
        FILE* file = std::fopen(certificatePath.c_str(), "w");
        PEM_write_X509(file, cert);
        std::fclose(file);

        // The context is given the same certificate and key that were just written to disk.
        context.reset(SSL_CTX_new(TLS_server_method()));
        SSL_CTX_use_certificate(context.get(), cert);
        SSL_CTX_use_PrivateKey(context.get(), key.get());

        // The listener takes a kernel-chosen loopback port, as in `closedPort`, but listens with a
        // backlog of 4. The chosen port is read back into `port`.
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(listener, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        // Serves one connection, then stops.
        thread = std::thread([this] {
            // The thread waits at most 10000 ms for a client and gives up without accepting if
            // none comes. After a handshake it reads until the blank line that ends the headers,
            // then sends a fixed 6-byte "secure" body.
            pollfd wait{listener, POLLIN, 0};
            if (::poll(&wait, 1, 10000) != 1) return;
            const int connection = ::accept(listener, nullptr, nullptr);
            SSL* ssl = SSL_new(context.get());
            SSL_set_fd(ssl, connection);
            if (SSL_accept(ssl) == 1) {
                handshakeSucceeded = true;
                std::string request;
                char buffer[4096];
                while (request.find("\r\n\r\n") == std::string::npos) {
                    const int received = SSL_read(ssl, buffer, sizeof buffer);
                    if (received <= 0) break;
                    request.append(buffer, static_cast<std::size_t>(received));
                }
                const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecure";
                SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
            ::close(connection);
        });
    }

    // The thread is joined before the listener is closed, so the serving thread is done with the
    // socket and context before they go away. Then the certificate file is removed.
    ~TlsServer() {
        if (thread.joinable()) thread.join();
        ::close(listener);
        std::filesystem::remove(certificatePath);
    }

    std::string url() const { return "https://127.0.0.1:" + std::to_string(port) + "/"; }
};

}  // namespace

TEST(UrlSession, HttpsCertificatesAreVerified) {
    TlsServer server;
    UrlSession session;
    HttpRequest request;
    request.url = server.url();
    // A default session does not trust the self-signed certificate, so the exchange fails as
    // `secureConnectionFailed`. On the server side the handshake is never completed.
    EXPECT_EQ(transportCode([&] { session.data(request); }), TransportError::Code::secureConnectionFailed);
    EXPECT_FALSE(server.handshakeSucceeded);
}

TEST(UrlSession, HttpsSucceedsWhenTheCertificateIsTrusted) {
    // The control for the test above: the same server is reachable once its certificate is trusted.
    TlsServer server;
    UrlSession::Configuration configuration;
    // Pointing `caBundlePath` at the server's own PEM file makes that certificate a trust anchor
    // for this session.
    configuration.caBundlePath = server.certificatePath.string();
    UrlSession session(configuration);
    HttpRequest request;
    request.url = server.url();
    const auto response = session.data(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(bodyText(response), "secure");
}

TEST(UrlSession, HttpsWithNoServerIsATransportError) {
    UrlSession session;
    HttpRequest request;
    // With nothing listening, an HTTPS URL fails at connecting, before any TLS, and reports
    // `cannotConnect`.
    request.url = "https://127.0.0.1:" + std::to_string(closedPort()) + "/";
    EXPECT_EQ(transportCode([&] { session.data(request); }), TransportError::Code::cannotConnect);
}
