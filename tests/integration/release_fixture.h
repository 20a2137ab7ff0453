// For the release tests: an HTTP server on 127.0.0.1 that gives scripted answers, byte for byte or
// written by a function of the test (slowly, endlessly), and an Ed25519 key pair made for the test that
// signs release manifests.
#pragma once

#include <sodium.h>
#ifdef _WIN32
// The Windows build of the tests (tests/windows): the same server over Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <process.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "update/release_manifest.h"

namespace kelta::test {

#ifdef _WIN32
using SocketHandle = SOCKET;
constexpr SocketHandle kNoSocket = INVALID_SOCKET;
inline void closeSocket(SocketHandle s) { ::closesocket(s); }
inline int pollSockets(pollfd* p, unsigned long n, int ms) { return ::WSAPoll(p, n, ms); }
constexpr int kSendFlags = 0;
// Winsock is started once per process and stays up.
inline const bool kWinsockStarted = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();
#else
using SocketHandle = int;
constexpr SocketHandle kNoSocket = -1;
inline void closeSocket(SocketHandle s) { ::close(s); }
inline int pollSockets(pollfd* p, nfds_t n, int ms) { return ::poll(p, n, ms); }
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

// The bytes of an HTTP answer: status line, the header lines as given, a blank line, the body.
inline std::string httpAnswer(int code, const std::string& reason, const std::vector<std::string>& headers,
                              const std::string& body = {}) {
    std::string out = "HTTP/1.0 " + std::to_string(code) + " " + reason + "\r\n";
    for (const std::string& h : headers) out += h + "\r\n";
    return out + "\r\n" + body;
}

// Answers requests on one connection after the other. A request whose method and path have no
// scripted answer gets a 404. The server stops (and closes every socket) when it goes.
class LoopbackHttpServer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::string head;  // request line and header lines as received
    };

    LoopbackHttpServer() {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_listen == kNoSocket) throw std::runtime_error("socket failed");
        int yes = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 8) != 0)
            throw std::runtime_error("bind/listen on 127.0.0.1 failed");
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    ~LoopbackHttpServer() { stop(); }
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_listen != kNoSocket) closeSocket(m_listen);
        m_listen = kNoSocket;
    }

    int port() const { return m_port; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    // Scripts the answer to `method` `path`. With `hangUp` the connection is closed right after it.
    void on(const std::string& method, const std::string& path, std::string answer, bool hangUp = false) {
        std::lock_guard lock(m_mutex);
        m_answers[method + " " + path] = {std::move(answer), hangUp, {}};
    }

    // Sends what `write` sends: it gets a function that sends bytes (false once the client is gone or
    // the server stops) and may take its time. The connection is closed afterwards.
    using Writer = std::function<void(const std::function<bool(const std::string&)>& send)>;
    void onWrite(const std::string& method, const std::string& path, Writer write) {
        std::lock_guard lock(m_mutex);
        m_answers[method + " " + path] = {{}, true, std::move(write)};
    }

    // An answer whose head comes at once and whose body comes `piece` by `piece` every `pause`, for
    // as long as the client reads (or `pieces` times when not 0).
    static Writer drip(std::string head, std::string piece, std::chrono::milliseconds pause, std::size_t pieces = 0) {
        return [=](const std::function<bool(const std::string&)>& send) {
            if (!send(head)) return;
            for (std::size_t i = 0; pieces == 0 || i < pieces; ++i) {
                std::this_thread::sleep_for(pause);
                if (!send(piece)) return;
            }
        };
    }

    std::vector<Request> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    struct Scripted {
        std::string bytes;
        bool hangUp = false;
        Writer write;
    };

    // Waits for `fd` to become readable, checking now and then whether the server is to stop.
    bool waitReadable(SocketHandle fd) {
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            const int r = pollSockets(&p, 1, 50);
            if (r > 0) return true;
            if (r < 0) return false;
        }
        return false;
    }

    void serve() {
        while (waitReadable(m_listen)) {
            const SocketHandle conn = ::accept(m_listen, nullptr, nullptr);
            if (conn == kNoSocket) continue;
            handle(conn);
            closeSocket(conn);
        }
    }

    void handle(SocketHandle conn) {
        std::string buffer;
        while (true) {
            size_t end;
            while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
                if (!waitReadable(conn)) return;
                char chunk[4096];
                const auto n = ::recv(conn, chunk, sizeof chunk, 0);
                if (n <= 0) return;
                buffer.append(chunk, static_cast<size_t>(n));
            }
            Request request;
            request.head = buffer.substr(0, end);
            buffer.erase(0, end + 4);
            const size_t sp1 = request.head.find(' ');
            const size_t sp2 = request.head.find(' ', sp1 + 1);
            request.method = request.head.substr(0, sp1);
            request.path = request.head.substr(sp1 + 1, sp2 - sp1 - 1);
            Scripted answer{httpAnswer(404, "Not Found", {"Content-Length: 0"}), false, {}};
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
                if (auto it = m_answers.find(request.method + " " + request.path); it != m_answers.end())
                    answer = it->second;
            }
            auto send = [&](const std::string& bytes) {
                size_t sent = 0;
                while (sent < bytes.size() && !m_stop) {
                    pollfd p{conn, POLLOUT, 0};
                    if (pollSockets(&p, 1, 50) <= 0) continue;
                    const auto n = ::send(conn, bytes.data() + sent, static_cast<int>(bytes.size() - sent), kSendFlags);
                    if (n <= 0) return false;
                    sent += static_cast<size_t>(n);
                }
                return sent == bytes.size();
            };
            if (answer.write) {
                answer.write(send);
                return;
            }
            if (!send(answer.bytes)) return;
            if (answer.hangUp) return;
        }
    }

    SocketHandle m_listen = kNoSocket;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::map<std::string, Scripted> m_answers;
    std::vector<Request> m_requests;
};

// A publisher's key pair made for one test.
class SigningKey {
public:
    SigningKey() {
        if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
        m_public.resize(crypto_sign_PUBLICKEYBYTES);
        m_secret.resize(crypto_sign_SECRETKEYBYTES);
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(m_public.data()),
                            reinterpret_cast<unsigned char*>(m_secret.data()));
    }

    const std::string& publicKey() const { return m_public; }

    // The 64-byte detached signature of `content`.
    std::string sign(const std::string& content) const {
        std::string sig(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                             reinterpret_cast<const unsigned char*>(m_secret.data()));
        return sig;
    }

    // A release's signature file: its manifest and the manifest's signature.
    std::string signatureFile(const std::string& release, const std::string& version,
                              const std::string& platform = platform::releasePlatform(),
                              const std::string& product = update::kReleaseProduct) const {
        return signManifest(manifest(release, version, platform, product));
    }

    static std::string manifest(const std::string& release, const std::string& version,
                                const std::string& platform = platform::releasePlatform(),
                                const std::string& product = update::kReleaseProduct) {
        update::Sha256 hash;
        hash.update(release);
        return "product=" + product + "\nplatform=" + platform + "\nversion=" + version +
               "\nsize=" + std::to_string(release.size()) + "\nsha256=" + update::hexText(hash.finish()) + "\n";
    }

    std::string signManifest(const std::string& manifest) const {
        return manifest + "signature=" + base64(sign(manifest)) + "\n";
    }

    static std::string base64(const std::string& bytes) {
        std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                          sodium_base64_VARIANT_ORIGINAL);
        out.resize(out.find('\0'));
        return out;
    }

private:
    std::string m_public;
    std::string m_secret;
};

}  // namespace kelta::test
