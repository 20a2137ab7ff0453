// A small blocking HTTP client over libcurl: one request at a time, the answer body kept in memory or
// handed to a sink, each request bounded in size and time, and a status callback for each new
// connection and each read from it.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelta::update {

enum class SocketReason {
    Connect,    // a new connection to the server has been made; value empty
    ReadCount,  // bytes were read from the connection; value: their number in decimal
};

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends `method` ("HEAD", "GET") for `url` and waits for the whole answer. True when a complete
    // answer arrived, whatever its status; false when the exchange failed (no connection, broken or
    // timed-out transfer, a body or header block over its limit, a sink that refused; lastError()
    // says why, limitExceeded() tells the limits apart). Redirects are not followed.
    // Before the call `Headers` holds extra request header lines to send; afterwards the answer's.
    // An exception raised by OnStatus or BodySink ends the transfer and leaves this call unchanged.
    bool HTTPMethod(const std::string& method, const std::string& url);

    std::string UserAgent;
    std::function<void(SocketReason, const std::string&)> OnStatus;

    // Where the body goes. Unset: into Document. Set: each piece of the body in turn, nothing into
    // Document; returning false ends the transfer.
    std::function<bool(std::string_view)> BodySink;

    // Bounds of each request: the body's size in bytes (a Content-Length above it ends the transfer
    // before the body, a body growing past it as soon as it does), and the time from the start of the
    // request to the end of the answer.
    std::uint64_t MaxBodySize = kDefaultMaxBodySize;
    std::chrono::milliseconds Deadline = kDefaultDeadline;

    int ResultCode = 0;          // status code of the last answer
    std::string ResultString;    // its reason phrase
    std::vector<std::string> Headers;
    std::string Document;        // the last answer's body

    const std::string& lastError() const { return m_lastError; }
    // Whether the last request ended because its body or its header block was too large.
    bool limitExceeded() const { return m_limitExceeded; }

    // Fixed settings: HTTP/1.0 with keep-alive, no proxy (the environment's proxy settings are not
    // used), no redirects, only http and https, 30 s to connect, a transfer that receives nothing
    // for 90 s fails, and an answer's header lines take at most 64 KB together.
    static constexpr long kConnectTimeoutSeconds = 30;
    static constexpr long kReadTimeoutSeconds = 90;
    static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
    static constexpr std::uint64_t kDefaultMaxBodySize = 1024 * 1024;
    static constexpr std::chrono::milliseconds kDefaultDeadline{30000};

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_lastError;
    bool m_limitExceeded = false;
    std::size_t m_headerBytes = 0;
    std::uint64_t m_bodyBytes = 0;
    std::exception_ptr m_callbackError;

    friend struct HttpCallbacks;
};

}  // namespace kelta::update
