/*
 * Collects a workbook's fonts, number formats, cell XFs, palette colours and sheets, and writes
 * them as the BIFF8 Workbook stream of a compound file. The add methods validate their input,
 * deduplicate by comparing encoded record bytes and return the index a style or cell uses, so they
 * must run before whatever refers to that index. Saving finishes every sheet and builds the
 * globals records with zeroed BOUNDSHEET offsets. It then lays the sheets out one after another,
 * patching each offset once that sheet's start is known, and streams all pieces through a staged
 * file.
 */
#include "xls/workbook.h"

#include <algorithm>
#include <cmath>

#include "ascii.h"
#include "error.h"
#include "platform/staged_file.h"
#include "xls/compound_file.h"
#include "xls/shared_strings.h"

namespace kelta::xls {

namespace {

constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kCodePage = 0x0042;
constexpr std::uint16_t kWindow1 = 0x003D;
constexpr std::uint16_t kDateMode = 0x0022;
constexpr std::uint16_t kFontRecord = 0x0031;
constexpr std::uint16_t kFormat = 0x041E;
constexpr std::uint16_t kXf = 0x00E0;
constexpr std::uint16_t kStyleRecord = 0x0293;
constexpr std::uint16_t kPalette = 0x0092;
constexpr std::uint16_t kBoundSheet = 0x0085;

// The four default font records written by buildGlobals take indexes 0 to 3, so m_fonts[0] is font
// 5.
constexpr int kFirstUserFont = 5;  // font index 4 does not exist
// Custom formats are numbered 164 to 382, which allows 219 of them.
constexpr int kFirstCustomFormat = 164;
constexpr int kLastCustomFormat = 382;
constexpr int kMaxStyles = 4000;
// Colour of a font whose colour is kNoColor; the two system colours below are the default pattern
// colours of every XF.
constexpr std::uint16_t kAutomaticFontColor = 0x7FFF;
constexpr std::uint16_t kSystemForeground = 0x40;
constexpr std::uint16_t kSystemBackground = 0x41;

// The default colours of palette indexes 8 to 63.
constexpr std::uint32_t kDefaultPalette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
    0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
    0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
    0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
    0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

// Palette indexes given to custom colours: first those whose default colour appears twice.
constexpr int kCustomColorOrder[] = {32, 33, 34, 35, 36, 37, 38, 39, 41, 61};

// Encodes FONT record data without its header; addFont compares these strings byte for byte and
// buildGlobals writes them as they are. The name length takes one byte, hence addFont's limit of
// 255.
std::string fontRecord(const Font& font, std::uint16_t color) {
    RecordData data;
    // The weight says bold; the old bold flag (bit 0) is set too for readers that look at it.
    data.u16(static_cast<unsigned>(font.height))
        .u16(font.bold ? 1 : 0)
        .u16(color)
        .u16(font.bold ? 700 : 400)
        .u16(0);
    data.u8(0).u8(0).u8(0).u8(0);  // underline, family, character set, reserved
    data.u8(static_cast<unsigned>(font.name.size()));
    appendCharacters(data, font.name);
    return std::string(data.view());
}

// XF record data: `parentAndFlags` holds fLocked/fStyle and the parent index.
std::string xfRecord(unsigned font, unsigned format, unsigned parentAndFlags, unsigned alignment,
                     unsigned usedAttributes, std::uint32_t border1, std::uint32_t border2,
                     unsigned fillColors) {
    // Always 20 bytes: rotation and indent are zero, and usedAttributes is the flag byte after
    // them.
    RecordData data(20);
    data.u16(font).u16(format).u16(parentAndFlags).u8(alignment).u8(0).u8(0).u8(usedAttributes);
    data.u32(border1).u32(border2).u16(fillColors);
    return std::string(data.view());
}

// XFs 0 to 14 are style XFs: the flag word has bits 0 and 2 set and 0xFFF in its parent bits. XF
// 15, the cell XF of kDefaultStyle, is locked and sits under XF 0. Alignment 0x20 is the code
// addStyle gives VAlign::Bottom.
std::string styleXf(bool defaultCell) {
    const unsigned defaultFill = kSystemForeground | (kSystemBackground << 7);
    if (defaultCell) return xfRecord(0, 0, 0x0001, 0x20, 0x00, 0, 0, defaultFill);
    return xfRecord(0, 0, 0xFFF5, 0x20, 0x00, 0, 0, defaultFill);
}

}  // namespace

// Goes through pixels: 8.43 characters give floor(59.01 + 0.5) + 5 = 64 pixels, then 64 * 256 / 7
// = 2340. Below one character the 5-pixel padding is left out, so 0.5 gives 6 pixels and 219. Zero
// or negative widths give 0, and the result never exceeds 65535.
int columnWidth(double characters) {
    if (characters <= 0) return 0;
    double pixels = characters < 1 ? std::floor(characters * 12 + 0.5) : std::floor(characters * 7 + 0.5) + 5;
    return std::min(65535, static_cast<int>(pixels * 256 / 7));
}

Workbook::Workbook()
    : m_palette(std::begin(kDefaultPalette), std::end(kDefaultPalette)),
      m_paletteUsed(56, false),
      m_strings(std::make_unique<SharedStrings>()) {}

Workbook::~Workbook() = default;

// Returns a palette index from 8 to 63. An entry already holding the colour is reused, and the
// lower of two equal entries wins: 0x000080 gives 18, not 32. A new colour overwrites the first
// entry not yet handed out, taking kCustomColorOrder first, whose defaults stay reachable at a
// lower index, then 63 downwards. Taken indexes are skipped, so listing them twice is harmless.
std::uint16_t Workbook::colorIndex(std::uint32_t rgb) {
    // kNoColor would be refused here too, so callers test for it before calling.
    if (rgb > 0xFFFFFF) throw Error("Invalid colour");
    for (std::size_t i = 0; i < m_palette.size(); ++i) {
        if (m_palette[i] == rgb) {
            m_paletteUsed[i] = true;
            return static_cast<std::uint16_t>(i + 8);
        }
    }
    std::vector<int> order(std::begin(kCustomColorOrder), std::end(kCustomColorOrder));
    for (int index = 63; index >= 8; --index) order.push_back(index);
    for (int index : order) {
        auto i = static_cast<std::size_t>(index - 8);
        if (m_paletteUsed[i]) continue;
        m_palette[i] = rgb;
        m_paletteUsed[i] = true;
        m_paletteChanged = true;
        return static_cast<std::uint16_t>(index);
    }
    throw Error("A workbook holds at most 56 colours");
}

// Validates the font, resolves its colour and compares encoded bytes. A font identical to the
// default Arial 10 maps to 0, a font seen before gets its earlier index, and a new one is
// appended, up to 500.
int Workbook::addFont(const Font& font) {
    if (font.name.empty() || font.name.size() > 255) throw Error("Invalid font name");
    if (font.height < 20 || font.height > 8191) throw Error("Invalid font height");
    std::uint16_t color = font.color == kNoColor ? kAutomaticFontColor : colorIndex(font.color);
    std::string record = fontRecord(font, color);
    // A font with an explicit colour never matches here, because only kNoColor becomes 0x7FFF.
    if (record == fontRecord(Font{}, kAutomaticFontColor)) return 0;
    auto it = std::find(m_fonts.begin(), m_fonts.end(), record);
    if (it != m_fonts.end()) return kFirstUserFont + static_cast<int>(it - m_fonts.begin());
    if (m_fonts.size() >= 500) throw Error("Too many fonts");
    m_fonts.push_back(std::move(record));
    return kFirstUserFont + static_cast<int>(m_fonts.size()) - 1;
}

// Deduplicates by exact text, so formats that differ only in case get separate numbers.
int Workbook::addNumberFormat(std::string_view format) {
    if (format.empty() || format.size() > 255) throw Error("Invalid number format");
    auto it = std::find(m_numberFormats.begin(), m_numberFormats.end(), format);
    if (it != m_numberFormats.end())
        return kFirstCustomFormat + static_cast<int>(it - m_numberFormats.begin());
    // With 219 formats stored, 164 + 219 = 383 is past the last number, so the 220th format is
    // refused.
    if (kFirstCustomFormat + static_cast<int>(m_numberFormats.size()) > kLastCustomFormat)
        throw Error("Too many number formats");
    m_numberFormats.emplace_back(format);
    return kFirstCustomFormat + static_cast<int>(m_numberFormats.size()) - 1;
}

// Fonts 0 to 3 (the four default records) and those from addFont are accepted, as are the built-in
// formats 0 to 163 and those from addNumberFormat.
int Workbook::addStyle(const Style& style) {
    const int fontCount = kFirstUserFont + static_cast<int>(m_fonts.size());
    if (style.font < 0 || style.font == 4 || (style.font > 3 && style.font >= fontCount))
        throw Error("Unknown font " + std::to_string(style.font));
    if (style.numberFormat < 0 ||
        style.numberFormat >= kFirstCustomFormat + static_cast<int>(m_numberFormats.size()))
        throw Error("Unknown number format " + std::to_string(style.numberFormat));

    // These tables map the enums' order to XF codes: Center horizontally and Center vertically
    // give 2 | 1 << 4 = 0x12.
    static constexpr unsigned kHorizontal[] = {0, 1, 2, 3};
    static constexpr unsigned kVertical[] = {0, 1, 2};
    unsigned alignment =
        kHorizontal[static_cast<int>(style.hAlign)] | kVertical[static_cast<int>(style.vAlign)] << 4;

    std::uint32_t border1 = 0;
    std::uint32_t border2 = 0;
    if (style.border != kNoColor) {
        std::uint32_t c = colorIndex(style.border);
        border1 = 0x1111u | c << 16 | c << 23;  // thin left, right, top, bottom; left and right colours
        border2 = c | c << 7;                   // top and bottom colours
    }
    unsigned fillColors = kSystemForeground | (kSystemBackground << 7);
    // A filled cell uses its colour as the pattern foreground; the background stays the system
    // colour.
    if (style.fill != kNoColor) {
        border2 |= 1u << 26;  // solid pattern
        fillColors = colorIndex(style.fill) | (kSystemBackground << 7);
    }
    // A cell XF under the Normal style that states all of its attributes itself.
    std::string record =
        xfRecord(static_cast<unsigned>(style.font), static_cast<unsigned>(style.numberFormat), 0x0001,
                 alignment, 0xFC, border1, border2, fillColors);
    // Style{} encodes to exactly this record, so it maps to kDefaultStyle instead of adding a copy
    // of XF 15.
    if (record == xfRecord(0, 0, 0x0001, 0x20, 0xFC, 0, 0, kSystemForeground | (kSystemBackground << 7)))
        return kDefaultStyle;
    auto it = std::find(m_xfs.begin(), m_xfs.end(), record);
    // User XFs follow the 16 written first, so m_xfs[0] is XF 16; validStyle accepts the same
    // range.
    if (it != m_xfs.end()) return 16 + static_cast<int>(it - m_xfs.begin());
    if (m_xfs.size() >= kMaxStyles) throw Error("Too many cell styles");
    m_xfs.push_back(std::move(record));
    return 16 + static_cast<int>(m_xfs.size()) - 1;
}

Worksheet& Workbook::addWorksheet(std::string_view name) {
    if (name.empty() || name.size() > 31 || name.find_first_of("[]:\\?/*") != std::string_view::npos)
        throw Error("Invalid sheet name \"" + std::string(name) + "\"");
    for (const auto& sheet : m_sheets)
        if (equalsNoCase(sheet->name(), name))
            throw Error("Duplicate sheet name \"" + std::string(name) + "\"");
    // Worksheet's constructor is private and Workbook is its friend, so std::make_unique cannot
    // build it. The sheet keeps references to this workbook and to the string table. m_sheets is
    // declared after m_strings, so the sheets are destroyed first.
    m_sheets.push_back(std::unique_ptr<Worksheet>(new Worksheet(std::string(name), *this, *m_strings)));
    return *m_sheets.back();
}

// Writes the globals substream in record order. For each sheet it also notes the stream position
// of the BOUNDSHEET offset field, which save patches later.
void Workbook::buildGlobals(ChunkedBuffer& out, std::vector<std::uint64_t>& sheetOffsetFields) {
    auto rec = [&out](std::uint16_t type, const RecordData& data) { out.record(type, data.view()); };
    rec(kBof, RecordData().u16(0x0600).u16(0x0005).u16(0x0DBB).u16(0x07CC).u32(0x41).u32(0x06));
    rec(kCodePage, RecordData().u16(1200));
    rec(kWindow1,
        RecordData().u16(0).u16(0).u16(0x3A98).u16(0x22B0).u16(0x0038).u16(0).u16(0).u16(1).u16(0x0258));
    rec(kDateMode, RecordData().u16(0));

    // Indexes 0 to 3 are four copies of the default font; user fonts follow and are numbered from
    // 5.
    const std::string defaultFont = fontRecord(Font{}, kAutomaticFontColor);
    for (int i = 0; i < 4; ++i) out.record(kFontRecord, defaultFont);
    for (const std::string& font : m_fonts) out.record(kFontRecord, font);

    for (std::size_t i = 0; i < m_numberFormats.size(); ++i) {
        RecordData data;
        data.u16(static_cast<unsigned>(kFirstCustomFormat + i))
            .u16(static_cast<unsigned>(m_numberFormats[i].size()));
        appendCharacters(data, m_numberFormats[i]);
        rec(kFormat, data);
    }

    // XF numbering must agree with addStyle and kDefaultStyle: 15 style XFs, then the default cell
    // XF 15, then user XFs from 16.
    const std::string styleXfRecord = styleXf(false);
    for (int i = 0; i < 15; ++i) out.record(kXf, styleXfRecord);
    out.record(kXf, styleXf(true));
    for (const std::string& xf : m_xfs) out.record(kXf, xf);
    rec(kStyleRecord, RecordData().u16(0x8000).u8(0).u8(0xFF));  // Normal on XF 0

    // Written only when colorIndex replaced a default colour; each of the 56 entries is R, G, B
    // and a zero byte.
    if (m_paletteChanged) {
        RecordData data(2 + 4 * 56);
        data.u16(56);
        for (std::uint32_t rgb : m_palette) data.u8(rgb >> 16).u8(rgb >> 8).u8(rgb).u8(0);
        rec(kPalette, data);
    }

    for (const auto& sheet : m_sheets) {
        RecordData data;
        data.u32(0).u8(0).u8(0).u8(static_cast<unsigned>(sheet->name().size()));
        appendCharacters(data, sheet->name());
        // The offset is the first field of the data, right after the 4-byte record header; it
        // stays 0 until save patches it.
        sheetOffsetFields.push_back(out.size() + 4);
        rec(kBoundSheet, data);
    }

    // EXTSST offsets assume that `out` starts at stream position 0, which holds because the
    // globals are the stream's first bytes.
    m_strings->write(out);
    out.record(kEof, {});
}

// Finishing makes each sheet refuse further cells and heights. A second save finishes the sheets
// again without writing anything new into them.
void Workbook::save(const std::string& path) {
    if (m_sheets.empty()) throw Error("A workbook needs a worksheet");
    for (const auto& sheet : m_sheets) sheet->finish();

    ChunkedBuffer globals;
    std::vector<std::uint64_t> offsetFields;
    buildGlobals(globals, offsetFields);

    std::vector<std::string> prefixes;
    std::vector<std::string> suffixes;
    std::uint64_t position = globals.size();
    // Each prefix holds absolute positions (INDEX and DBCELL offsets), so sheets are laid out in
    // order, each starting where the previous one ends. BOUNDSHEET offsets are 32-bit, so a larger
    // start is refused before patching.
    for (std::size_t i = 0; i < m_sheets.size(); ++i) {
        if (position > 0xFFFFFFFF) throw Error("The workbook is too large for an Excel 97-2003 file");
        globals.patchU32(offsetFields[i], static_cast<std::uint32_t>(position));
        prefixes.push_back(m_sheets[i]->prefix(position));
        suffixes.push_back(m_sheets[i]->suffix(i == 0));
        position += prefixes.back().size() + m_sheets[i]->m_cellTable.size() + suffixes.back().size();
    }

    // Views are taken only once prefixes and suffixes stop growing, because a vector reallocation
    // can move the bytes of short strings.
    std::vector<std::string_view> pieces;
    for (const std::string& chunk : globals.chunks()) pieces.push_back(chunk);
    for (std::size_t i = 0; i < m_sheets.size(); ++i) {
        pieces.push_back(prefixes[i]);
        for (const std::string& chunk : m_sheets[i]->m_cellTable.chunks()) pieces.push_back(chunk);
        pieces.push_back(suffixes[i]);
    }

    platform::StagedFile file(path);
    writeCompoundFile([&file](std::string_view bytes) { file.write(bytes); }, "Workbook", pieces);
    file.commit();
}

}  // namespace kelta::xls
