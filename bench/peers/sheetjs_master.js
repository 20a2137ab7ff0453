// The product master workbook written with SheetJS (the xlsx package, BIFF8 output) from the rows
// that product_master_bench wrote as TSV: the same title block, header row, cells, date format,
// merged title, row height, widths and further sheets past row 65535 (the community edition writes no
// fonts, fills or borders). Prints "read_s" (reading and parsing the TSV, texts decoded from
// Windows-1252) and "write_s" (building the sheets and saving the workbook).
//
//   node sheetjs_master.js XLSX_PACKAGE_DIR TSV OUT.xls
'use strict';
const fs = require('fs');
const path = require('path');

const [packageDir, tsv, out] = process.argv.slice(2);
if (!out) {
    console.error('usage: node sheetjs_master.js XLSX_PACKAGE_DIR TSV OUT.xls');
    process.exit(2);
}
const XLSX = require(path.resolve(packageDir));

const now = () => Number(process.hrtime.bigint()) / 1e9;
const t0 = now();
const lines = new TextDecoder('windows-1252').decode(fs.readFileSync(tsv)).split('\n');
if (lines[lines.length - 1] === '') lines.pop();
const printLine = lines[0];
const kinds = lines[1].split('\t');
const names = lines[2].split('\t');
const unescapes = { '\\': '\\', t: '\t', r: '\r', n: '\n' };
const rows = new Array(lines.length - 3);
for (let i = 3; i < lines.length; ++i) {
    const fields = lines[i].split('\t');
    const row = new Array(fields.length + 1);
    row[0] = null;  // column A stays empty
    for (let c = 0; c < fields.length; ++c) {
        const f = fields[c];
        if (f === '\\N') row[c + 1] = null;
        else if (kinds[c] === 'T') row[c + 1] = f.includes('\\') ? f.replace(/\\([\\trn])/g, (_, x) => unescapes[x]) : f;
        else row[c + 1] = Number(f);
    }
    rows[i - 3] = row;
}
const t1 = now();

const perSheet = 65535 - 7;
const book = XLSX.utils.book_new();
const dateColumns = kinds.map((k, c) => (k === 'D' ? c + 1 : -1)).filter((c) => c >= 0);
const sheetCount = Math.max(1, Math.ceil(rows.length / perSheet));
for (let s = 0; s < sheetCount; ++s) {
    const part = rows.slice(s * perSheet, (s + 1) * perSheet);
    const aoa = [
        [null, 'Kelta Distribution Sistem'],
        [null, 'LUMO to KELTA EXPORT'],
        [null, printLine],
        [null, 'Pilihan Data : '],
        [],
        [],
        [null, ...names],
    ].concat(part);
    const sheet = XLSX.utils.aoa_to_sheet(aoa);
    for (let r = 7; r < aoa.length; ++r)
        for (const c of dateColumns) {
            const cell = sheet[XLSX.utils.encode_cell({ r, c })];
            if (cell) cell.z = 'dd/mm/yyyy';
        }
    sheet['!merges'] = [{ s: { r: 0, c: 1 }, e: { r: 0, c: 9 } }];
    sheet['!rows'] = [{ hpt: 56.25 }];
    sheet['!cols'] = [{ wch: 8.43 }].concat(names.map(() => ({ wch: 10 })));
    XLSX.utils.book_append_sheet(book, sheet, 'Sheet' + (s + 1));
}
XLSX.writeFile(book, out, { bookType: 'biff8' });
const t2 = now();
console.log(`read_s ${(t1 - t0).toFixed(3)}\nwrite_s ${(t2 - t1).toFixed(3)}`);
