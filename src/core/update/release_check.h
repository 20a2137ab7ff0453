// The release check of the release window: ask the release server for the size of the published
// program file, and when it differs from the running program fetch the release's signed manifest,
// download the release it describes into a private file, check it against the manifest and put it at
// the update file's name, all under the update lock; report each step as a log line. The window shows
// the lines and the progress; everything else is here, so that the check runs the same with or
// without a window.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "update/http_client.h"
#include "update/release_manifest.h"

namespace kelta::update {

// The fixed path of the release file on the release server.
inline constexpr const char* kReleasePath = "/download/kelta_export_lumo_kelta/Kelta_Export_LUMO_KELTA.exe";

// The user agent of both requests.
inline constexpr const char* kUserAgent = "Mozilla/5.0 (Windows NT 5.1; rv:31.0) Gecko/20100101 Firefox/31.0";

// The signed manifest of a release is published at the release URL with this suffix.
inline constexpr const char* kSignatureSuffix = ".sig";

// The line logged for every release that is refused; the reason follows it after ": ".
inline constexpr const char* kRefusedLine = " => Release tidak valid, tanda tangan tidak cocok";

// This program's version, a build setting (KELTA_PROGRAM_VERSION): only a higher one is installed.
std::string configuredVersion();

// "http://" + host + kReleasePath.
std::string releaseUrlFor(const std::string& host);

// The release server's host name this program was built with.
std::string configuredReleaseHost();

// The release URL of this build: key "url" of section "release" in the settings file when it is set,
// else releaseUrlFor(the configured release host).
std::string configuredReleaseUrl(const std::string& settingsFile);

// The publisher's public key compiled into the program (32 raw bytes), empty when none was configured
// or it does not decode to a key.
std::string configuredPublicKey();

// Size of a file in bytes, -1 when it can't be read.
std::int64_t GetSizeOfFile(const std::string& path);

// A byte count as text: "1.5 KB", "5.72 MB", "1024 bytes", " bytes" for 0 (at most two decimals,
// trailing zeros dropped, "." as decimal separator). A 64-bit size is passed as its low 32 bits.
std::string FormatByteSize(std::int32_t count);

// The size an answer's header lines give: the first line that contains "CONTENT-LENGTH:" in any
// letter case (so X-Archive-Content-Length counts when it comes first), its text after the first
// colon with leading blanks skipped, read wholly as a signed 32-bit decimal (0 when it does not read).
// Nothing when no line matches.
std::optional<std::int32_t> contentLengthOf(const std::vector<std::string>& headerLines);

// Progress in percent of `received` out of `total`, rounded to the nearest whole number with halves
// going to the even neighbour, kept within 0 to 100.
int progressPercent(std::int64_t received, std::int64_t total);

// The update file of a program file: same folder, the file name with its extension replaced by ".new"
// (".new" appended when the name has none).
std::string updateFilePathFor(const std::string& programPath);

// One release window's check state and its steps.
class ReleaseCheck {
public:
    struct Events {
        std::function<void(const std::string&)> addLog;   // a time-stamped log line
        std::function<void(const std::string&)> addLine;  // a log line without time stamp
        std::function<void(int)> setProgress;             // progress bar position, 0 to 100
        std::function<void(bool)> setCheckEnabled;        // the window's "Cek Release" button
    };

    enum class Outcome {
        UpdateReady,       // a verified update file lies at FNewFileName: replace the program
        NothingToInstall,  // "Auto Exit" was logged: close the window
        UpdateFileStuck,   // an old update file could not be deleted: the window stays open
        UpdateMissing,     // the download was reported good but its file is gone: the window stays open
    };

    // Bounds of one check. The defaults are the program's; tests make them small.
    struct Limits {
        std::uint64_t maxReleaseSize = 256ull * 1024 * 1024;
        std::uint64_t maxSignatureSize = 1024;
        std::chrono::milliseconds headDeadline{30000};
        std::chrono::milliseconds signatureDeadline{30000};
        std::chrono::milliseconds bodyDeadline{600000};
        // An update lock older than this was left by a program that ended during a check or by a
        // script that never ran: a check longer than the deadlines above can't hold it.
        std::int64_t lockStaleSeconds = 15 * 60;
    };

    // `programPath` is the running program file; `publicKey` the publisher's key (raw bytes).
    ReleaseCheck(std::string programPath, std::string publicKey, Events events);
    ~ReleaseCheck();

    const std::string& programPath() const { return m_programPath; }

    // One check of `url` under the update lock: deletes a left-over update file, fetches the signed
    // manifest, downloads and verifies. When another program holds the lock, logs so and does nothing
    // else. The lock stays held after UpdateReady (startReplacement hands it to the script) and is
    // released after every other outcome. Raises kelta::Error "File exe lama gagal getsize => <path>"
    // when the running program's size can't be read.
    Outcome check(const std::string& url);

    // True when a release newer than this program, for its platform, has been downloaded, matched
    // against its signed manifest and put at FNewFileName.
    bool DownloadRelease(const std::string& url);

    // After UpdateReady: writes the filled replacement script beside the program, starts it and leaves
    // the update lock to it (the script removes it). Raises kelta::Error when the script can't be
    // written or started; the lock is released then.
    std::string startReplacement(const std::string& filledScript);

    // The HTTP client's status callback.
    void SockStatus(SocketReason reason, const std::string& value);

    bool FClosing = false;
    std::int64_t FReceived = 0;
    std::int64_t FNewSize = 0;
    std::int64_t FOldSize = 0;
    std::string FNewFileName;  // set by the window when it is shown (updateFilePathFor)

    Limits limits;
    std::string ownVersion = configuredVersion();              // this program's version
    std::string ownPlatform = platform::releasePlatform();  // the platform releases must be built for

private:
    std::optional<std::string> takeLock();
    std::optional<ReleaseManifest> fetchManifest(HttpClient& http, const std::string& url);
    bool refuse(const std::string& reason);
    void log(const std::string& message);
    void line(const std::string& text);
    void enableCheck(bool enabled);

    std::string m_programPath;
    std::string m_publicKey;
    Events m_events;
    std::unique_ptr<platform::NewFile> m_lock;
};

}  // namespace kelta::update
