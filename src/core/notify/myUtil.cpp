#include "notify/myUtil.h"

#include <array>

#include "error.h"
#include "platform/platform.h"

namespace kelta::notify {

namespace {

// The substitution as pairs of characters that stand for each other; lower-case letters follow the
// pairs of the upper-case ones.
constexpr std::string_view kLetterPairs = "CWDSNZQMVFGRBPOJHAXULEIKYT";
constexpr std::string_view kDigitPairs = "0271596843";

constexpr std::array<unsigned char, 256> makeSubstitution() {
    std::array<unsigned char, 256> table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<unsigned char>(i);
    auto pair = [&table](char a, char b) {
        table[static_cast<unsigned char>(a)] = static_cast<unsigned char>(b);
        table[static_cast<unsigned char>(b)] = static_cast<unsigned char>(a);
    };
    for (std::size_t i = 0; i + 1 < kLetterPairs.size(); i += 2) {
        pair(kLetterPairs[i], kLetterPairs[i + 1]);
        pair(static_cast<char>(kLetterPairs[i] - 'A' + 'a'),
             static_cast<char>(kLetterPairs[i + 1] - 'A' + 'a'));
    }
    for (std::size_t i = 0; i + 1 < kDigitPairs.size(); i += 2) pair(kDigitPairs[i], kDigitPairs[i + 1]);
    return table;
}

constexpr std::array<unsigned char, 256> kSubstitution = makeSubstitution();

// Every letter and digit must appear in exactly one pair, or the table would not be its own inverse.
constexpr bool isInvolution() {
    for (std::size_t i = 0; i < kSubstitution.size(); ++i)
        if (kSubstitution[kSubstitution[i]] != i) return false;
    return kLetterPairs.size() == 26 && kDigitPairs.size() == 10;
}
static_assert(isInvolution());

// The name of the preference value, scrambled. It is unscrambled at every use, so the plain name
// appears nowhere in the program file.
constexpr char kScrambledToneValueName[] = "DxhghKzvj";

}  // namespace

char UnscrambleChar(char c) {
    return static_cast<char>(kSubstitution[static_cast<unsigned char>(c)]);
}

std::string UnscrambleName(std::string_view name) {
    std::string result(name);
    for (char& c : result) c = UnscrambleChar(c);
    return result;
}

std::string ReadRegistryText(const std::string& Key, const std::string& Name) {
    std::string result;
    std::unique_ptr<platform::PreferenceKey> key = platform::openPreferenceKey(Key);
    if (!key) return result;
    std::optional<std::string> text = key->readText(Name);
    if (!text) throw Error("Invalid data type for '" + Name + "'");
    result = std::move(*text);
    // An empty value is stored as such, which creates it when it was missing.
    if (result.empty() && !key->writeText(Name, result)) throw Error("Failed to set data for '" + Name + "'");
    return result;
}

void WriteRegistryText(const std::string& Key, const std::string& Name, const std::string& Value) {
    std::unique_ptr<platform::PreferenceKey> key = platform::openPreferenceKey(Key);
    if (!key) return;
    if (!key->writeText(Name, Value)) throw Error("Failed to set data for '" + Name + "'");
}

bool informationToneWanted() {
    const std::string name = UnscrambleName(kScrambledToneValueName);
    const std::string preference = ReadRegistryText(kInformationKey, name);
    if (preference.empty()) {
        WriteRegistryText(kInformationKey, name, "Y");
        return false;
    }
    return preference == "Y";
}

}  // namespace kelta::notify
