/*
 * A blocking HTTP client over one libcurl easy handle that is kept for the client's whole life.
 * HTTPMethod sends the headers the caller put in Headers and then clears the answer fields. It
 * sets up the handle and runs the transfer. While the transfer runs, the HttpCallbacks functions
 * fill Headers, ResultString and Document, or pass the body to BodySink. They also count bytes
 * against the limits and report progress through OnStatus. After the transfer a stored callback
 * exception is raised again. Otherwise the call returns true with ResultCode set, or false with
 * the text in m_lastError.
 */
#include "update/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <mutex>

namespace kelta::update {

// Holds the easy handle, which is null when curl_easy_init failed. The destructor cleans it up.
struct HttpClient::Impl {
    CURL* curl = nullptr;
};

// The C callbacks of libcurl. No exception may leave them: one that a callback of ours raises is kept
// and the transfer ended, and HTTPMethod raises it again once libcurl has returned.
struct HttpCallbacks {
    static void report(HttpClient& client, SocketReason reason, const std::string& value) {
        if (client.OnStatus) client.OnStatus(reason, value);
    }

    // Once an exception is kept, every later callback returns the abort value at once and runs no
    // more code. Returning 0 from a data callback, or CURL_SOCKOPT_ERROR, makes libcurl end the
    // transfer.
    template <typename Body, typename Result>
    static Result guarded(HttpClient& client, Result abort, Body body) noexcept {
        if (client.m_callbackError) return abort;
        try {
            return body();
        } catch (...) {
            client.m_callbackError = std::current_exception();
            return abort;
        }
    }

    // A new socket: the connection to the server is about to be made on it. A reused connection
    // makes none, so the count of bytes read goes on.
    static int socketCreated(void* clientp, curl_socket_t, curlsocktype purpose) {
        auto& client = *static_cast<HttpClient*>(clientp);
        return guarded(client, static_cast<int>(CURL_SOCKOPT_ERROR), [&] {
            // Only sockets for the main connection are reported; other socket kinds pass silently.
            if (purpose == CURLSOCKTYPE_IPCXN) report(client, SocketReason::Connect, {});
            return static_cast<int>(CURL_SOCKOPT_OK);
        });
    }

    // One header line at a time, the status line first; a new status line starts a new answer
    // (an interim 1xx answer is followed by the real one).
    static size_t headerLine(char* data, size_t size, size_t count, void* userdata) {
        auto& client = *static_cast<HttpClient*>(userdata);
        const size_t bytes = size * count;
        return guarded(client, size_t{0}, [&]() -> size_t {
            // The count covers every header line of the current answer, the status line included.
            client.m_headerBytes += bytes;
            if (client.m_headerBytes > HttpClient::kMaxHeaderBytes) {
                client.m_limitExceeded = true;
                return 0;
            }
            report(client, SocketReason::ReadCount, std::to_string(bytes));
            std::string text(data, bytes);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            if (text.rfind("HTTP/", 0) == 0) {
                client.Headers.clear();
                client.ResultString.clear();
                // Restarting the count at the status line means an interim answer's headers do not
                // count against the final answer's limit.
                client.m_headerBytes = bytes;
                // "HTTP/1.1 302 Found": the reason phrase is the text after the code.
                const size_t codeStart = text.find(' ');
                if (codeStart != std::string::npos) {
                    const size_t reasonStart = text.find(' ', codeStart + 1);
                    if (reasonStart != std::string::npos) client.ResultString = text.substr(reasonStart + 1);
                }
            } else if (!text.empty()) {
                client.Headers.push_back(std::move(text));
            }
            return bytes;
        });
    }

    static size_t bodyData(char* data, size_t size, size_t count, void* userdata) {
        auto& client = *static_cast<HttpClient*>(userdata);
        const size_t bytes = size * count;
        return guarded(client, size_t{0}, [&]() -> size_t {
            report(client, SocketReason::ReadCount, std::to_string(bytes));
            // Written as a subtraction so no sum can overflow. m_bodyBytes never exceeds
            // MaxBodySize, so it cannot wrap either. With a limit of 100, 90 bytes held and a
            // 20-byte chunk, 20 > 10 and the limit is hit.
            if (bytes > client.MaxBodySize - client.m_bodyBytes) {
                client.m_limitExceeded = true;
                return 0;
            }
            client.m_bodyBytes += bytes;
            // A sink that returns false ends the transfer. With a sink set, Document stays empty.
            if (client.BodySink) return client.BodySink(std::string_view(data, bytes)) ? bytes : 0;
            client.Document.append(data, bytes);
            return bytes;
        });
    }
};

namespace {

void initialiseCurlOnce() {
    static std::once_flag once;
    // curl_global_init must run once per process before any handle is made, whichever thread asks
    // first.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpClient::HttpClient() : m_impl(std::make_unique<Impl>()) {
    initialiseCurlOnce();
    m_impl->curl = curl_easy_init();
}

HttpClient::~HttpClient() {
    if (m_impl->curl) curl_easy_cleanup(m_impl->curl);
}

bool HttpClient::HTTPMethod(const std::string& method, const std::string& url) {
    CURL* curl = m_impl->curl;
    m_lastError.clear();
    if (!curl) {
        m_lastError = "curl_easy_init failed";
        return false;
    }

    curl_slist* requestHeaders = nullptr;
    // Headers is read as the request headers and then cleared below to collect the answer's
    // headers, so the caller fills it before each call.
    for (const std::string& header : Headers) requestHeaders = curl_slist_append(requestHeaders, header.c_str());
    // HTTP/1.0 closes after each answer unless asked to keep the connection.
    requestHeaders = curl_slist_append(requestHeaders, "Connection: keep-alive");

    Headers.clear();
    Document.clear();
    ResultCode = 0;
    ResultString.clear();
    m_limitExceeded = false;
    m_headerBytes = 0;
    m_bodyBytes = 0;
    m_callbackError = nullptr;

    // The buffer lives on this stack frame, so it is detached from the handle below, after the
    // transfer, before it goes out of scope.
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    // An empty proxy string turns proxies off, including those named in the environment.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    // Redirects are not followed: a 3xx answer comes back with its code and its Location line in
    // Headers.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    // A transfer slower than 1 byte a second for kReadTimeoutSeconds is ended.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kReadTimeoutSeconds);
    // libcurl reads 0 as no limit, so a Deadline of zero or less becomes 1 ms, which ends the
    // transfer almost at once.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(Deadline.count() > 0 ? Deadline.count() : 1));
    // A HEAD answer's Content-Length is the size of a body it does not carry: no limit applies.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     method == "HEAD" ? curl_off_t{0}
                                      : static_cast<curl_off_t>(std::min<std::uint64_t>(MaxBodySize, INT64_MAX)));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, UserAgent.empty() ? nullptr : UserAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, requestHeaders);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, &HttpCallbacks::socketCreated);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HttpCallbacks::headerLine);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpCallbacks::bodyData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    // The custom verb is set to null for HEAD and GET so a verb left on the reused handle by an
    // earlier call is dropped.
    if (method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
    } else if (method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
    } else {
        // HTTPGET also clears the no-body mode an earlier HEAD left, and the custom verb then
        // replaces the request line's GET.
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    const CURLcode result = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(requestHeaders);

    // A kept exception takes precedence over libcurl's result, which would only report the abort
    // it caused.
    if (m_callbackError) {
        std::exception_ptr error = std::exchange(m_callbackError, nullptr);
        std::rethrow_exception(error);
    }
    // The size check on Content-Length reports this code before any body arrives. The body
    // callback sets the flag itself and ends in a write error, and both give the same message.
    if (result == CURLE_FILESIZE_EXCEEDED) m_limitExceeded = true;
    if (result != CURLE_OK) {
        m_lastError = m_limitExceeded ? std::string("answer larger than allowed")
                                      : std::string(errorText[0] ? errorText : curl_easy_strerror(result));
        return false;
    }
    long code = 0;
    // A 404 or 500 answer still returns true; only the code tells it apart.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    ResultCode = static_cast<int>(code);
    return true;
}

}  // namespace kelta::update
