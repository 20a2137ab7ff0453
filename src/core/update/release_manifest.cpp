/*
 * Reads and checks the signed manifest of a release, and hashes data to compare against it.
 * readSignatureFile starts libsodium and checks the public key's length. splitSignatureFile cuts
 * the text into the manifest and a final base64 "signature=" line, and the Ed25519 detached
 * signature is verified over the manifest bytes. Only then does parseManifest read its key=value
 * lines. parseVersion and isNewerVersion compare dotted versions of up to four numbers. Sha256
 * keeps libsodium's incremental SHA-256 state in an in-object buffer, so sha256OfFile and
 * downloads can hash data piece by piece.
 */
#include "update/release_manifest.h"

#include <sodium.h>

#include <charconv>
#include <cstdio>
#include <memory>

namespace kelta::update {

namespace {

// m_state is reinterpreted as libsodium's state, so the build fails unless the buffer is at least
// that large.
static_assert(sizeof(crypto_hash_sha256_state) <= 512, "Sha256 state buffer too small");

constexpr std::string_view kSignatureKey = "signature=";

// Always returns false; the text is stored only when the caller passed a place for it.
bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// Each byte reads from its own two-character window in base 16, so "0aff" gives bytes 10 and 255.
// A sign or any non-hex character in a window fails.
std::optional<std::string> decodeHex(std::string_view text, std::size_t bytes) {
    if (text.size() != 2 * bytes) return std::nullopt;
    std::string out(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i) {
        unsigned value = 0;
        const auto [ptr, ec] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, value, 16);
        if (ec != std::errc() || ptr != text.data() + 2 * i + 2) return std::nullopt;
        out[i] = static_cast<char>(value);
    }
    return out;
}

// Only visible ASCII from '!' to '~' passes. Values with blanks or non-ASCII bytes are refused,
// and so is an empty value. A manifest with CRLF line ends fails here on the '\r'.
bool printableValue(std::string_view value) {
    for (unsigned char c : value)
        if (c < 0x21 || c > 0x7e) return false;
    return !value.empty();
}

}  // namespace

std::optional<SignatureFile> splitSignatureFile(std::string_view file, std::string* error) {
    // The signature line is the last line; a line end after it is allowed.
    std::string_view rest = file;
    // Only one final '\n' is dropped; with two, the last line is empty and has no signature key.
    if (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
    // lineStart is where the last line begins. The manifest, taken from file, is everything before
    // it, including its own final line end, and it is exactly the text the signature covers.
    const std::size_t lineStart = rest.rfind('\n') == std::string_view::npos ? 0 : rest.rfind('\n') + 1;
    const std::string_view line = rest.substr(lineStart);
    if (line.substr(0, kSignatureKey.size()) != kSignatureKey) {
        fail(error, "no signature line");
        return std::nullopt;
    }
    const std::string_view encoded = line.substr(kSignatureKey.size());
    SignatureFile out;
    out.manifest = file.substr(0, lineStart);
    out.signature.assign(crypto_sign_BYTES, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // No characters are ignored here, and end must reach the end of the text, so a trailing '\r'
    // or blank fails. The decoded length must be exactly crypto_sign_BYTES.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.signature.data()), out.signature.size(),
                          encoded.data(), encoded.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != crypto_sign_BYTES || end != encoded.data() + encoded.size()) {
        fail(error, "signature line does not hold a signature");
        return std::nullopt;
    }
    return out;
}

std::optional<ReleaseManifest> parseManifest(std::string_view text, std::string* error) {
    ReleaseManifest manifest;
    bool seen[5] = {};
    static constexpr std::string_view kKeys[5] = {"product", "platform", "version", "size", "sha256"};
    // Every line, the last included, needs its '\n'. An empty text yields no lines and then fails
    // on the missing keys.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            fail(error, "manifest line without line end");
            return std::nullopt;
        }
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const std::size_t equals = line.find('=');
        // Only the first '=' splits, so a value may itself contain '='.
        if (equals == std::string_view::npos || equals == 0) {
            fail(error, "manifest line without key");
            return std::nullopt;
        }
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        std::size_t index = 0;
        while (index < 5 && kKeys[index] != key) ++index;
        if (index == 5) continue;  // a key of a later manifest format
        // A repeated key is refused even when both values are the same.
        if (seen[index]) {
            fail(error, "manifest key " + std::string(key) + " given twice");
            return std::nullopt;
        }
        seen[index] = true;
        if (!printableValue(value)) {
            fail(error, "manifest value of " + std::string(key) + " is empty or not printable");
            return std::nullopt;
        }
        switch (index) {
            case 0:
                manifest.product = value;
                break;
            case 1:
                manifest.platform = value;
                break;
            case 2:
                if (!parseVersion(value)) {
                    fail(error, "manifest version does not read: " + std::string(value));
                    return std::nullopt;
                }
                manifest.version = value;
                break;
            case 3: {
                const auto [ptr, ec] =
                    std::from_chars(value.data(), value.data() + value.size(), manifest.size);
                // value.front() is safe because printableValue has already refused an empty value.
                // The size must be plain decimal digits that fit its type.
                if (ec != std::errc() || ptr != value.data() + value.size() || value.front() == '+') {
                    fail(error, "manifest size does not read: " + std::string(value));
                    return std::nullopt;
                }
                break;
            }
            case 4: {
                auto hash = decodeHex(value, crypto_hash_sha256_BYTES);
                if (!hash) {
                    fail(error, "manifest sha256 is not 64 hexadecimal digits");
                    return std::nullopt;
                }
                manifest.sha256 = std::move(*hash);
                break;
            }
        }
    }
    // Missing keys are reported in kKeys order, so a manifest lacking both product and size
    // reports product.
    for (std::size_t i = 0; i < 5; ++i) {
        if (!seen[i]) {
            fail(error, "manifest without " + std::string(kKeys[i]));
            return std::nullopt;
        }
    }
    return manifest;
}

std::optional<ReleaseManifest> readSignatureFile(std::string_view file, std::string_view publicKey,
                                                 std::string* error) {
    if (sodium_init() < 0) {
        fail(error, "libsodium failed to start");
        return std::nullopt;
    }
    // Checked before any parsing, so an empty configured key is named as the reason.
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES) {
        fail(error, "no public key configured");
        return std::nullopt;
    }
    const auto parts = splitSignatureFile(file, error);
    if (!parts) return std::nullopt;
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(parts->signature.data()),
                                    reinterpret_cast<const unsigned char*>(parts->manifest.data()),
                                    parts->manifest.size(),
                                    reinterpret_cast<const unsigned char*>(publicKey.data())) != 0) {
        fail(error, "signature does not verify");
        return std::nullopt;
    }
    // Only signed text is read any further.
    return parseManifest(parts->manifest, error);
}

// Accepts one to four dot-separated decimal parts of at most six digits each, which keeps every
// part within uint32. "1.2.3" gives {1,2,3}, while "1..2", "1.", ".1", "1.2.3.4.5" and "1.x" give
// nothing.
std::optional<std::vector<std::uint32_t>> parseVersion(std::string_view text) {
    std::vector<std::uint32_t> numbers;
    while (true) {
        const std::size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        if (part.empty() || part.size() > 6 || numbers.size() == 4) return std::nullopt;
        std::uint32_t value = 0;
        const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (ec != std::errc() || ptr != part.data() + part.size()) return std::nullopt;
        numbers.push_back(value);
        if (dot == std::string_view::npos) return numbers;
        text.remove_prefix(dot + 1);
    }
}

bool isNewerVersion(std::string_view candidate, std::string_view current) {
    auto a = parseVersion(candidate);
    auto b = parseVersion(current);
    if (!a || !b) return false;
    a->resize(4, 0);
    b->resize(4, 0);
    return *a > *b;
}

Sha256::Sha256() {
    // A failed libsodium start ends the process. The state is initialised here so update() may be
    // called at once.
    if (sodium_init() < 0) std::abort();
    crypto_hash_sha256_init(reinterpret_cast<crypto_hash_sha256_state*>(m_state));
}

void Sha256::update(std::string_view bytes) {
    crypto_hash_sha256_update(reinterpret_cast<crypto_hash_sha256_state*>(m_state),
                              reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Returns the raw 32 bytes; hexText gives the printable form.
std::string Sha256::finish() {
    std::string out(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256_final(reinterpret_cast<crypto_hash_sha256_state*>(m_state),
                             reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

// Reads in 64 KiB pieces, and a short read ends the loop whether it came from end of file or an
// error. ferror then tells the two apart, so a read error gives nothing rather than a partial
// hash.
std::optional<std::string> sha256OfFile(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return std::nullopt;
    Sha256 hash;
    std::string buffer(1 << 16, '\0');
    while (true) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        hash.update(std::string_view(buffer.data(), n));
        if (n < buffer.size()) break;
    }
    if (std::ferror(file.get())) return std::nullopt;
    return hash.finish();
}

// Lower-case, two digits per byte, high half first: byte 171 gives "ab".
std::string hexText(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

}  // namespace kelta::update
