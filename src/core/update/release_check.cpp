/*
 * Runs one release check from start to end. check() takes the update lock file and clears any
 * left-over update file. DownloadRelease then sends a HEAD to the release URL and compares its
 * Content-Length with the running program's size. It fetches and verifies the signed manifest,
 * then streams the release through a SHA-256 hash into a private file; that file is moved to
 * FNewFileName only when its size and hash match. Each step reports through the optional Events
 * callbacks, and SockStatus turns the HTTP client's connect and read notices into a percentage of
 * FNewSize. The lock in m_lock is released on every outcome but UpdateReady, and startReplacement
 * later hands it to the replacement script.
 */
#include "update/release_check.h"

#include <sodium.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>

#include "error.h"
#include "platform/platform.h"
#include "release_config.h"
#include "update/self_replace.h"

namespace kelta::update {

namespace {

// A dangling symlink counts as present too, since exists() follows links and reports false when
// the target is gone. Errors from either query count as absent.
bool fileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(path), ec) || std::filesystem::is_symlink(path, ec);
}

// Errors are swallowed into ec. Callers call fileExists afterwards to learn whether the removal
// worked.
void deleteFile(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(path), ec);
}

// The folder part of a path, with its trailing delimiter; empty when the path has none.
std::string folderOf(const std::string& path) {
    // The file name's length is cut from the end: when fileNameOf gives "kelta.exe" for
    // "dir/kelta.exe", the result is "dir/".
    const std::string name = platform::fileNameOf(path);
    return path.substr(0, path.size() - name.size());
}

// Reads a signed 32-bit decimal number that makes up the whole text.
std::optional<std::int32_t> readInt32(std::string_view text) {
    // from_chars accepts a '-' but not a '+', so one leading '+' is dropped first: "+42" reads as
    // 42.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Empty text, a value past the int32 range such as "3000000000", and trailing characters as in
    // "12 " or "12abc" all give nothing.
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// Decodes standard padded base64 into at most maxBytes bytes, skipping spaces, tabs and line ends.
// Any decoding error, including output longer than maxBytes, gives an empty string.
std::string decodeBase64(std::string_view text, std::size_t maxBytes) {
    std::string out(maxBytes, '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          " \t\r\n", &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return {};
    out.resize(length);
    return out;
}

}  // namespace

std::string releaseUrlFor(const std::string& host) { return "http://" + host + kReleasePath; }

std::string configuredReleaseHost() { return build::kReleaseHost; }

std::string configuredVersion() { return build::kProgramVersion; }

// A settings value that is empty counts as unset and falls back to the built-in host.
std::string configuredReleaseUrl(const std::string& settingsFile) {
    if (!settingsFile.empty()) {
        std::string url = platform::profileReadString(settingsFile, "release", "url");
        if (!url.empty()) return url;
    }
    return releaseUrlFor(build::kReleaseHost);
}

std::string configuredPublicKey() {
    // sodium_init returns 0, or 1 when already started, on success and -1 on failure, so only a
    // negative result stops here.
    if (sodium_init() < 0) return {};
    const std::string_view text = build::kReleasePublicKey;
    // The 64-byte buffer leaves room past the key size, so a decoded value of the wrong length
    // reaches the size check below and gives an empty result.
    std::string key = decodeBase64(text, 64);
    if (key.size() != crypto_sign_PUBLICKEYBYTES) return {};
    return key;
}

// An unreadable size becomes -1, which DownloadRelease treats as fatal, just as it treats 0.
std::int64_t GetSizeOfFile(const std::string& path) {
    const auto size = platform::fileSize(path);
    if (!size) return -1;
    return static_cast<std::int64_t>(*size);
}

std::string FormatByteSize(std::int32_t count) {
    double value = count;
    const char* unit = " bytes";
    if (count > 1073741824) {
        value = count / 1073741824.0;
        unit = " GB";
    } else if (count > 1048576) {
        value = count / 1048576.0;
        unit = " MB";
    } else if (count > 1024) {
        value = count / 1024.0;
        unit = " KB";
    }
    // "#.##": at most two decimals, no trailing zeros, no digit where the integer part is 0.
    const long long hundredths = std::llround(std::fabs(value) * 100.0);
    // For example, 1536 gives 1.5, then 150 hundredths, then whole 1 and fraction 50, printed
    // "1.5" once the trailing 0 goes. A count of 0 gives no digits at all, so the text is just "
    // bytes".
    const long long whole = hundredths / 100;
    long long fraction = hundredths % 100;
    std::string text;
    // The sign comes from value but the digits from its absolute value, so a negative that rounds
    // to 0 gets no '-'.
    if (hundredths != 0 && value < 0) text += '-';
    if (whole != 0) text += std::to_string(whole);
    if (fraction != 0) {
        // Two digits are built so that 5 hundredths prints as ".05", not ".5".
        std::string digits = {static_cast<char>('0' + fraction / 10), static_cast<char>('0' + fraction % 10)};
        if (digits.back() == '0') digits.pop_back();
        text += "." + digits;
    }
    return text + unit;
}

std::optional<std::int32_t> contentLengthOf(const std::vector<std::string>& headerLines) {
    static constexpr std::string_view kName = "CONTENT-LENGTH:";
    for (const std::string& line : headerLines) {
        std::string upper = line;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The match uses the upper-cased copy, but the value is cut from the original line at its
        // first colon.
        if (upper.find(kName) == std::string::npos) continue;
        std::string_view rest = std::string_view(line).substr(line.find(':') + 1);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        // A matching header whose value doesn't read gives 0, not nothing. DownloadRelease then
        // skips the same-size test, and SockStatus shows no progress, because both act only on
        // FNewSize above 0.
        return readInt32(rest).value_or(0);
    }
    return std::nullopt;
}

int progressPercent(std::int64_t received, std::int64_t total) {
    // A total of 0 returns before the division.
    if (total == 0) return 0;
    // nearbyint in the default rounding mode takes halves to the even neighbour.
    const double percent = std::nearbyint(static_cast<double>(received) / static_cast<double>(total) * 100.0);
    // The negated test also catches NaN and negative results. For example, 1 of 3 gives 33.33,
    // which becomes 33, and 1 of 8 gives 12.5, which becomes 12.
    if (!(percent > 0)) return 0;
    if (percent > 100) return 100;
    return static_cast<int>(percent);
}

// Only the last extension goes: "dir/a.b.exe" gives "dir/a.b.new". A bare name has no folder, so
// "." gets the delimiter instead.
std::string updateFilePathFor(const std::string& programPath) {
    const std::string folder = folderOf(programPath);
    std::string name = platform::fileNameOf(programPath);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return platform::includeTrailingDelimiter(folder.empty() ? std::string(".") : folder) + name + ".new";
}

// ---- ReleaseCheck ----------------------------------------------------------------------------------

ReleaseCheck::ReleaseCheck(std::string programPath, std::string publicKey, Events events)
    : FNewFileName(updateFilePathFor(programPath)),
      m_programPath(std::move(programPath)),
      m_publicKey(std::move(publicKey)),
      m_events(std::move(events)) {}

// Each Events callback is optional; when one is unset, that report is skipped.
void ReleaseCheck::log(const std::string& message) {
    if (m_events.addLog) m_events.addLog(message);
}

void ReleaseCheck::line(const std::string& text) {
    if (m_events.addLine) m_events.addLine(text);
}

void ReleaseCheck::enableCheck(bool enabled) {
    if (m_events.setCheckEnabled) m_events.setCheckEnabled(enabled);
}

ReleaseCheck::~ReleaseCheck() = default;

// Makes up to three attempts to create the lock file at lockPathFor(m_programPath). Returns
// nothing once the lock is held, otherwise the line to log.
std::optional<std::string> ReleaseCheck::takeLock() {
    const std::string path = lockPathFor(m_programPath);
    std::string reason;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if ((m_lock = platform::NewFile::create(path, &reason))) {
            // Who holds it, for a person who finds it.
            m_lock->write("release check of " + m_programPath + "\n");
            m_lock->finish();
            return std::nullopt;
        }
        const std::optional<std::int64_t> age = platform::secondsSinceModified(path);
        if (!age) continue;  // not there: the creation failed for another reason, or it just went
        // A lock whose age lies within lockStaleSeconds on either side of now counts as live, so a
        // file time slightly ahead of the clock also blocks. Anything further off is removed and
        // creation is tried again.
        if (*age < limits.lockStaleSeconds && *age > -limits.lockStaleSeconds)
            return " => Update sedang diproses oleh program lain (" + path + ")";
        // The removal's result isn't checked; the next create shows whether it worked. After three
        // failures, the last create error is reported.
        platform::removeEntry(path);
    }
    return " => ERROR, Cannot create file \"" + path + "\". " + reason;
}

ReleaseCheck::Outcome ReleaseCheck::check(const std::string& url) {
    // Drops any lock kept from an earlier check before trying again.
    m_lock.reset();
    if (const auto busy = takeLock()) {
        log(*busy);
        line("Auto Exit");
        return Outcome::NothingToInstall;
    }
    // Whatever ends the check but a ready update gives the lock back.
    struct ReleaseLock {
        ReleaseCheck& self;
        bool keep = false;
        ~ReleaseLock() {
            if (!keep) self.m_lock.reset();
        }
    } release{*this};

    // The second test below catches a removal that failed without an error.
    if (fileExists(FNewFileName)) deleteFile(FNewFileName);
    if (fileExists(FNewFileName)) {
        log("gagal, file update sudah ada gagal dihapus, hapus manual " + FNewFileName);
        return Outcome::UpdateFileStuck;
    }
    // A reason from scriptRefusal stops the check before any network use.
    if (const auto refusal = scriptRefusal(m_programPath, FNewFileName)) {
        log(" => Update tidak dapat dipasang: " + *refusal);
        line("Auto Exit");
        return Outcome::NothingToInstall;
    }
    if (!DownloadRelease(url)) {
        line("Auto Exit");
        return Outcome::NothingToInstall;
    }
    line("Cek Release Done....");
    // Without the file there is nothing to hand over; the window then stays as it is.
    if (!fileExists(FNewFileName)) return Outcome::UpdateMissing;
    // Only here is the guard told to keep the lock, for startReplacement to hand over.
    release.keep = true;
    return Outcome::UpdateReady;
}

// Always returns false, so callers in a bool function can write return refuse(...).
bool ReleaseCheck::refuse(const std::string& reason) {
    log(std::string(kRefusedLine) + ": " + reason);
    return false;
}

// Fetches url + kSignatureSuffix on the caller's client with the signature bounds. The manifest is
// accepted only if it verifies and names this product, this platform, a newer version, a size
// within maxReleaseSize and a file other than the running program.
std::optional<ReleaseManifest> ReleaseCheck::fetchManifest(HttpClient& http, const std::string& url) {
    http.Headers.clear();
    auto onStatus = std::exchange(http.OnStatus, nullptr);  // the bar shows the release, not its manifest
    // These bounds aren't put back; DownloadRelease sets MaxBodySize and Deadline again before the
    // release GET.
    http.MaxBodySize = limits.maxSignatureSize;
    http.Deadline = limits.signatureDeadline;
    const bool fetched = http.HTTPMethod("GET", url + kSignatureSuffix);
    // The callback is put back before any return, so the release GET reports progress again.
    http.OnStatus = std::move(onStatus);
    if (!fetched) {
        refuse(http.limitExceeded() ? "signature file larger than " + std::to_string(limits.maxSignatureSize) + " bytes"
                                    : "signature file not received (" + http.lastError() + ")");
        return std::nullopt;
    }
    if (http.ResultCode != 200) {
        refuse("signature file not available (" + std::to_string(http.ResultCode) + " - " + http.ResultString + ")");
        return std::nullopt;
    }
    std::string error;
    std::optional<ReleaseManifest> manifest = readSignatureFile(http.Document, m_publicKey, &error);
    if (!manifest) {
        refuse(error);
        return std::nullopt;
    }
    if (manifest->product != kReleaseProduct) {
        refuse("release of another product (" + manifest->product + ")");
        return std::nullopt;
    }
    if (manifest->platform != ownPlatform) {
        refuse("release for " + manifest->platform + ", this program runs on " + ownPlatform);
        return std::nullopt;
    }
    if (!isNewerVersion(manifest->version, ownVersion)) {
        refuse("version " + manifest->version + " is not newer than " + ownVersion);
        return std::nullopt;
    }
    if (manifest->size > limits.maxReleaseSize) {
        refuse("release of " + std::to_string(manifest->size) + " bytes, more than the " +
               std::to_string(limits.maxReleaseSize) + " allowed");
        return std::nullopt;
    }
    // The program file is hashed only when the sizes already match. A failed read yields nothing,
    // which never equals the manifest hash, so the release then passes this test.
    if (manifest->size == static_cast<std::uint64_t>(FOldSize) && sha256OfFile(m_programPath) == manifest->sha256) {
        refuse("release is the running program itself");
        return std::nullopt;
    }
    return manifest;
}

bool ReleaseCheck::DownloadRelease(const std::string& url) {
    // The check button stays disabled for the whole download; the guard below re-enables it on
    // every return or exception.
    enableCheck(false);
    struct Reenable {
        ReleaseCheck& self;
        ~Reenable() { self.enableCheck(true); }
    } reenable{*this};

    // This runs before the try, so its Error reaches check(), unlike later errors, which are
    // logged here and return false.
    FOldSize = GetSizeOfFile(m_programPath);
    if (FOldSize <= 0) throw Error("File exe lama gagal getsize => " + m_programPath);
    if (m_events.setProgress) m_events.setProgress(0);

    try {
        HttpClient http;
        // Progress covers each connection of this client except the manifest fetch. SockStatus
        // ignores notices while FNewSize is 0.
        http.OnStatus = [this](SocketReason reason, const std::string& value) { SockStatus(reason, value); };
        http.UserAgent = kUserAgent;
        log(" => Versi program : " + ownVersion + " (" + ownPlatform + ")");
        log(" => HEAD " + url);
        // HEAD keeps the default MaxBodySize, as its answer carries no body.
        http.Deadline = limits.headDeadline;
        if (!http.HTTPMethod("HEAD", url)) {
            log(" => HTTPMethod HEAD failed");
            return false;
        }
        if (http.ResultCode != 200) {
            log(" => " + std::to_string(http.ResultCode) + " - " + http.ResultString);
            return false;
        }
        if (const auto size = contentLengthOf(http.Headers)) {
            FNewSize = *size;
            log(" => New Size  : " + std::to_string(FNewSize) + " bytes, " +
                FormatByteSize(static_cast<std::int32_t>(FNewSize)));
            log(" => Old Size  : " + std::to_string(FOldSize) + " bytes, " +
                FormatByteSize(static_cast<std::int32_t>(static_cast<std::uint32_t>(FOldSize & 0xFFFFFFFF))));
        }
        // Equal sizes are taken as a release already downloaded, and end the check before the
        // manifest is fetched. An unknown size of 0 skips this test.
        if (FNewSize > 0 && FNewSize == FOldSize) {
            log(" => Ukuran file sama, sudah pernah didownload");
            return false;
        }
        if (FNewSize > 0) log(" => New release update found....... downloading....");

        // What may be installed is decided by the signed manifest, before the release is fetched.
        const std::optional<ReleaseManifest> manifest = fetchManifest(http, url);
        if (!manifest) return false;

        log(" => GET " + url);
        // HTTPMethod leaves the HEAD answer's header lines here, and those would otherwise be sent
        // as request lines.
        http.Headers.clear();
        // The body goes into a file of this check's own beside the update file, and takes the update
        // file's name only once it matches the manifest.
        std::string reason;
        std::unique_ptr<platform::NewFile> file = platform::NewFile::createBeside(FNewFileName, &reason);
        if (!file) throw Error("Cannot create file \"" + FNewFileName + "\". " + reason);
        Sha256 hash;
        std::uint64_t received = 0;
        bool writeFailed = false;
        // Each body piece updates the count, the hash and the file, in that order. A failed write
        // makes the sink return false, which ends the transfer, and writeFailed then tells that
        // apart from a network failure.
        http.BodySink = [&](std::string_view bytes) {
            received += bytes.size();
            hash.update(bytes);
            writeFailed = !file->write(bytes);
            return !writeFailed;
        };
        // The manifest's size is the body limit, so a server sending more is cut off as soon as it
        // passes it. A shorter body is caught by the size comparison below.
        http.MaxBodySize = manifest->size;
        http.Deadline = limits.bodyDeadline;
        const bool fetched = http.HTTPMethod("GET", url);
        http.BodySink = nullptr;
        // This is tested before fetched, since a refused sink also makes HTTPMethod return false.
        if (writeFailed) throw Error("Cannot write file \"" + file->path() + "\". " + file->lastError());
        if (!fetched && http.limitExceeded())
            return refuse("release larger than the " + std::to_string(manifest->size) + " bytes of its manifest");
        // Other transfer failures and non-200 answers return false without a refusal line.
        if (!fetched || http.ResultCode != 200) return false;

        const auto bodySize = static_cast<std::int64_t>(received);
        log(" => Size : " + std::to_string(bodySize) + " bytes, " +
            FormatByteSize(static_cast<std::int32_t>(static_cast<std::uint32_t>(bodySize & 0xFFFFFFFF))));
        // The file is completed before its size and hash are judged; only a file that passes both
        // is moved to FNewFileName.
        if (!file->copyPermissionsOf(m_programPath) || !file->finish())
            throw Error("Cannot write file \"" + file->path() + "\". " + file->lastError());
        // The count is the bytes the sink actually saw, not the HEAD's Content-Length.
        if (received != manifest->size)
            return refuse("release of " + std::to_string(received) + " bytes, its manifest says " +
                          std::to_string(manifest->size));
        // The digest is compared as raw bytes, the form parseManifest stores.
        if (hash.finish() != manifest->sha256) return refuse("SHA-256 of the release differs from its manifest");
        if (!file->moveTo(FNewFileName))
            throw Error("Cannot write file \"" + FNewFileName + "\". " + file->lastError());
        if (!fileExists(FNewFileName)) {
            log("saved file not found,, something wrong " + FNewFileName);
            return false;
        }
        log(" => " + FNewFileName + " success download");
        return true;
    } catch (const std::exception& e) {
        log(std::string(" => ERROR, ") + e.what());
        return false;
    }
}

// If writing or starting the script throws, the lock is dropped and the error rethrown. On
// success, keep() is called before the reset so the lock file remains for the script.
std::string ReleaseCheck::startReplacement(const std::string& filledScript) {
    std::string script;
    try {
        script = update::startReplacement(filledScript, m_programPath);
    } catch (...) {
        m_lock.reset();
        throw;
    }
    if (m_lock) m_lock->keep();
    m_lock.reset();
    return script;
}

// Notices are ignored without a known size or while the window closes. Connect restarts the count
// at 0. Each ReadCount adds its decimal value (an unreadable one adds 0) and pushes the new
// percent: 500000 of 2000000 bytes shows 25.
void ReleaseCheck::SockStatus(SocketReason reason, const std::string& value) {
    if (FNewSize == 0 || FClosing) return;
    switch (reason) {
        case SocketReason::Connect:
            FReceived = 0;
            break;
        case SocketReason::ReadCount: {
            std::int64_t count = 0;
            const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), count);
            if (ec != std::errc() || ptr != value.data() + value.size()) count = 0;
            FReceived += count;
            if (m_events.setProgress) m_events.setProgress(progressPercent(FReceived, FNewSize));
            break;
        }
    }
}

}  // namespace kelta::update
