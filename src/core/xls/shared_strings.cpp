/*
 * Collects the distinct texts of a workbook and writes them as the BIFF8 shared-string table. add
 * stores each new text once in chunks of up to 1 MiB, finds repeats through an open-addressing
 * table of indexes, and counts every call as a reference. write then emits the texts in index
 * order as an SST record continued by CONTINUE records, followed by an EXTSST record that locates
 * the first string of each bucket. Texts are held as CP-1252 bytes and written as single bytes, or
 * as 16-bit characters through unicodeFromCp1252 when any byte is above 127.
 */
#include "xls/shared_strings.h"

#include <algorithm>
#include <functional>

#include "error.h"

namespace kelta::xls {

namespace {

constexpr std::size_t kChunkSize = std::size_t{1} << 20;
// The most data one BIFF8 record carries; longer content continues in CONTINUE records.
constexpr std::size_t kMaxRecordData = 8224;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kExtSst = 0x00FF;

// UTF-16 values for CP-1252 bytes 0x80 to 0x9F, in byte order.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void appendRaw(RecordData& out, std::string_view cp1252, bool wide) {
    // Compressed form: one byte per character, as stored.
    if (!wide) {
        out.bytes(cp1252);
        return;
    }
    for (char c : cp1252) out.u16(unicodeFromCp1252(static_cast<unsigned char>(c)));
}

}  // namespace

char16_t unicodeFromCp1252(unsigned char byte) {
    // Only bytes 0x80 to 0x9F are looked up; every other byte maps to the same code point.
    return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : static_cast<char16_t>(byte);
}

// Any byte above 127 makes the whole string wide, so compressed strings carry only ASCII bytes.
bool needsWideCharacters(std::string_view cp1252) {
    return std::any_of(cp1252.begin(), cp1252.end(),
                       [](char c) { return static_cast<unsigned char>(c) > 127; });
}

void appendCharacters(RecordData& out, std::string_view cp1252) {
    bool wide = needsWideCharacters(cp1252);
    out.u8(wide ? 1 : 0);
    appendRaw(out, cp1252, wide);
}

std::uint16_t extSstBucketSize(std::uint32_t uniqueStrings) {
    // Strings per EXTSST bucket, count/128 + 1 but at least 8: 1000 strings give 8 (125 buckets),
    // 100000 give 782 (128 buckets).
    return static_cast<std::uint16_t>(std::clamp<std::uint32_t>(uniqueStrings / 128 + 1, 8, 65535));
}

std::string_view SharedStrings::text(std::uint32_t index) const {
    // A location packs the chunk index (bits 36 and up), the offset in that chunk (20 bits) and
    // the length (16 bits); `index` must be below the stored count.
    std::uint64_t location = m_locations[index];
    return std::string_view(m_chunks[location >> 36]).substr((location >> 16) & 0xFFFFF, location & 0xFFFF);
}

void SharedStrings::grow() {
    // Capacity stays a power of two so the mask acts as modulo; every stored text is placed again
    // by linear probing, with slot value index + 1 so that 0 marks an empty slot.
    std::size_t capacity = m_slots.empty() ? 1024 : 2 * m_slots.size();
    m_slots.assign(capacity, 0);
    for (std::uint32_t i = 0; i < m_locations.size(); ++i) {
        std::size_t slot = std::hash<std::string_view>{}(text(i)) & (capacity - 1);
        while (m_slots[slot] != 0) slot = (slot + 1) & (capacity - 1);
        m_slots[slot] = i + 1;
    }
}

std::uint32_t SharedStrings::add(std::string_view cp1252) {
    if (cp1252.size() > kMaxLength)
        throw Error("A text of " + std::to_string(cp1252.size()) + " characters does not fit in a cell");
    // Keeps the table at most half full, so a probe always reaches an empty slot.
    if (2 * (m_locations.size() + 1) > m_slots.size()) grow();
    std::size_t mask = m_slots.size() - 1;
    std::size_t slot = std::hash<std::string_view>{}(cp1252)&mask;
    // An equal text already stored returns its index and still counts as a reference.
    for (; m_slots[slot] != 0; slot = (slot + 1) & mask) {
        if (text(m_slots[slot] - 1) == cp1252) {
            ++m_references;
            return m_slots[slot] - 1;
        }
    }
    if (m_locations.size() >= kMaxUnique)
        throw Error("The workbook holds more than " + std::to_string(kMaxUnique) +
                    " different texts, more than an Excel 97-2003 file can index");
    ++m_references;

    // A text never spans chunks, so each location addresses one contiguous range.
    if (m_chunks.empty() || m_chunks.back().size() + cp1252.size() > kChunkSize) {
        m_chunks.emplace_back();
        m_chunks.back().reserve(kChunkSize);
    }
    std::string& chunk = m_chunks.back();
    std::uint64_t location =
        (std::uint64_t{m_chunks.size() - 1} << 36) | (std::uint64_t{chunk.size()} << 16) | cp1252.size();
    chunk.append(cp1252);
    auto index = static_cast<std::uint32_t>(m_locations.size());
    m_locations.push_back(location);
    // `slot` is the empty slot where the probe stopped.
    m_slots[slot] = index + 1;
    return index;
}

void SharedStrings::write(ChunkedBuffer& out) const {
    const std::uint32_t count = uniqueCount();
    // EXTSST: one bucket per `perBucket` strings (128 buckets or fewer below the cap).
    const std::uint32_t perBucket = extSstBucketSize(count);
    RecordData extSst(2 + 8 * ((count + perBucket - 1) / perBucket));
    extSst.u16(perBucket);

    RecordData record(kMaxRecordData);
    std::uint16_t type = kSst;
    // SST header: total references capped at 32 bits, then the unique count.
    record.u32(static_cast<std::uint32_t>(std::min<std::uint64_t>(m_references, 0xFFFFFFFF))).u32(count);
    auto flush = [&] {
        out.record(type, record.view());
        record.clear();
        type = kContinue;
    };

    for (std::uint32_t i = 0; i < count; ++i) {
        std::string_view s = text(i);
        const bool wide = needsWideCharacters(s);
        const std::size_t charSize = wide ? 2 : 1;
        // The string header and its first character stay in one record.
        if (record.size() + 3 + (s.empty() ? 0 : charSize) > kMaxRecordData) flush();
        if (i % perBucket == 0) {
            // Counted from the first byte of `out`: the 4-byte header of the record being built
            // plus the bytes already in it; the next field is the offset within that record.
            std::uint64_t position = out.size() + 4 + record.size();
            extSst.u32(static_cast<std::uint32_t>(position))
                .u16(static_cast<unsigned>(4 + record.size()))
                .u16(0);
        }
        // String header: character count, then the option byte, 1 for 16-bit characters.
        record.u16(static_cast<unsigned>(s.size())).u8(wide ? 1 : 0);
        while (!s.empty()) {
            // Room counts whole characters so a 16-bit character is never split: with 8223 bytes
            // used, a wide string's room is 0 and the record is flushed.
            std::size_t room = (kMaxRecordData - record.size()) / charSize;
            if (room == 0) {
                // The characters go on in a CONTINUE record that repeats the option byte.
                flush();
                record.u8(wide ? 1 : 0);
                continue;
            }
            std::size_t n = std::min(room, s.size());
            appendRaw(record, s.substr(0, n), wide);
            s.remove_prefix(n);
        }
    }
    // The record being built is never empty here, since it holds at least the SST header or a
    // string header.
    flush();
    out.record(kExtSst, extSst.view());
}

}  // namespace kelta::xls
