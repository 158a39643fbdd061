"""Workbooks made and read by the reference tools, for the spreadsheet layer's tests.

write-xlsx PATH   a workbook by openpyxl; its second sheet is then turned to shared strings and the formula
                  cell given a stored result, which openpyxl never writes
write-xls PATH    a binary workbook by xlwt
write-bad DIR     broken packages: truncated.xlsx, noworkbook.xlsx, billionrows.xlsx, sharedpast.xlsx,
                  and farcells.xls, whose sheets claim every cell of the format
dump PATH         every cell of an .xlsx as read by openpyxl, one JSON list per cell:
                  [sheet, row, col, kind, value] with 0-based row and column; texts with the format's
                  "_xHHHH_" escapes decoded by openpyxl's own rule (its cell reader leaves them as stored)
"""
import datetime
import json
import re
import struct
import sys
import zipfile


def write_xlsx(path):
    import openpyxl
    from openpyxl.styles import Font

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Points"
    ws["A1"] = "scan"
    ws["B1"] = "value"
    ws["A2"] = "scanA"
    ws["B2"] = 1.5
    ws["A3"] = "scanB"
    ws["B3"] = -2.25e-3
    ws["C3"].font = Font(bold=True)  # styled, without a value: blank
    ws["B5"] = "=SUM(B2:B3)"
    ws["A6"] = True
    ws["A7"] = datetime.date(2024, 4, 23)
    ws["A8"] = "Grüße, ñ"
    s2 = wb.create_sheet("Second")
    s2["A1"] = "shared one"
    s2["B1"] = "shared two"
    s2["A2"] = "shared one"
    s2["C10"] = 7
    wb.save(path)

    # Second sheet: inline strings -> a shared-string table; formula: a stored result.
    with zipfile.ZipFile(path) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    table = []

    def to_shared(m):
        text = m.group(2)
        if text not in table:
            table.append(text)
        return '<c r="%s" t="s"><v>%d</v></c>' % (m.group(1), table.index(text))

    sheet2 = parts["xl/worksheets/sheet2.xml"].decode()
    sheet2 = re.sub(r'<c r="([A-Z]+[0-9]+)" t="inlineStr"><is><t>([^<]*)</t></is></c>', to_shared, sheet2)
    parts["xl/worksheets/sheet2.xml"] = sheet2.encode()
    sheet1 = parts["xl/worksheets/sheet1.xml"].decode()
    sheet1 = sheet1.replace("<f>SUM(B2:B3)</f><v></v>", "<f>SUM(B2:B3)</f><v>1.49775</v>")
    parts["xl/worksheets/sheet1.xml"] = sheet1.encode()
    sst = ('<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="%d" uniqueCount="%d">'
           % (len(table), len(table)) + "".join("<si><t>%s</t></si>" % t for t in table) + "</sst>")
    parts["xl/sharedStrings.xml"] = sst.encode()
    rels = parts["xl/_rels/workbook.xml.rels"].decode()
    rels = rels.replace("</Relationships>",
                        '<Relationship Id="rIdSst" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                        'relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>')
    parts["xl/_rels/workbook.xml.rels"] = rels.encode()
    types = parts["[Content_Types].xml"].decode()
    types = types.replace("</Types>",
                          '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-'
                          'officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
    parts["[Content_Types].xml"] = types.encode()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)


def write_xls(path):
    import xlwt

    wb = xlwt.Workbook()
    ws = wb.add_sheet("Points")
    ws.write(0, 0, "scan")
    ws.write(0, 1, "value")
    ws.write(1, 0, "scanA")
    ws.write(1, 1, 1.5)
    ws.write(2, 0, "scanB")
    ws.write(2, 1, 42)
    ws.write(3, 0, "Grüße")
    ws.write(4, 1, datetime.date(2024, 4, 23), xlwt.easyxf(num_format_str="YYYY-MM-DD"))
    s2 = wb.add_sheet("Second")
    s2.write(9, 2, -7.25)
    wb.save(path)


def write_bad(folder):
    good = folder + "/good.xlsx"
    write_xlsx(good)
    data = open(good, "rb").read()
    open(folder + "/truncated.xlsx", "wb").write(data[: len(data) // 2])
    with zipfile.ZipFile(good) as z:
        parts = {n: z.read(n) for n in z.namelist()}

    def variant(name, change):
        changed = dict(parts)
        change(changed)
        with zipfile.ZipFile(folder + "/" + name, "w", zipfile.ZIP_DEFLATED) as z:
            for n, d in changed.items():
                z.writestr(n, d)

    def no_workbook(p):
        del p["xl/workbook.xml"]

    def billion_rows(p):
        p["xl/worksheets/sheet1.xml"] = re.sub(
            rb'<dimension ref="[^"]*"/>', b'<dimension ref="A1:B1000000000"/>', p["xl/worksheets/sheet1.xml"])
        assert b"B1000000000" in p["xl/worksheets/sheet1.xml"]

    def shared_past(p):
        p["xl/worksheets/sheet2.xml"] = p["xl/worksheets/sheet2.xml"].replace(
            b'<c r="B1" t="s"><v>1</v></c>', b'<c r="B1" t="s"><v>2</v></c>')
        assert b"<v>2</v>" in p["xl/worksheets/sheet2.xml"]

    import xlwt

    far = xlwt.Workbook()
    for n in range(3):
        far.add_sheet("S%d" % n).write(65535, 255, 1.0)
    far.save(folder + "/farcells.xls")

    variant("noworkbook.xlsx", no_workbook)
    variant("billionrows.xlsx", billion_rows)
    variant("sharedpast.xlsx", shared_past)

    # Compound files whose structures point outside them, made from a sound one by changing one field.
    write_xls(folder + "/sound.xls")
    sound = bytearray(open(folder + "/sound.xls", "rb").read())
    fat_sector = struct.unpack_from("<I", sound, 76)[0]
    dir_sector = struct.unpack_from("<I", sound, 48)[0]
    fat_at = (fat_sector + 1) * 512
    dir_at = (dir_sector + 1) * 512
    entries = [bytes(sound[dir_at + 128 * i:dir_at + 128 * i + 64]).decode("utf-16-le").split("\0")[0]
               for i in range(4)]
    book = dir_at + 128 * entries.index("Workbook")

    def broken(name, offset, value):
        data = bytearray(sound)
        struct.pack_into("<I", data, offset, value)
        open(folder + "/" + name, "wb").write(data)

    broken("longstream.xls", book + 120, 1 << 20)               # the stream states 1 MiB in a 5 KiB file
    broken("fatoutside.xls", fat_at, 1000)                      # sector 0 is followed by sector 1000
    broken("dirloop.xls", fat_at + 4 * dir_sector, dir_sector)  # the directory's chain runs in a circle
    broken("sectorshift.xls", 30, 7)                            # sectors of 128 bytes


def dump(path):
    import openpyxl
    from openpyxl.utils.escape import unescape

    wb = openpyxl.load_workbook(path)
    out = []
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for c in row:
                v = c.value
                if v is None:
                    continue
                if isinstance(v, bool):
                    kind = "bool"
                elif isinstance(v, (int, float)):
                    kind = "number"
                elif isinstance(v, str) and c.data_type == "f":
                    kind = "formula"
                else:
                    kind = "string"
                    v = unescape(str(v))
                out.append([ws.title, c.row - 1, c.column - 1, kind, v])
    widths = {ws.title: [[d.min, d.max, d.width, bool(d.hidden)] for d in ws.column_dimensions.values() if d.width]
              for ws in wb.worksheets}
    print(json.dumps({"cells": out, "widths": widths}))


if __name__ == "__main__":
    {"write-xlsx": write_xlsx, "write-xls": write_xls, "write-bad": write_bad, "dump": dump}[sys.argv[1]](sys.argv[2])
