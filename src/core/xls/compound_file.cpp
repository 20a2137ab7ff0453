/*
 * Writes a version-3 compound file holding one stream in a single front-to-back pass.
 * compoundLayout first settles how many FAT and DIFAT sectors the stream needs, since those
 * sectors need FAT entries of their own. writeCompoundFile then emits, in order, the header, the
 * stream with its zero padding, one directory sector, the FAT sectors and the DIFAT sectors. Every
 * sector number it writes is derived from that layout, and nothing already written is revisited,
 * so `write` only ever has to append.
 */
#include "xls/compound_file.h"

#include <algorithm>
#include <string>

#include "error.h"

namespace kelta::xls {

namespace {

constexpr std::uint32_t kSectorSize = 512;
// A FAT or DIFAT sector holds 128 four-byte sector numbers.
constexpr std::uint32_t kEntriesPerSector = kSectorSize / 4;
// The header itself lists the first 109 FAT sectors; more FAT sectors need DIFAT sectors.
constexpr std::uint32_t kHeaderDifatEntries = 109;
// Sentinel FAT values: unused sector, last sector of a chain, a FAT sector and a DIFAT sector.
constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::uint64_t kMinStreamSize = 4096;         // below it a stream would belong in the mini stream
constexpr std::uint64_t kMaxFileSize = 0x7FFFFFFFull;  // version-3 files stay within 2 GB

// Little-endian store into an existing buffer; `pos` must leave room for the bytes written.
void putU16(std::string& out, std::size_t pos, unsigned value) {
    out[pos] = static_cast<char>(value & 0xFF);
    out[pos + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void putU32(std::string& out, std::size_t pos, std::uint32_t value) {
    putU16(out, pos, value & 0xFFFF);
    putU16(out, pos + 2, value >> 16);
}

// Rounds up; the result is narrowed to 32 bits.
std::uint32_t ceilDiv(std::uint64_t a, std::uint64_t b) {
    return static_cast<std::uint32_t>((a + b - 1) / b);
}

// One 128-byte directory entry; an empty name gives an unused entry.
void putDirectoryEntry(std::string& sector, std::size_t pos, std::string_view name, int type,
                       std::uint32_t child, std::uint32_t start, std::uint64_t size) {
    // Each ASCII byte becomes one UTF-16 unit, and the length field counts bytes including the
    // terminating zero, so "Root Entry" (10 characters) gives 22.
    for (std::size_t i = 0; i < name.size(); ++i)
        putU16(sector, pos + 2 * i, static_cast<unsigned char>(name[i]));
    putU16(sector, pos + 64, name.empty() ? 0u : static_cast<unsigned>(2 * (name.size() + 1)));
    sector[pos + 66] = static_cast<char>(type);
    sector[pos + 67] = static_cast<char>(name.empty() ? 0 : 1);  // black: no two red nodes can meet
    putU32(sector, pos + 68, kNoStream);                         // left sibling
    putU32(sector, pos + 72, kNoStream);                         // right sibling
    putU32(sector, pos + 76, child);
    putU32(sector, pos + 116, name.empty() ? 0 : start);
    putU32(sector, pos + 120, static_cast<std::uint32_t>(size));
}

}  // namespace

// Iterates to a fixed point: a 127-sector stream with one FAT sector totals 127+1+1 = 129 sectors
// and so needs 2 FAT sectors, while 130 sectors still need 2, so the second round returns.
CompoundLayout compoundLayout(std::uint64_t streamSize) {
    CompoundLayout layout;
    // A stream below 4096 bytes still takes 8 sectors.
    layout.streamSectors = ceilDiv(std::max(streamSize, kMinStreamSize), kSectorSize);
    layout.fatSectors = 1;
    for (;;) {
        std::uint64_t total =
            std::uint64_t{layout.streamSectors} + 1 + layout.fatSectors + layout.difatSectors;
        std::uint32_t fat = ceilDiv(total, kEntriesPerSector);
        std::uint32_t difat =
            fat > kHeaderDifatEntries ? ceilDiv(fat - kHeaderDifatEntries, kEntriesPerSector - 1) : 0;
        // Stops once a round reproduces the counts it started from.
        if (fat == layout.fatSectors && difat == layout.difatSectors) return layout;
        layout.fatSectors = fat;
        layout.difatSectors = difat;
    }
}

void writeCompoundFile(const std::function<void(std::string_view)>& write, std::string_view streamName,
                       const std::vector<std::string_view>& pieces) {
    std::uint64_t dataSize = 0;
    for (std::string_view piece : pieces) dataSize += piece.size();
    std::uint64_t streamSize = std::max(dataSize, kMinStreamSize);
    // Keeps the stream below the 2 GB limit with room for the header, directory, FAT and DIFAT
    // sectors, which come to about 1/128 of the stream.
    if (streamSize > kMaxFileSize - kMaxFileSize / 64)
        throw Error("The workbook is too large for an Excel 97-2003 file");
    const CompoundLayout layout = compoundLayout(streamSize);
    // Sector numbers count from the first sector after the header: the stream fills 0 to
    // streamSectors-1, and the directory, FAT and DIFAT sectors follow in that order.
    const std::uint32_t directorySector = layout.streamSectors;
    const std::uint32_t firstFatSector = directorySector + 1;
    const std::uint32_t firstDifatSector = firstFatSector + layout.fatSectors;
    const std::uint32_t totalSectors = firstDifatSector + layout.difatSectors;

    // Header.
    std::string header(kSectorSize, '\0');
    static constexpr unsigned char kSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    for (std::size_t i = 0; i < sizeof kSignature; ++i) header[i] = static_cast<char>(kSignature[i]);
    putU16(header, 24, 0x003E);  // minor version
    putU16(header, 26, 0x0003);  // major version
    putU16(header, 28, 0xFFFE);  // byte order
    putU16(header, 30, 9);       // sector shift: 512 bytes
    putU16(header, 32, 6);       // mini sector shift: 64 bytes
    putU32(header, 44, layout.fatSectors);
    putU32(header, 48, directorySector);
    putU32(header, 56, static_cast<std::uint32_t>(kMinStreamSize));  // mini stream cutoff
    putU32(header, 60, kEndOfChain);                                 // no mini FAT
    putU32(header, 64, 0);
    // The DIFAT chain starts right after the FAT sectors, or is empty.
    putU32(header, 68, layout.difatSectors ? firstDifatSector : kEndOfChain);
    putU32(header, 72, layout.difatSectors);
    // Header DIFAT slots beyond the FAT sector count are marked free.
    for (std::uint32_t i = 0; i < kHeaderDifatEntries; ++i)
        putU32(header, 76 + 4 * i, i < layout.fatSectors ? firstFatSector + i : kFreeSect);
    write(header);

    // The stream, padded to whole sectors.
    for (std::string_view piece : pieces) write(piece);
    const std::string zeros(kSectorSize, '\0');
    // Covers both the padding up to 4096 bytes and the fill to a whole sector: 1000 data bytes
    // give 8 sectors and 3096 zero bytes, written as six 512-byte blocks and one of 24.
    std::uint64_t padding = std::uint64_t{layout.streamSectors} * kSectorSize - dataSize;
    for (; padding > 0; padding -= std::min<std::uint64_t>(padding, kSectorSize))
        write(std::string_view(zeros).substr(
            0, static_cast<std::size_t>(std::min<std::uint64_t>(padding, kSectorSize))));

    // Directory: the root (no mini stream) and the stream as its only child.
    std::string directory(kSectorSize, '\0');
    // The root's child 1 is the entry at byte 128; the root has start end-of-chain and size 0
    // because there is no mini stream, while the stream starts at sector 0 with `streamSize`,
    // padding included.
    putDirectoryEntry(directory, 0, "Root Entry", 5, 1, kEndOfChain, 0);
    putDirectoryEntry(directory, 128, streamName, 2, kNoStream, 0, streamSize);
    putDirectoryEntry(directory, 256, {}, 0, kNoStream, 0, 0);
    putDirectoryEntry(directory, 384, {}, 0, kNoStream, 0, 0);
    write(directory);

    // FAT: the stream's chain, the directory, the FAT and DIFAT sectors themselves, then free entries.
    std::string fatSector(kSectorSize, '\0');
    // `entry` is the sector number a FAT entry describes, running on across FAT sectors; entries
    // at or past totalSectors stay free.
    std::uint32_t entry = 0;
    for (std::uint32_t s = 0; s < layout.fatSectors; ++s) {
        for (std::uint32_t i = 0; i < kEntriesPerSector; ++i, ++entry) {
            std::uint32_t value = kFreeSect;
            // Each stream sector links to the next, so the stream is one chain from sector 0, and
            // its last sector and the lone directory sector each end a chain.
            if (entry + 1 < layout.streamSectors)
                value = entry + 1;
            else if (entry + 1 == layout.streamSectors || entry == directorySector)
                value = kEndOfChain;
            else if (entry >= firstFatSector && entry < firstDifatSector)
                value = kFatSect;
            else if (entry >= firstDifatSector && entry < totalSectors)
                value = kDifSect;
            putU32(fatSector, 4 * i, value);
        }
        write(fatSector);
    }

    // DIFAT sectors: the FAT sector numbers past the first 109, 127 to a sector, then the next one.
    std::uint32_t fatIndex = kHeaderDifatEntries;
    for (std::uint32_t d = 0; d < layout.difatSectors; ++d) {
        std::string sector(kSectorSize, '\0');
        for (std::uint32_t i = 0; i < kEntriesPerSector - 1; ++i, ++fatIndex)
            putU32(sector, 4 * i, fatIndex < layout.fatSectors ? firstFatSector + fatIndex : kFreeSect);
        // The last four bytes link to the next DIFAT sector, or end the chain in the last one.
        putU32(sector, kSectorSize - 4, d + 1 < layout.difatSectors ? firstDifatSector + d + 1 : kEndOfChain);
        write(sector);
    }
}

}  // namespace kelta::xls
