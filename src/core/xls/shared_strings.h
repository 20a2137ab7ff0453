// The workbook's shared string table (SST) and the text encoding of BIFF8 strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xls/byte_buffer.h"

namespace kelta::xls {

// UTF-16 code unit of a Windows-1252 byte (the five unassigned bytes keep their value).
char16_t unicodeFromCp1252(unsigned char byte);

// True when the text is stored with 16-bit characters: it has a byte above 127.
bool needsWideCharacters(std::string_view cp1252);

// Appends the option byte and the characters of `cp1252` (not the length).
void appendCharacters(RecordData& out, std::string_view cp1252);

// EXTSST's number of strings per bucket: max(strings / 128 + 1, 8), at most 65535, the largest
// value of its 16-bit field. Past 8388479 strings the cap holds and the buckets go beyond 128.
std::uint16_t extSstBucketSize(std::uint32_t uniqueStrings);

class SharedStrings {
public:
    static constexpr std::size_t kMaxLength = 32767;
    // EXTSST is one record of at most 1027 buckets (8224 bytes) of at most 65535 strings.
    static constexpr std::uint32_t kMaxUnique = 1027u * 65535u;

    // Index of the text in the table, added on first use; raises kelta::Error above kMaxLength, and
    // for a new text past kMaxUnique distinct texts.
    std::uint32_t add(std::string_view cp1252);

    std::uint32_t uniqueCount() const { return static_cast<std::uint32_t>(m_locations.size()); }

    // Appends SST (split into CONTINUE records where needed) and EXTSST to `out`, whose first
    // byte is at stream position 0.
    void write(ChunkedBuffer& out) const;

private:
    std::string_view text(std::uint32_t index) const;
    void grow();

    // Each text lives whole in one chunk; a location packs chunk (bits 36..), offset (bits 16..35)
    // and length (bits 0..15).
    std::vector<std::string> m_chunks;
    std::vector<std::uint64_t> m_locations;
    std::vector<std::uint32_t> m_slots;  // open addressing: index + 1, 0 = empty
    std::uint64_t m_references = 0;
};

}  // namespace kelta::xls
