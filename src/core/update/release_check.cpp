#include "update/release_check.h"

#include <sodium.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "error.h"
#include "platform/platform.h"
#include "release_config.h"

namespace kelta::update {

namespace {

bool fileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(path), ec) || std::filesystem::is_symlink(path, ec);
}

void deleteFile(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(path), ec);
}

// The folder part of a path, with its trailing delimiter; empty when the path has none.
std::string folderOf(const std::string& path) {
    const std::string name = platform::fileNameOf(path);
    return path.substr(0, path.size() - name.size());
}

// Reads a signed 32-bit decimal number that makes up the whole text.
std::optional<std::int32_t> readInt32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

std::string decodeBase64(std::string_view text, std::size_t maxBytes) {
    std::string out(maxBytes, '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          " \t\r\n", &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return {};
    out.resize(length);
    return out;
}

void writeBody(const std::string& path, const std::string& body) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw Error("Cannot create file \"" + path + "\". " + std::strerror(errno));
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
    out.close();
    if (!out) throw Error("Cannot write file \"" + path + "\"");
}

}  // namespace

std::string releaseUrlFor(const std::string& host) { return "http://" + host + kReleasePath; }

std::string configuredReleaseHost() { return build::kReleaseHost; }

std::string configuredReleaseUrl(const std::string& settingsFile) {
    if (!settingsFile.empty()) {
        std::string url = platform::profileReadString(settingsFile, "release", "url");
        if (!url.empty()) return url;
    }
    return releaseUrlFor(build::kReleaseHost);
}

std::string configuredPublicKey() {
    if (sodium_init() < 0) return {};
    const std::string_view text = build::kReleasePublicKey;
    std::string key = decodeBase64(text, 64);
    if (key.size() != crypto_sign_PUBLICKEYBYTES) return {};
    return key;
}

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
    const long long whole = hundredths / 100;
    long long fraction = hundredths % 100;
    std::string text;
    if (hundredths != 0 && value < 0) text += '-';
    if (whole != 0) text += std::to_string(whole);
    if (fraction != 0) {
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
        if (upper.find(kName) == std::string::npos) continue;
        std::string_view rest = std::string_view(line).substr(line.find(':') + 1);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        return readInt32(rest).value_or(0);
    }
    return std::nullopt;
}

int progressPercent(std::int64_t received, std::int64_t total) {
    if (total == 0) return 0;
    // nearbyint in the default rounding mode takes halves to the even neighbour.
    const double percent = std::nearbyint(static_cast<double>(received) / static_cast<double>(total) * 100.0);
    if (!(percent > 0)) return 0;
    if (percent > 100) return 100;
    return static_cast<int>(percent);
}

std::string updateFilePathFor(const std::string& programPath) {
    const std::string folder = folderOf(programPath);
    std::string name = platform::fileNameOf(programPath);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return platform::includeTrailingDelimiter(folder.empty() ? std::string(".") : folder) + name + ".new";
}

bool signatureMatches(std::string_view content, std::string_view signature, std::string_view publicKey) {
    if (sodium_init() < 0) return false;
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES) return false;
    std::string raw(signature);
    if (raw.size() != crypto_sign_BYTES) raw = decodeBase64(signature, 2 * crypto_sign_BYTES);
    if (raw.size() != crypto_sign_BYTES) return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(raw.data()),
                                       reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                                       reinterpret_cast<const unsigned char*>(publicKey.data())) == 0;
}

// ---- ReleaseCheck ----------------------------------------------------------------------------------

ReleaseCheck::ReleaseCheck(std::string programPath, std::string publicKey, Events events)
    : FNewFileName(updateFilePathFor(programPath)),
      m_programPath(std::move(programPath)),
      m_publicKey(std::move(publicKey)),
      m_events(std::move(events)) {}

void ReleaseCheck::log(const std::string& message) {
    if (m_events.addLog) m_events.addLog(message);
}

void ReleaseCheck::line(const std::string& text) {
    if (m_events.addLine) m_events.addLine(text);
}

void ReleaseCheck::enableCheck(bool enabled) {
    if (m_events.setCheckEnabled) m_events.setCheckEnabled(enabled);
}

ReleaseCheck::Outcome ReleaseCheck::check(const std::string& url) {
    if (fileExists(FNewFileName)) deleteFile(FNewFileName);
    if (fileExists(FNewFileName)) {
        log("gagal, file update sudah ada gagal dihapus, hapus manual " + FNewFileName);
        return Outcome::UpdateFileStuck;
    }
    if (!DownloadRelease(url)) {
        line("Auto Exit");
        return Outcome::NothingToInstall;
    }
    line("Cek Release Done....");
    // Without the file there is nothing to hand over; the window then stays as it is.
    return fileExists(FNewFileName) ? Outcome::UpdateReady : Outcome::UpdateMissing;
}

bool ReleaseCheck::DownloadRelease(const std::string& url) {
    enableCheck(false);
    struct Reenable {
        ReleaseCheck& self;
        ~Reenable() { self.enableCheck(true); }
    } reenable{*this};

    FOldSize = GetSizeOfFile(m_programPath);
    if (FOldSize <= 0) throw Error("File exe lama gagal getsize => " + m_programPath);
    if (m_events.setProgress) m_events.setProgress(0);

    try {
        HttpClient http;
        http.OnStatus = [this](SocketReason reason, const std::string& value) { SockStatus(reason, value); };
        http.UserAgent = kUserAgent;
        log(" => HEAD " + url);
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
        if (FNewSize > 0 && FNewSize == FOldSize) {
            log(" => Ukuran file sama, sudah pernah didownload");
            return false;
        }
        if (FNewSize > 0) log(" => New release update found....... downloading....");

        log(" => GET " + url);
        http.Headers.clear();
        if (!http.HTTPMethod("GET", url) || http.ResultCode != 200) return false;

        const auto bodySize = static_cast<std::int64_t>(http.Document.size());
        log(" => Size : " + std::to_string(bodySize) + " bytes, " +
            FormatByteSize(static_cast<std::int32_t>(static_cast<std::uint32_t>(bodySize & 0xFFFFFFFF))));
        writeBody(FNewFileName, http.Document);
        if (!fileExists(FNewFileName)) {
            log("saved file not found,, something wrong " + FNewFileName);
            return false;
        }
        log(" => " + FNewFileName + " success download");
        return verifyDownload(http, url);
    } catch (const std::exception& e) {
        log(std::string(" => ERROR, ") + e.what());
        return false;
    }
}

bool ReleaseCheck::verifyDownload(HttpClient& http, const std::string& url) {
    // The file as it lies on disk is what the replacement installs, so that is what is checked.
    const std::optional<std::string> content = platform::readWholeFile(FNewFileName);
    http.Headers.clear();
    http.OnStatus = nullptr;  // the progress bar shows the release's download, not the signature's
    const bool fetched = http.HTTPMethod("GET", url + kSignatureSuffix) && http.ResultCode == 200;
    if (fetched && content && signatureMatches(*content, http.Document, m_publicKey)) return true;
    deleteFile(FNewFileName);
    log(" => Release tidak valid, tanda tangan tidak cocok");
    return false;
}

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
