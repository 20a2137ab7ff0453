// Little-endian byte buffers for BIFF records: the bytes are kept in chunks of about 1 MiB so that a
// large worksheet grows without the copies (and the doubled peak) of one ever-growing block.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kelta::xls {

// Fixed-size record data under construction, written little-endian.
class RecordData {
public:
    explicit RecordData(std::size_t reserve = 32) { m_bytes.reserve(reserve); }

    RecordData& u8(unsigned value) {
        m_bytes.push_back(static_cast<char>(value & 0xFFu));
        return *this;
    }
    RecordData& u16(unsigned value) { return u8(value).u8(value >> 8); }
    RecordData& u32(std::uint32_t value) { return u16(value & 0xFFFFu).u16(value >> 16); }
    RecordData& f64(double value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return u32(static_cast<std::uint32_t>(bits)).u32(static_cast<std::uint32_t>(bits >> 32));
    }
    RecordData& bytes(std::string_view data) {
        m_bytes.append(data);
        return *this;
    }

    std::string_view view() const { return m_bytes; }
    std::size_t size() const { return m_bytes.size(); }
    void clear() { m_bytes.clear(); }

private:
    std::string m_bytes;
};

// An append-only byte sequence in chunks; positions are counted from its first byte.
class ChunkedBuffer {
public:
    static constexpr std::size_t kChunkSize = std::size_t{1} << 20;

    void append(std::string_view data) {
        while (!data.empty()) {
            if (m_chunks.empty() || m_chunks.back().size() == kChunkSize) {
                m_chunks.emplace_back();
                m_chunks.back().reserve(kChunkSize);
            }
            std::string& chunk = m_chunks.back();
            std::size_t n = std::min(data.size(), kChunkSize - chunk.size());
            chunk.append(data.substr(0, n));
            data.remove_prefix(n);
            m_size += n;
        }
    }
    // Appends one record: type, size and data (the caller keeps the data within the record limit).
    void record(std::uint16_t type, std::string_view data) {
        char header[4] = {static_cast<char>(type & 0xFF), static_cast<char>(type >> 8),
                          static_cast<char>(data.size() & 0xFF),
                          static_cast<char>((data.size() >> 8) & 0xFF)};
        append(std::string_view(header, 4));
        append(data);
    }
    // Overwrites four bytes at `pos` (already written) with `value`.
    void patchU32(std::uint64_t pos, std::uint32_t value) {
        for (int i = 0; i < 4; ++i, ++pos)
            m_chunks[pos / kChunkSize][pos % kChunkSize] = static_cast<char>((value >> (8 * i)) & 0xFFu);
    }

    std::uint64_t size() const { return m_size; }
    const std::vector<std::string>& chunks() const { return m_chunks; }
    void clear() {
        m_chunks.clear();
        m_chunks.shrink_to_fit();
        m_size = 0;
    }

private:
    std::vector<std::string> m_chunks;
    std::uint64_t m_size = 0;
};

}  // namespace kelta::xls
