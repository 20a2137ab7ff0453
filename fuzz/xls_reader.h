// A small reader of what the workbook writer produces, independent of it: the compound file's FAT,
// DIFAT and directory, the "Workbook" stream, the shared strings (across CONTINUE records) and the
// cell records of every sheet. Reports the first thing it cannot make sense of.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace kelta::fuzz {

// A blank cell is the default value, which is why the blank records put an empty brace-initialised
// cell.
struct XlsReadCell {
    char type = 'b';  // 's' text, 'n' number, 'b' blank
    std::u16string text;
    double number = 0;
};

// (sheet, row, column) -> cell
using XlsReadCells = std::map<std::tuple<int, int, int>, XlsReadCell>;

// read() sets m_file and runs workbookStream and then records. The FAT and the shared strings fill
// m_fat and m_strings as it goes, and read() clears only m_error.
class XlsReader {
public:
    // False with `error` set when the file is not what the writer is meant to write.
    bool read(std::string_view file, XlsReadCells& cells, std::string& error) {
        // m_file is a view, so the caller's bytes must stay alive for the whole call.
        m_file = file;
        m_error.clear();
        std::string stream;
        if (!workbookStream(stream) || !records(stream, cells)) {
            error = m_error;
            return false;
        }
        return true;
    }

private:
    // Keeps only the first error, so failures reported by callers further up the chain do not hide
    // the cause. It always returns false, so a caller can write return fail(...).
    bool fail(const std::string& why) {
        if (m_error.empty()) m_error = why;
        return false;
    }
    // Reads a little-endian value: bytes 01 02 03 04 give 0x04030201. There is no bounds check
    // here; each caller checks the length first.
    static std::uint32_t u32(std::string_view s, std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
        return v;
    }
    static std::uint16_t u16(std::string_view s, std::size_t at) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                          (static_cast<unsigned char>(s[at + 1]) << 8));
    }
    // The 512-byte header comes before sector 0, so sector id 0 starts at byte 512 and id 3 at
    // 2048. The 64-bit sum cannot overflow even for id 0xFFFFFFFF.
    bool sector(std::uint32_t id, std::string_view& out) {
        const std::uint64_t begin = (std::uint64_t{id} + 1) * 512;
        if (begin + 512 > m_file.size()) return fail("sector " + std::to_string(id) + " beyond the file");
        out = m_file.substr(begin, 512);
        return true;
    }
    // Follows the FAT links from start, appending whole sectors, until the end-of-chain marker
    // 0xFFFFFFFE. seen catches loops, and ids outside the FAT are refused.
    bool chain(std::uint32_t start, std::string& out) {
        std::vector<bool> seen(m_fat.size());
        for (std::uint32_t id = start; id != 0xFFFFFFFE;) {
            if (id >= m_fat.size() || seen[id]) return fail("broken sector chain");
            seen[id] = true;
            std::string_view s;
            if (!sector(id, s)) return false;
            out.append(s);
            id = m_fat[id];
        }
        return true;
    }

    // Sector shift 9 means 2^9 = 512-byte sectors. In the header, 0x2C holds the FAT sector count,
    // 0x30 the first directory sector, 0x44 and 0x48 the first DIFAT sector and the DIFAT count,
    // and 0x4C up to 109 FAT sector ids.
    bool workbookStream(std::string& stream) {
        if (m_file.size() < 512 ||
            m_file.substr(0, 8) != std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
            return fail("no compound file header");
        if (u16(m_file, 0x1E) != 9) return fail("sector size is not 512");
        const std::uint32_t fatSectors = u32(m_file, 0x2C), directory = u32(m_file, 0x30);
        std::uint32_t difat = u32(m_file, 0x44);
        const std::uint32_t difatSectors = u32(m_file, 0x48);
        std::vector<std::uint32_t> fatIds;
        for (std::uint32_t i = 0; i < 109 && fatIds.size() < fatSectors; ++i)
            fatIds.push_back(u32(m_file, 0x4C + 4 * i));
        // Each DIFAT sector holds 127 more FAT sector ids, and its last four bytes, at 508, link
        // to the next DIFAT sector.
        for (std::uint32_t n = 0; n < difatSectors && fatIds.size() < fatSectors; ++n) {
            std::string_view s;
            if (!sector(difat, s)) return false;
            for (int i = 0; i < 127 && fatIds.size() < fatSectors; ++i) fatIds.push_back(u32(s, 4 * i));
            difat = u32(s, 508);
        }
        if (fatIds.size() != fatSectors) return fail("FAT sectors missing");
        for (std::uint32_t id : fatIds) {
            std::string_view s;
            if (!sector(id, s)) return false;
            for (int i = 0; i < 128; ++i) m_fat.push_back(u32(s, 4 * i));
        }
        std::string entries;
        if (!chain(directory, entries)) return false;
        // Directory entries are 128 bytes long. The name is UTF-16 with its byte length,
        // terminator included, at 0x40, so "Workbook" has 18 bytes, of which the loop takes 8 low
        // bytes. Type 2 at 0x42 is a stream, with its start sector at 0x74 and its size at 0x78.
        for (std::size_t at = 0; at + 128 <= entries.size(); at += 128) {
            const std::string_view entry(entries.data() + at, 128);
            const std::size_t nameBytes = u16(entry, 0x40);
            std::string name;
            for (std::size_t i = 0; i + 2 < nameBytes && i < 64; i += 2) name += static_cast<char>(entry[i]);
            if (entry[0x42] != 2 || name != "Workbook") continue;
            const std::uint32_t size = u32(entry, 0x78);
            // Streams under 4096 bytes live in the mini stream, which this reader does not follow.
            if (size < 4096) return fail("stream below the mini-stream cutoff");
            if (!chain(u32(entry, 0x74), stream)) return false;
            if (stream.size() < size) return fail("stream shorter than its size");
            // The chain yields whole sectors, so the padding past the stated size is dropped.
            stream.resize(size);
            return true;
        }
        return fail("no Workbook stream");
    }

    // The strings of SST and its CONTINUE records.
    bool sharedStrings(const std::vector<std::string_view>& parts) {
        // Treats the SST body and its CONTINUE bodies as one byte sequence through available, byte
        // and number. Each string is a 2-byte character count, an option byte (bit 0 for 16-bit
        // characters, with any other bit refused), and then the characters.
        std::size_t part = 0, at = 0;
        auto available = [&] {
            while (part < parts.size() && at == parts[part].size()) ++part, at = 0;
            return part < parts.size();
        };
        auto byte = [&](unsigned& v) {
            if (!available()) return fail("SST ends early");
            v = static_cast<unsigned char>(parts[part][at++]);
            return true;
        };
        auto number = [&](int bytes, std::uint32_t& v) {
            v = 0;
            for (int i = 0; i < bytes; ++i) {
                unsigned b;
                if (!byte(b)) return false;
                v |= std::uint32_t{b} << (8 * i);
            }
            return true;
        };
        std::uint32_t total, unique;
        // Only the unique count drives the loop. The total count is read to step over it.
        if (!number(4, total) || !number(4, unique)) return false;
        for (std::uint32_t s = 0; s < unique; ++s) {
            std::uint32_t length;
            unsigned flags;
            if (!number(2, length) || !byte(flags)) return false;
            if (flags & ~1u) return fail("unexpected string flags");
            bool wide = flags & 1;
            std::u16string text;
            while (text.size() < length) {
                // A string cut at a record boundary goes on in the next record, which opens with a
                // fresh option byte that may switch the character width.
                if (at == parts[part].size()) {  // the characters go on in the next CONTINUE record
                    if (++part == parts.size()) return fail("string cut off");
                    at = 0;
                    unsigned grbit;
                    if (!byte(grbit)) return false;
                    wide = grbit & 1;
                }
                if (wide) {
                    // A 16-bit character may not straddle two records.
                    if (parts[part].size() - at < 2) return fail("wide character split");
                    text += static_cast<char16_t>(u16(parts[part], at));
                    at += 2;
                } else {
                    text += static_cast<char16_t>(static_cast<unsigned char>(parts[part][at++]));
                }
            }
            m_strings.push_back(std::move(text));
        }
        return true;
    }

    // If bit 1 is set, the upper 30 bits are a signed integer, and the arithmetic shift keeps the
    // sign. Otherwise they are the top 30 bits of a double whose low 32 bits are zero. Bit 0
    // divides by 100. For example, 402 gives 402 >> 2 = 100, and 403 gives 1.
    static double rkValue(std::uint32_t rk) {
        double v;
        if (rk & 2) {
            v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
        } else {
            const std::uint64_t bits = std::uint64_t{rk & 0xFFFFFFFCu} << 32;
            std::memcpy(&v, &bits, sizeof v);
        }
        return (rk & 1) ? v / 100 : v;
    }

    // Each record is a 2-byte type, a 2-byte length and a body. The first BOF opens the workbook
    // globals, so sheet index bof - 2 counts from the first worksheet. The SST and the CONTINUE
    // records after it are collected and parsed when the next other record arrives, which comes
    // before any LABELSST that needs them.
    bool records(std::string_view stream, XlsReadCells& cells) {
        std::vector<std::string_view> sst;
        bool inSst = false;
        int bof = 0;
        auto put = [&](int row, int column, XlsReadCell cell) {
            if (bof < 2) return fail("a cell in the workbook globals");
            if (!cells.emplace(std::make_tuple(bof - 2, row, column), std::move(cell)).second)
                return fail("cell given twice");
            return true;
        };
        for (std::size_t at = 0; at + 4 <= stream.size();) {
            const std::uint16_t type = u16(stream, at), length = u16(stream, at + 2);
            if (at + 4 + length > stream.size()) return fail("record beyond the stream");
            const std::string_view r = stream.substr(at + 4, length);
            at += 4 + length;
            if (type == 0x003C && inSst) {
                sst.push_back(r);
                continue;
            }
            if (inSst) {
                inSst = false;
                if (!sharedStrings(sst)) return false;
            }
            auto need = [&](std::size_t n) {
                return r.size() >= n || fail("short record " + std::to_string(type));
            };
            switch (type) {
                case 0x0809:
                    ++bof;
                    break;
                case 0x00FC:
                    inSst = true, sst.assign(1, r);
                    break;
                // LABELSST holds the row, the column, a 2-byte style index, and the string index
                // at 6.
                case 0x00FD: {  // LABELSST
                    if (!need(10)) return false;
                    const std::uint32_t index = u32(r, 6);
                    if (index >= m_strings.size()) return fail("string index beyond the table");
                    if (!put(u16(r, 0), u16(r, 2), {'s', m_strings[index], 0})) return false;
                    break;
                }
                // NUMBER holds the row, the column, the style index, and an 8-byte double at 6.
                case 0x0203: {  // NUMBER
                    if (!need(14)) return false;
                    double v;
                    std::memcpy(&v, r.data() + 6, sizeof v);
                    if (!put(u16(r, 0), u16(r, 2), {'n', {}, v})) return false;
                    break;
                }
                case 0x027E:  // RK
                    if (!need(10) || !put(u16(r, 0), u16(r, 2), {'n', {}, rkValue(u32(r, 6))})) return false;
                    break;
                // MULRK is the row and the first column, then a 6-byte style-and-RK pair per cell,
                // then the last column. Three cells take 24 bytes: (24 − 6) / 6 = 3, which must
                // match last − first + 1.
                case 0x00BD: {  // MULRK
                    if (!need(6) || (r.size() - 6) % 6 != 0) return fail("bad MULRK");
                    const int first = u16(r, 2), last = u16(r, r.size() - 2);
                    if (last - first + 1 != static_cast<int>((r.size() - 6) / 6))
                        return fail("MULRK column count");
                    for (int c = first; c <= last; ++c)
                        if (!put(u16(r, 0), c, {'n', {}, rkValue(u32(r, 4 + 6 * (c - first) + 2))}))
                            return false;
                    break;
                }
                case 0x0201:  // BLANK
                    if (!need(6) || !put(u16(r, 0), u16(r, 2), {})) return false;
                    break;
                // MULBLANK carries a 2-byte style index per cell. Two cells take 10 bytes: (10 −
                // 6) / 2 = 2.
                case 0x00BE: {  // MULBLANK
                    if (!need(6) || (r.size() - 6) % 2 != 0) return fail("bad MULBLANK");
                    const int first = u16(r, 2), last = u16(r, r.size() - 2);
                    if (last - first + 1 != static_cast<int>((r.size() - 6) / 2))
                        return fail("MULBLANK column count");
                    for (int c = first; c <= last; ++c)
                        if (!put(u16(r, 0), c, {})) return false;
                    break;
                }
                // LABEL, RSTRING and FORMULA carry text or a formula in the cell record itself,
                // where the writer is expected to put text only through the SST.
                case 0x0204:
                case 0x00D6:
                case 0x0006:
                    return fail("unexpected cell record " + std::to_string(type));
                default:
                    break;
            }
        }
        // At least one worksheet must follow the globals.
        if (bof < 2) return fail("no worksheet");
        return true;
    }

    std::string_view m_file;
    std::string m_error;
    // Holds the next-sector id of each sector, indexed by sector id.
    std::vector<std::uint32_t> m_fat;
    std::vector<std::u16string> m_strings;
};

}  // namespace kelta::fuzz
