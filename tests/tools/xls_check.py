#!/usr/bin/python3
"""Reads an .xls with xlrd (formatting_info=True) and prints what a reader sees, one fact per line.

    xls_check.py FILE [--all-cells] [--escape] [--cell SHEET ROW COL]...
    xls_check.py FILE --strings

Lines:
    warning TEXT                        anything xlrd logged while opening the file
    container streams=NAMES size=N      olefile's view of the compound file (when olefile is installed)
    structure ok|ERROR                  record sizes, sheet offsets, INDEX/DBCELL and EXTSST positions
    sheet S NAME rows=N cols=N          every sheet, S counted from 0
    sum S numbers=N texts=N blanks=N total=X chars=N   cell counts, sum of the numbers, length of the texts
    height S ROW TWIPS                  rows with a height set
    width S COL WIDTH                   columns with a width set
    merged S R1 R2 C1 C2                merged ranges (last row and column inclusive)
    cell S ROW COL TYPE VALUE | STYLE   cells asked for (all with --all-cells)
TYPE is text, number, date or blank; numbers print as %.17g, dates as YYYY-MM-DD (and the serial).
With --escape a text's backslash, tab, CR and LF print as \\, \t, \r and \n, so every cell stays on its line.
With --strings only the shared strings are read (the sheets are left alone), and two lines tell of them:
    strings N first=TEXT last=TEXT      xlrd's count of shared strings, the first and the last
    extsst per-bucket=N buckets=N ok|ERROR   EXTSST, each bucket checked against the string it counts to
STYLE: font=NAME/HEIGHT/bold|normal/COLOUR fill=COLOUR|none border=thin:COLOUR|none h=N v=N fmt=FORMAT
with colours as #RRGGBB or auto.
"""
import io
import struct
import sys

import xlrd


def colour(book, index):
    rgb = book.colour_map.get(index)
    if rgb is None:
        return "auto"
    return "#%02X%02X%02X" % rgb


def style(book, xf_index):
    xf = book.xf_list[xf_index]
    font = book.font_list[xf.font_index]
    parts = ["font=%s/%d/%s/%s" % (font.name, font.height, "bold" if font.weight == 700 and font.bold else
                                   "normal" if font.weight == 400 and not font.bold else "weight%d" % font.weight,
                                   colour(book, font.colour_index))]
    bg = xf.background
    parts.append("fill=%s" % (colour(book, bg.pattern_colour_index) if bg.fill_pattern == 1 else "none"))
    b = xf.border
    sides = [(b.left_line_style, b.left_colour_index), (b.right_line_style, b.right_colour_index),
             (b.top_line_style, b.top_colour_index), (b.bottom_line_style, b.bottom_colour_index)]
    if all(s[0] == 0 for s in sides):
        parts.append("border=none")
    elif len(set((s, colour(book, c)) for s, c in sides)) == 1 and sides[0][0] == 1:
        parts.append("border=thin:%s" % colour(book, sides[0][1]))
    else:
        parts.append("border=" + ",".join("%d:%s" % (s, colour(book, c)) for s, c in sides))
    parts.append("h=%d v=%d" % (xf.alignment.hor_align, xf.alignment.vert_align))
    parts.append("fmt=%s" % book.format_map[xf.format_key].format_str)
    return " ".join(parts)


ESCAPE = False


def text_value(text):
    if not ESCAPE:
        return text
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\r", "\\r").replace("\n", "\\n")


def cell_line(book, s, sheet, r, c):
    if r >= sheet.nrows or c >= sheet.row_len(r) or sheet.cell_type(r, c) == xlrd.XL_CELL_EMPTY:
        return "cell %d %d %d none" % (s, r, c)
    cell = sheet.cell(r, c)
    if cell.ctype == xlrd.XL_CELL_TEXT:
        value = "text " + text_value(cell.value)
    elif cell.ctype == xlrd.XL_CELL_NUMBER:
        value = "number %.17g" % cell.value
    elif cell.ctype == xlrd.XL_CELL_DATE:
        try:
            y, m, d, _, _, _ = xlrd.xldate_as_tuple(cell.value, book.datemode)
            value = "date %04d-%02d-%02d %.17g" % (y, m, d, cell.value)
        except xlrd.xldate.XLDateError:
            value = "date ? %.17g" % cell.value
    elif cell.ctype == xlrd.XL_CELL_BLANK:
        value = "blank"
    else:
        value = "other %r" % (cell.value,)
    return "cell %d %d %d %s | %s" % (s, r, c, value, style(book, cell.xf_index))


def records(data):
    pos = 0
    while pos + 4 <= len(data):
        rtype, size = struct.unpack_from("<HH", data, pos)
        yield pos, rtype, data[pos + 4:pos + 4 + size]
        pos += 4 + size


def sst_string_starts(data, sst_pos):
    """Stream positions of the strings of the SST at sst_pos, walking its CONTINUE records."""
    recs = []
    for pos, rtype, body in records(data[sst_pos:]):
        if recs and rtype != 0x003C:
            break
        recs.append((sst_pos + pos, body))
    unique = struct.unpack_from("<I", recs[0][1], 4)[0]
    starts = {}
    r, off = 0, 8
    for _ in range(unique):
        if off >= len(recs[r][1]):
            r, off = r + 1, 0
        starts[recs[r][0] + 4 + off] = 4 + off
        cch, flags = struct.unpack_from("<HB", recs[r][1], off)
        if flags & ~1:
            raise ValueError("unexpected string flags %#x" % flags)
        off += 3
        left = cch
        while left:
            width = 2 if flags & 1 else 1
            if off >= len(recs[r][1]):
                r, off = r + 1, 0
                flags = recs[r][1][0]
                width = 2 if flags & 1 else 1
                off = 1
            n = min(left, (len(recs[r][1]) - off) // width)
            if n == 0:
                raise ValueError("character split inside a record")
            off += n * width
            left -= n
    return starts


def structure(data):
    """Checks what xlrd does not read: record sizes, INDEX/DBCELL and EXTSST positions."""
    recs = list(records(data))
    by_pos = {pos: (rtype, body) for pos, rtype, body in recs}
    for pos, rtype, body in recs:
        if len(body) > 8224:
            return "record %#06x at %d has %d bytes" % (rtype, pos, len(body))
        if rtype == 0x0085:
            target = struct.unpack_from("<I", body, 0)[0]
            if by_pos.get(target, (0,))[0] != 0x0809:
                return "BOUNDSHEET points to %d, no BOF there" % target
        if rtype == 0x00FF:
            sst_pos = next(p for p, t, _ in recs if t == 0x00FC)
            starts = sst_string_starts(data, sst_pos)
            for k in range(2, len(body), 8):
                ib, cb = struct.unpack_from("<IH", body, k)
                if starts.get(ib) != cb:
                    return "EXTSST bucket at %d/%d is no string start" % (ib, cb)
        if rtype == 0x020B:
            ibxf = struct.unpack_from("<I", body, 12)[0]
            if by_pos.get(ibxf, (0,))[0] != 0x0055:
                return "INDEX: no DEFCOLWIDTH at %d" % ibxf
            for k in range(16, len(body), 4):
                db = struct.unpack_from("<I", body, k)[0]
                if by_pos.get(db, (0,))[0] != 0x00D7:
                    return "INDEX: no DBCELL at %d" % db
                dbody = by_pos[db][1]
                first_row = db - struct.unpack_from("<I", dbody, 0)[0]
                if by_pos.get(first_row, (0,))[0] != 0x0208:
                    return "DBCELL at %d: no ROW at %d" % (db, first_row)
                rows = []
                p = first_row
                while by_pos[p][0] == 0x0208:
                    rows.append(struct.unpack_from("<HHH", by_pos[p][1], 0))
                    p += 4 + len(by_pos[p][1])
                if len(rows) * 2 + 4 != len(dbody):
                    return "DBCELL at %d: %d offsets for %d rows" % (db, (len(dbody) - 4) // 2, len(rows))
                cell = first_row + 20
                for i, (row, _, col_mac) in enumerate(rows):
                    cell += struct.unpack_from("<H", dbody, 4 + 2 * i)[0]
                    if cell not in by_pos:
                        return "DBCELL at %d: offset into a record" % db
                    ctype, cbody = by_pos[cell]
                    at_row = None if ctype == 0x00D7 else struct.unpack_from("<H", cbody, 0)[0]
                    # a row without cells points where the next row's cells begin
                    if (col_mac > 0 and at_row != row) or (col_mac == 0 and at_row is not None and at_row <= row):
                        return "DBCELL at %d: row %d points at %r" % (db, row, at_row)
    return "ok"


def bucket_starts(data, sst_pos, per_bucket):
    """(stream position, offset in its record) of every per_bucket-th string of the SST at sst_pos."""
    recs = []
    for pos, rtype, body in records(data[sst_pos:]):
        if recs and rtype != 0x003C:
            break
        recs.append((sst_pos + pos, body))
    unique = struct.unpack_from("<I", recs[0][1], 4)[0]
    starts = []
    r, off = 0, 8
    body = recs[0][1]
    unpack = struct.unpack_from
    for i in range(unique):
        if off >= len(body):
            r, off = r + 1, 0
            body = recs[r][1]
        if i % per_bucket == 0:
            starts.append((recs[r][0] + 4 + off, 4 + off))
        cch, flags = unpack("<HB", body, off)
        off += 3
        width = 2 if flags & 1 else 1
        if off + cch * width <= len(body):
            off += cch * width
            continue
        left = cch
        while left:
            if off >= len(body):
                r = r + 1
                body = recs[r][1]
                width = 2 if body[0] & 1 else 1
                off = 1
            n = min(left, (len(body) - off) // width)
            off += n * width
            left -= n
    return starts


def strings_report(path):
    import olefile
    book = xlrd.open_workbook(path, on_demand=True)
    shared = book._sharedstrings
    out = ["strings %d first=%s last=%s" % (len(shared), shared[0], shared[-1])]
    data = olefile.OleFileIO(path).openstream("Workbook").read()
    sst_pos = ext = None
    for pos, rtype, body in records(data):
        if rtype == 0x00FC:
            sst_pos = pos
        elif rtype == 0x00FF:
            ext = body
            break
    per_bucket = struct.unpack_from("<H", ext, 0)[0]
    buckets = [struct.unpack_from("<IH", ext, k) for k in range(2, len(ext), 8)]
    expected = bucket_starts(data, sst_pos, per_bucket)
    verdict = "ok" if buckets == expected else "ERROR %d buckets, %d expected" % (len(buckets), len(expected))
    out.append("extsst per-bucket=%d buckets=%d %s" % (per_bucket, len(buckets), verdict))
    sys.stdout.write("\n".join(out) + "\n")


def main(argv):
    path = argv[1]
    if "--strings" in argv:
        strings_report(path)
        return
    global ESCAPE
    all_cells = "--all-cells" in argv
    ESCAPE = "--escape" in argv
    probes = []
    i = 2
    while i < len(argv):
        if argv[i] == "--cell":
            probes.append(tuple(int(x) for x in argv[i + 1:i + 4]))
            i += 4
        else:
            i += 1
    out = []
    log = io.StringIO()
    book = xlrd.open_workbook(path, formatting_info=True, logfile=log)
    for line in log.getvalue().splitlines():
        if line.strip():
            out.append("warning " + line.strip())
    try:
        import olefile
        ole = olefile.OleFileIO(path)
        names = sorted("/".join(entry) for entry in ole.listdir())
        out.append("container streams=%s size=%d" % (",".join(names), ole.get_size("Workbook")))
        try:
            out.append("structure " + structure(ole.openstream("Workbook").read()))
        except Exception as e:  # a malformed stream is a finding, not a crash
            out.append("structure error %r" % (e,))
        ole.close()
    except ImportError:
        pass
    for s in range(book.nsheets):
        sheet = book.sheet_by_index(s)
        out.append("sheet %d %s rows=%d cols=%d" % (s, sheet.name, sheet.nrows, sheet.ncols))
        counts = {"numbers": 0, "texts": 0, "blanks": 0}
        total = 0.0
        chars = 0
        for r in range(sheet.nrows):
            for cell in sheet.row(r):
                if cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                    counts["numbers"] += 1
                    total += cell.value
                elif cell.ctype == xlrd.XL_CELL_TEXT:
                    counts["texts"] += 1
                    chars += len(cell.value)
                elif cell.ctype == xlrd.XL_CELL_BLANK:
                    counts["blanks"] += 1
        out.append("sum %d numbers=%d texts=%d blanks=%d total=%.17g chars=%d"
                   % (s, counts["numbers"], counts["texts"], counts["blanks"], total, chars))
        for r, info in sorted(sheet.rowinfo_map.items()):
            if info.height_mismatch:
                out.append("height %d %d %d" % (s, r, info.height))
        for c, info in sorted(sheet.colinfo_map.items()):
            out.append("width %d %d %d" % (s, c, info.width))
        for r1, r2, c1, c2 in sorted(sheet.merged_cells):
            out.append("merged %d %d %d %d %d" % (s, r1, r2 - 1, c1, c2 - 1))
        if all_cells:
            for r in range(sheet.nrows):
                for c in range(sheet.row_len(r)):
                    if sheet.cell_type(r, c) != xlrd.XL_CELL_EMPTY:
                        out.append(cell_line(book, s, sheet, r, c))
    for s, r, c in probes:
        out.append(cell_line(book, s, book.sheet_by_index(s), r, c))
    sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8"))


if __name__ == "__main__":
    main(sys.argv)
