// A small blocking HTTP client over libcurl: one request at a time, the whole answer body kept in
// memory, and a status callback for each new connection and each read from it.
#pragma once

#include <functional>
#include <memory>
#include <string>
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
    // timed-out transfer; lastError() says why). Redirects are not followed.
    // Before the call `Headers` holds extra request header lines to send; afterwards the answer's.
    bool HTTPMethod(const std::string& method, const std::string& url);

    std::string UserAgent;
    std::function<void(SocketReason, const std::string&)> OnStatus;

    int ResultCode = 0;          // status code of the last answer
    std::string ResultString;    // its reason phrase
    std::vector<std::string> Headers;
    std::string Document;        // the last answer's body

    const std::string& lastError() const { return m_lastError; }

    // Fixed settings: HTTP/1.0 with keep-alive, no proxy (the environment's proxy settings are not
    // used), no redirects, only http and https, 30 s to connect, and a transfer that receives nothing
    // for 90 s fails.
    static constexpr long kConnectTimeoutSeconds = 30;
    static constexpr long kReadTimeoutSeconds = 90;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_lastError;

    friend struct HttpCallbacks;
};

}  // namespace kelta::update
