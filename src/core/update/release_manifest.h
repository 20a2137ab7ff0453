// What a publisher signs for a release: a small text manifest that names the product, the platform,
// the version, the size and the SHA-256 of the release file, published with its Ed25519 signature as
// the release's signature file (release URL + ".sig"):
//
//   product=Kelta_Export_LUMO_KELTA
//   platform=windows-x86_64
//   version=1.2.0
//   size=5123072
//   sha256=<64 hexadecimal digits>
//   signature=<base64 of the 64-byte signature of every byte above this line>
//
// Lines end with LF. Other keys before the signature line are signed too and ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelta::update {

// The product name every manifest of this program's releases carries.
inline constexpr const char* kReleaseProduct = "Kelta_Export_LUMO_KELTA";

struct ReleaseManifest {
    std::string product;
    std::string platform;
    std::string version;
    std::uint64_t size = 0;
    std::string sha256;  // 32 raw bytes
};

// The two parts of a signature file.
struct SignatureFile {
    std::string_view manifest;  // the signed bytes: every line before the signature line
    std::string signature;      // 64 raw bytes
};

// Splits a signature file; nothing (and the reason in `error`) when it is not one.
std::optional<SignatureFile> splitSignatureFile(std::string_view file, std::string* error = nullptr);

// Reads a manifest's text; nothing (and the reason in `error`) when a key is missing, doubled or
// malformed.
std::optional<ReleaseManifest> parseManifest(std::string_view text, std::string* error = nullptr);

// A signature file whose signature verifies under `publicKey` (32 raw bytes) and whose manifest reads.
std::optional<ReleaseManifest> readSignatureFile(std::string_view file, std::string_view publicKey,
                                                 std::string* error = nullptr);

// A version of one to four dot-separated decimal numbers ("1", "1.2", "1.10.3.7"), each below a
// million; nothing for any other text.
std::optional<std::vector<std::uint32_t>> parseVersion(std::string_view text);

// Whether version `candidate` is higher than `current` (missing trailing numbers count as 0, so "1.2"
// and "1.2.0" are the same version). False when either does not read.
bool isNewerVersion(std::string_view candidate, std::string_view current);

// A SHA-256 computed piece by piece.
class Sha256 {
public:
    Sha256();
    void update(std::string_view bytes);
    std::string finish();  // 32 raw bytes
private:
    alignas(64) unsigned char m_state[512];
};

// The SHA-256 of a whole file; nothing when it can't be read.
std::optional<std::string> sha256OfFile(const std::string& path);

// Bytes as lower-case hexadecimal digits.
std::string hexText(std::string_view bytes);

}  // namespace kelta::update
