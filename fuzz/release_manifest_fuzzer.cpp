// The reading of a release's signature file: any bytes must be refused or read without reading
// outside the input; a manifest that reads must name every key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/release_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelta::update;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // The whole signature file, under a key that signed nothing of it.
    static const std::string key(32, '\x42');
    std::string error;
    if (readSignatureFile(input, key, &error)) std::abort();  // no input verifies under this key

    if (const auto parts = splitSignatureFile(input, &error)) {
        if (parts->signature.size() != 64) std::abort();
        if (parts->manifest.size() > input.size()) std::abort();
    }

    // The manifest itself, as it is read once its signature verified.
    if (const auto manifest = parseManifest(input, &error)) {
        if (manifest->product.empty() || manifest->platform.empty() || manifest->sha256.size() != 32)
            std::abort();
        if (!parseVersion(manifest->version)) std::abort();
        (void)isNewerVersion(manifest->version, "1.0.0");
    }
    (void)parseVersion(input);
    return 0;
}
