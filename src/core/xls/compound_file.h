// The compound-file container (version 3, 512-byte sectors) around one stream, written front to back.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace kelta::xls {

// Sector counts of a container holding one stream of `streamSize` bytes: the stream's sectors come
// first, then one directory sector, the FAT sectors and the DIFAT sectors.
struct CompoundLayout {
    std::uint32_t streamSectors = 0;
    std::uint32_t fatSectors = 0;
    std::uint32_t difatSectors = 0;
};
CompoundLayout compoundLayout(std::uint64_t streamSize);

// Writes the container with the single stream `streamName` (ASCII) made of `pieces` in order. A stream
// below 4096 bytes is padded with zero bytes to 4096 so that it never needs the mini stream. Raises
// kelta::Error when the stream is too large for a version-3 file.
void writeCompoundFile(const std::function<void(std::string_view)>& write, std::string_view streamName,
                       const std::vector<std::string_view>& pieces);

}  // namespace kelta::xls
