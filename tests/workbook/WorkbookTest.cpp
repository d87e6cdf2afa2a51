// The spreadsheet readers over real workbooks written by openpyxl, xlwt and LibreOffice, over
// hand-made parts for what those writers never produce, and over broken and hostile files.
#include "workbook/Workbook.h"
#include "workbook/WorkbookInternal.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include <functional>
#include <map>
#include <optional>

#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarvelo;

namespace {

// The build must define the macro as a quoted path, because QStringLiteral accepts a string
// literal only.
const QString kFixtures = QStringLiteral(TARVELO_WORKBOOK_FIXTURES);

QString fixture(const char* name) { return kFixtures + u'/' + QString::fromUtf8(name); }

CellValue num(double n) { return CellValue::ofNumber(n); }
CellValue txt(const char* s) { return CellValue::ofText(QString::fromUtf8(s)); }
CellValue empty() { return {}; }

// Text for failure messages. The last return is reached only by a kind outside the three cases.
std::string describe(const CellValue& v) {
    switch (v.kind) {
    case CellValue::Kind::Empty: return "Empty";
    case CellValue::Kind::Number: return "Number " + std::to_string(v.number);
    case CellValue::Kind::Text: return "Text \"" + v.text.toStdString() + "\"";
    }
    return "?";
}

// Numbers are compared only when both sides are numbers, so a wrong kind is reported once and not
// again as a wrong value. The text is compared for every kind, which also demands that a number or
// an empty cell carries no text. The boolean and error flags are not compared here: tests that
// care check them on their own.
void expectCell(Sheet& sheet, const char* address, const CellValue& want, const std::string& where) {
    const CellValue got = sheet.cell(QString::fromLatin1(address));
    EXPECT_EQ(got.kind, want.kind) << where << " " << address << ": " << describe(got);
    if (got.kind == CellValue::Kind::Number && want.kind == CellValue::Kind::Number) {
        EXPECT_DOUBLE_EQ(got.number, want.number) << where << " " << address;
    }
    EXPECT_EQ(got.text, want.text) << where << " " << address;
}

// The cells every writer was given in the same way (see make_fixtures.py).
const std::vector<std::pair<const char*, CellValue>> kCommonCells = {
    {"A1", txt("Código")},
    {"C1", txt("Preço 1")},
    {"J1", txt("Tabela")},
    {"A2", num(1000100)},
    {"B2", txt("KORVANE")},
    {"C2", num(12.5)},
    {"D2", num(11.9)},
    {"E2", txt("S")},
    {"H2", txt("NÃO")},
    {"I2", num(1)},
    {"J2", empty()},
    {"A3", num(1000200)},
    {"B3", txt("  korvane ")},
    {"C3", num(0)},
    {"D3", num(10)},
    {"E3", empty()},
    {"J3", txt("sim")},
    {"A4", txt("1000300")},
    {"C4", txt("15,90")},
    {"D4", txt("15.90")},
    {"G4", txt("B")},
    {"A5", num(1000400)},
    {"B5", empty()},
    {"C5", num(7.25)},
    {"A6", num(1000500)},
    {"B6", txt("KORVANE")},
    {"A7", num(5000100)},
    {"C7", num(45366)},
    {"E7", num(1)},
    {"A8", empty()},
    {"B8", empty()},
    {"A9", num(1000600)},
    {"C9", num(1e-7)},
    {"D9", num(-3.5)},
    {"H9", txt("Ação ç ü 日本")},
    {"A10", empty()},
    {"K2", empty()},
    {"XFD1048576", empty()},
};

// What may differ from writer to writer. All that the files have in common is in kCommonCells, so
// a new writer needs only one more entry in the instantiation below.
struct WriterCase {
    const char* file;
    // Formulas, as each writer caches them: LibreOffice's .xlsx keeps both results, its .xls
    // keeps the number and 0 for the text; openpyxl keeps none; xlwt keeps an empty text.
    CellValue c6, d6;
    // The two LibreOffice files reach row 12, where their rich-text cell A12 stands; the other two
    // end at row 9.
    int rows;
    bool booleanFlag; // the TRUE of E7 kept as a boolean (LibreOffice's .xlsx makes it a number)
};

class WriterTest : public ::testing::TestWithParam<WriterCase> {};

// The two sheets are read in turn from one open workbook, so the test also covers the change from
// one sheet to another. Sheets are numbered from 1.
TEST_P(WriterTest, ReadsTheSameCellsAsEveryOtherWriter) {
    const WriterCase& c = GetParam();
    auto book = Workbook::open(fixture(c.file));
    ASSERT_EQ(book->sheetCount(), 2);
    EXPECT_FALSE(book->date1904());
    Sheet& list = book->sheet(1);
    EXPECT_EQ(list.name(), QStringLiteral("Lista"));
    for (const auto& [address, want] : kCommonCells) expectCell(list, address, want, c.file);
    expectCell(list, "C6", c.c6, c.file);
    expectCell(list, "D6", c.d6, c.file);
    // expectCell leaves the flag out, and E7 is the number 1 in each file, so only this line tells
    // a kept boolean from a plain number.
    EXPECT_EQ(list.cell("E7").boolean, c.booleanFlag) << c.file;
    EXPECT_EQ(list.rowCount(), c.rows) << c.file;

    Sheet& other = book->sheet(2);
    EXPECT_EQ(other.name(), QStringLiteral("Outra"));
    expectCell(other, "A1", txt("Segunda aba"), c.file);
    expectCell(other, "B2", num(42), c.file);
    expectCell(other, "C3", txt("fim"), c.file);
    // Row 2 is asked for again after row 3, so this read goes backwards, and the cell has to be
    // empty although its row holds B2.
    expectCell(other, "A2", empty(), c.file);
    // Back on the first sheet after the second one was read.
    expectCell(list, "B2", txt("KORVANE"), c.file);
}

INSTANTIATE_TEST_SUITE_P(Writers, WriterTest,
                         ::testing::Values(WriterCase{"lista-openpyxl.xlsx", empty(), empty(), 9, true},
                                           WriterCase{"lista-libreoffice.xlsx", num(25), txt("KORVANE-X"), 12, false},
                                           WriterCase{"lista-libreoffice.xls", num(25), num(0), 12, false},
                                           WriterCase{"lista-xlwt.xls", txt(""), txt(""), 9, true}),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in a
                             // parameter name, so "lista-xlwt.xls" becomes "lista_xlwt_xls".
                             std::string n = info.param.file;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(Xlsx, RichTextRunsAreJoined) {
    auto book = Workbook::open(fixture("lista-libreoffice.xlsx"));
    expectCell(book->sheet(1), "A12", txt("Preço especial só hoje"), "libreoffice");
    auto xls = Workbook::open(fixture("lista-libreoffice.xls"));
    expectCell(xls->sheet(1), "A12", txt("Preço especial só hoje"), "libreoffice .xls");
}

// Parts no writer here produces: inline strings with runs, phonetic runs, escapes, rows and
// cells without numbers, ISO dates in a 1904 workbook, a cached error, a chart sheet between
// worksheets, a main part under another name, targets with "/" and "..".
TEST(Xlsx, HandMadeCases) {
    auto book = Workbook::open(fixture("casos-a-mao.xlsx"));
    // Serial numbers of the 1904 system are 1462 lower than those of the 1900 system. D2 therefore
    // expects 45366 - 1462 + 0.5 = 43904.5, which is noon on 2024-03-15.
    EXPECT_TRUE(book->date1904());
    // The chart sheet between the worksheets is not counted, so number 2 is the worksheet that
    // follows it.
    ASSERT_EQ(book->sheetCount(), 2);
    Sheet& first = book->sheet(1);
    EXPECT_EQ(first.name(), QStringLiteral("Primeira"));
    // E1 must keep the characters _x0041_ as they are; a reader that decoded them would return the
    // letter A. F2, G2, A3 and A5 have to read as empty, not fail.
    const std::vector<std::pair<const char*, CellValue>> cells = {
        {"A1", txt("inline")},
        {"B1", txt("dois trechos")},
        {"C1", txt("  com brancos  ")},
        {"D1", txt("Rico")},
        {"E1", txt("linha\rquebrada e _x0041_")},
        {"A2", num(0)},
        {"B2", num(2500)},
        {"C2", txt("#DIV/0!")},
        {"D2", num(45366 - 1462 + 0.5)},
        {"E2", txt("ab")},
        {"F2", empty()},
        {"G2", empty()},
        {"A3", empty()},
        {"B5", num(1000100)},
        {"AA5", num(0)},
        {"A5", empty()},
    };
    for (const auto& [address, want] : cells) expectCell(first, address, want, "hand-made");
    // A boolean is a number with a flag, here 0 for false, and a cached error is its text with a
    // flag. The table above covers the values, these two lines the flags.
    EXPECT_TRUE(first.cell("A2").boolean);
    EXPECT_TRUE(first.cell("C2").error);
    EXPECT_EQ(first.rowCount(), 5); // no dimension recorded: counted from the data

    Sheet& second = book->sheet(2);
    EXPECT_EQ(second.name(), QStringLiteral("Segunda"));
    expectCell(second, "C4", num(44), "hand-made");
    EXPECT_EQ(second.rowCount(), 4);
}

// Forward, then back (which streams the sheet again), rows missing from the file, the same row
// twice, by A1 address and by number.
TEST(Xlsx, ReadsInAnyOrder) {
    for (const char* file : {"lista-openpyxl.xlsx", "lista-libreoffice.xlsx", "lista-xlwt.xls"}) {
        auto book = Workbook::open(fixture(file));
        Sheet& s = book->sheet(1);
        // Starting at row 9 makes the next reads go back, first to row 8 and then to row 2. The
        // second read of A2 must give the same cell without moving on.
        expectCell(s, "H9", txt("Ação ç ü 日本"), file);
        expectCell(s, "A8", empty(), file);
        expectCell(s, "A2", num(1000100), file);
        expectCell(s, "A2", num(1000100), file);
        // The numeric form takes the row first: 3, 2 is B3.
        EXPECT_EQ(s.cell(3, 2), txt("  korvane ")) << file;
        // Row 100 lies past the data of each file. It reads as empty, and the sheet must still
        // find row 4 afterwards.
        expectCell(s, "A100", empty(), file);
        expectCell(s, "A4", txt("1000300"), file);
        expectCell(s, "$B$9", txt("PELUVA"), file);
        expectCell(s, "b9", txt("PELUVA"), file);
    }
}

TEST(Address, ParsesAndFormats) {
    struct Case {
        const char* text;
        bool ok;
        int row, column;
    };
    // The largest address is XFD1048576. XFD is column 24 × 676 + 6 × 26 + 4 = 16384, so XFE and
    // row 1048577 are the first ones outside. Leading zeros, spaces, signs and ranges are refused,
    // while lower case and "$" are accepted.
    const Case cases[] = {
        {"A1", true, 1, 1},    {"B7", true, 7, 2},        {"$B$7", true, 7, 2},
        {"z26", true, 26, 26}, {"AA10", true, 10, 27},    {"XFD1048576", true, 1048576, 16384},
        {"XFE1", false, 0, 0}, {"A1048577", false, 0, 0}, {"A0", false, 0, 0},
        {"A01", false, 0, 0},  {"7B", false, 0, 0},       {"", false, 0, 0},
        {"B", false, 0, 0},    {"7", false, 0, 0},        {"A1 ", false, 0, 0},
        {" A1", false, 0, 0},  {"B-1", false, 0, 0},      {"ABCD1", false, 0, 0},
        {"Ç1", false, 0, 0},   {"A1:B2", false, 0, 0},
    };
    for (const Case& c : cases) {
        int row = 0, column = 0;
        EXPECT_EQ(parseCellAddress(QString::fromUtf8(c.text), row, column), c.ok) << c.text;
        // After a refusal row and column are not looked at, so the test promises nothing about
        // their values.
        if (c.ok) {
            EXPECT_EQ(row, c.row) << c.text;
            EXPECT_EQ(column, c.column) << c.text;
        }
    }
    EXPECT_EQ(cellAddress(7, 2), QStringLiteral("B7"));
    // Columns have no digit for zero: 26 is still the single letter Z, and 27 starts the
    // two-letter names with AA.
    EXPECT_EQ(cellAddress(1, 26), QStringLiteral("Z1"));
    EXPECT_EQ(cellAddress(1, 27), QStringLiteral("AA1"));
    EXPECT_EQ(cellAddress(1048576, 16384), QStringLiteral("XFD1048576"));
}

// Writes an .xlsx from its parts through libzip; `deflate` compresses them.
QString writeXlsx(const QString& dir, const char* name, const std::map<std::string, QByteArray>& parts,
                  bool deflate = true) {
    const QString path = dir + u'/' + QString::fromUtf8(name);
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // EXPECT is used because ASSERT returns without a value, which a function that returns a
    // QString does not allow.
    EXPECT_NE(z, nullptr);
    for (const auto& [part, data] : parts) {
        // libzip keeps only the pointer and reads the bytes in zip_close. They belong to the
        // caller's map, which lives through this whole call.
        zip_source_t* src = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
        const zip_int64_t i = zip_file_add(z, part.c_str(), src, ZIP_FL_OVERWRITE);
        // Stored parts keep their bytes readable in the file, which the checksum test needs to
        // find and change a number.
        zip_set_file_compression(z, zip_uint64_t(i), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 9);
    }
    EXPECT_EQ(zip_close(z), 0);
    return path;
}

const char* kNs = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                  "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// A minimal workbook of one sheet with the given sheet and shared-string parts.
std::map<std::string, QByteArray> minimalParts(const QByteArray& sheet, const QByteArray& strings = {}) {
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    std::map<std::string, QByteArray> parts;
    parts["xl/workbook.xml"] = QByteArray("<workbook ") + kNs +
                               "><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"r1\"/></sheets></workbook>";
    // The relationship to the shared strings is there even when the caller gives none and the part
    // is left out. Tests without strings thus also show that the reader accepts a target that does
    // not exist.
    parts["xl/_rels/workbook.xml.rels"] =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"r1\" Type=\"" +
        rel +
        "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"r2\" Type=\"" +
        rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
    // The caller's XML lands inside sheetData. A test that needs something before it, or a part
    // cut short, changes or replaces this entry in the returned map.
    parts["xl/worksheets/sheet1.xml"] = QByteArray("<worksheet ") + kNs + "><sheetData>" + sheet +
                                        "</sheetData></worksheet>";
    if (!strings.isEmpty()) parts["xl/sharedStrings.xml"] = QByteArray("<sst ") + kNs + ">" + strings + "</sst>";
    return parts;
}

// Only WorkbookError is turned into text. Another exception type passes through and fails the
// test, which keeps the rule that refusals are WorkbookErrors. "(no error)" matches none of the
// expected phrases, so a missing refusal shows in the failure message.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const WorkbookError& e) { return e.what(); }
    return "(no error)";
}

// Some faults show when the workbook or a sheet is opened, others only when the reading reaches
// their row. Walking 30 rows by 12 columns of each sheet brings out both kinds.
void readAll(const QString& path) {
    auto book = Workbook::open(path);
    for (int s = 1; s <= book->sheetCount(); ++s) {
        Sheet& sheet = book->sheet(s);
        for (int r = 1; r <= 30; ++r)
            for (int c = 1; c <= 12; ++c) sheet.cell(r, c);
        sheet.rowCount();
    }
}

// The XML forms a sheet may take, whoever wrote it: entities and character references,
// CDATA, comments and processing instructions, prefixed element names, single quotes, a ">"
// inside an attribute value, whitespace inside tags.
TEST(Xlsx, SheetXmlForms) {
    QTemporaryDir dir;
    // Each oddity has its cell: C1 has a ">" in an attribute and blanks around 42, D1 a formula
    // whose cached text counts, A2 a line break and a tab between its attributes, and B2 an
    // exponent, -1.5e3 being -1500.
    const QByteArray rows =
        "<?mso-application progid=\"Excel.Sheet\"?><!-- um comentário -->"
        "<row r='1'><c r='A1' t='inlineStr'><is><t>a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos; "
        "&#231;&#xE3;&#x1F600;</t></is></c>"
        "<c r=\"B1\" t=\"inlineStr\"><is><t><![CDATA[<cru> & cozido]]></t></is></c>"
        "<c r=\"C1\" cm=\"a>b\" ><v> 42 </v></c><c r=\"D1\" t=\"str\"><f>\"x\"&amp;\"y\"</f><v>x&amp;y</v></c></row>\n"
        "  <row r=\"2\" ><c\nr=\"A2\"\tt=\"s\"><v>0</v></c><!-- entre --><c r=\"B2\"><v>-1.5e3</v></c></row>";
    auto parts = minimalParts(rows, "<si><t>compartilhado</t></si>");
    // The same cells with every element under a prefix.
    QByteArray prefixed = parts["xl/worksheets/sheet1.xml"];
    prefixed
        .replace("<worksheet ", "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" ")
        .replace("</worksheet>", "</x:worksheet>");
    for (const char* tag : {"sheetData", "row", "c", "v", "is", "t", "f"}) {
        // A name is replaced only when ">", a space or a line break follows it. The "<c" of the
        // text "<cru>" therefore stays as it is, while the cell written with a line break after
        // its name is still found.
        prefixed.replace(QByteArray("<") + tag + ">", QByteArray("<x:") + tag + ">")
            .replace(QByteArray("<") + tag + " ", QByteArray("<x:") + tag + " ")
            .replace(QByteArray("<") + tag + "\n", QByteArray("<x:") + tag + "\n")
            .replace(QByteArray("</") + tag + ">", QByteArray("</x:") + tag + ">");
    }
    const QString plain = writeXlsx(dir.path(), "formas.xlsx", parts);
    parts["xl/worksheets/sheet1.xml"] = prefixed;
    const QString withPrefix = writeXlsx(dir.path(), "prefixos.xlsx", parts);
    // Both files must give the same cells, as a prefix bound to the same namespace changes nothing
    // in the meaning.
    for (const QString& path : {plain, withPrefix}) {
        auto book = Workbook::open(path);
        Sheet& s = book->sheet(1);
        const std::string where = path.toStdString();
        expectCell(s, "A1",
                   CellValue::ofText(QStringLiteral("a & b <c> \"d\" 'e' çã") + QString::fromUcs4(U"\U0001F600", 1)),
                   where);
        expectCell(s, "B1", txt("<cru> & cozido"), where);
        expectCell(s, "C1", num(42), where);
        expectCell(s, "D1", txt("x&y"), where);
        expectCell(s, "A2", txt("compartilhado"), where);
        expectCell(s, "B2", num(-1500), where);
    }
    struct Bad {
        const char* sheet;
        const char* says;
    };
    const Bad bad[] = {
        {"<row r=\"1\"><c r=\"A1\"><v>1</c></v></row>", "não fecha o elemento aberto"},
        {"<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&nbsp;</t></is></c></row>", "entidade desconhecida"},
        {"<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&#0;</t></is></c></row>", "referência de caractere inválida"},
        {"<row r=\"x\"/>", "número de linha inválido"},
        {"<row r=\"1\"><c r=\"1A\"><v>1</v></c></row>", "endereço de célula inválido"},
    };
    int n = 0;
    // Each sheet has one fault. The message has to contain both the phrase for that fault and the
    // path of the file.
    for (const Bad& b : bad) {
        const QString path = writeXlsx(dir.path(), ("ruim" + std::to_string(n++) + ".xlsx").c_str(),
                                       minimalParts(b.sheet));
        const std::string m = errorOf([&] { Workbook::open(path)->sheet(1).cell("A1"); });
        EXPECT_NE(m.find(b.says), std::string::npos) << b.sheet << ": " << m;
        EXPECT_NE(m.find(path.toStdString()), std::string::npos) << m;
    }
    auto cut = minimalParts("");
    // The whole part is replaced, because minimalParts would add the closing tags whose absence is
    // tested here.
    cut["xl/worksheets/sheet1.xml"] = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1";
    const QString path = writeXlsx(dir.path(), "cortada.xlsx", cut);
    const std::string m = errorOf([&] { Workbook::open(path)->sheet(1).cell("A1"); });
    EXPECT_NE(m.find("a parte termina antes do fim"), std::string::npos) << m;
}

// Every refusal is a WorkbookError whose message names the file and says what is wrong.
TEST(Errors, ClearMessagesThatNameTheFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString d = dir.path();
    // The file is closed when the lambda returns, so its bytes are on disk before a case reads it.
    auto write = [&](const char* name, const QByteArray& data) {
        QFile f(d + u'/' + QString::fromUtf8(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return f.fileName();
    };
    auto bytes = [](const char* name) {
        QFile f(fixture(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    };
    const QByteArray xlsx = bytes("lista-libreoffice.xlsx");
    const QByteArray xls = bytes("lista-xlwt.xls");
    // Damage the middle of the first sheet's compressed data (a flipped run of bytes).
    QByteArray damaged = xlsx;
    {
        // The first match is the name in the part's local header. The name takes 24 bytes, so
        // starting 60 after it skips the name and leaves 36 bytes for extra fields. XOR with a
        // value other than zero changes each of the up to 200 bytes, and the second condition
        // stops at the end of the file.
        const qsizetype at = damaged.indexOf("xl/worksheets/sheet1.xml");
        for (qsizetype i = at + 60; i < at + 260 && i < damaged.size(); ++i) damaged[i] = char(damaged[i] ^ 0x5A);
    }
    QByteArray badXls = xls;
    // Bytes 76 to 511 hold 109 sector numbers of four bytes each. The cast keeps the low byte of i
    // * 7, so the first four are 14, 1B, 22 and 29 in hexadecimal: sector 0x29221B14, far beyond
    // the end of this file.
    for (qsizetype i = 76; i < 512; ++i) badXls[i] = char(i * 7); // the sector table

    struct Case {
        const char* label;
        QString path;
        const char* says;
    };
    // The first rows never get as far as the content of a sheet; the later ones are valid archives
    // with one fault in their XML or their values. The fixture and the files made here go through
    // the same check.
    const Case cases[] = {
        {"missing", d + "/nao-existe.xlsx", "o arquivo não existe"},
        {"folder", d, "é uma pasta"},
        {"empty", write("vazio.xlsx", {}), "está vazio"},
        {"text", write("texto.xlsx", "Código;Empresa\n1000100;KORVANE\n"), "não é uma planilha .xlsx nem .xls"},
        {"truncated xlsx", write("metade.xlsx", xlsx.left(xlsx.size() / 2)), "truncada ou corrompida"},
        {"damaged xlsx", write("danificada.xlsx", damaged), "truncada ou corrompida"},
        {"truncated xls", write("metade.xls", xls.left(xls.size() / 2)), "truncada ou corrompida"},
        {"damaged xls", write("danificada.xls", badXls), "truncada ou corrompida"},
        // A container that made libfreexl overrun a stack buffer (found by the fuzzer): refused
        // before libfreexl reads it.
        {"container libfreexl overruns", fixture("container-danificado.xls"), "truncada ou corrompida"},
        {"zip without workbook", writeXlsx(d, "sem-pasta.xlsx", {{"a.txt", "nada"}}), "falta a parte xl/workbook.xml"},
        {"bad xml", writeXlsx(d, "xml.xlsx", minimalParts("<row r=\"1\"><c r=\"A1\"><v>1</v></row>")), "XML inválido"},
        {"bad number", writeXlsx(d, "numero.xlsx", minimalParts("<row r=\"1\"><c r=\"A1\"><v>1,5</v></c></row>")),
         "número inválido"},
        {"bad shared index",
         writeXlsx(d, "indice.xlsx",
                   minimalParts("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>3</v></c></row>", "<si><t>a</t></si>")),
         "índice de texto compartilhado inválido"},
        {"rows out of order", writeXlsx(d, "ordem.xlsx", minimalParts("<row r=\"5\"/><row r=\"2\"/>")), "vem depois"},
        {"entity",
         writeXlsx(
             d, "dtd.xlsx",
             [] {
                 // The declaration has to stand before the root element, where minimalParts puts
                 // nothing, so the part is written whole.
                 auto p = minimalParts("");
                 p["xl/worksheets/sheet1.xml"] = "<!DOCTYPE w [<!ENTITY e \"x\">]><worksheet><sheetData/></worksheet>";
                 return p;
             }()),
         "declaração de documento não permitida"},
    };
    for (const Case& c : cases) {
        const std::string message = errorOf([&] { readAll(c.path); });
        EXPECT_NE(message.find(c.says), std::string::npos) << c.label << ": " << message;
        EXPECT_NE(message.find(QDir::toNativeSeparators(c.path).toStdString()), std::string::npos)
            << c.label << ": " << message;
    }
}

TEST(Errors, SheetsAndAddressesOutsideTheWorkbook) {
    for (const char* file : {"lista-openpyxl.xlsx", "lista-xlwt.xls"}) {
        const QString path = fixture(file);
        auto book = Workbook::open(path);
        const std::string name = path.toStdString();
        // The workbook has sheets 1 and 2, so these are the numbers just below, just above and a
        // negative one. The message repeats the number asked for.
        for (int n : {0, 3, -1}) {
            const std::string m = errorOf([&] { book->sheet(n); });
            EXPECT_NE(m.find("não tem a aba " + std::to_string(n) + ": ela tem 2 abas"), std::string::npos) << m;
            EXPECT_NE(m.find(name), std::string::npos) << m;
        }
        Sheet& s = book->sheet(1);
        for (const char* bad : {"7B", "", "A0", "XFE1", "B 7"}) {
            const std::string m = errorOf([&] { s.cell(QString::fromLatin1(bad)); });
            EXPECT_NE(m.find(std::string("Endereço de célula inválido \"") + bad + "\""), std::string::npos) << m;
            EXPECT_NE(m.find(name), std::string::npos) << m;
        }
        // The numeric form does not go through the address parser, so its limits need their own
        // check, here with row 0 and one column past the last.
        EXPECT_NE(errorOf([&] { s.cell(0, 1); }).find("fora da planilha"), std::string::npos);
        EXPECT_NE(errorOf([&] { s.cell(1, kMaxColumns + 1); }).find("fora da planilha"), std::string::npos);
        // A failed read leaves the sheet readable.
        expectCell(s, "A2", num(1000100), file);
    }
}

// A workbook is recognised by its content: an .xlsx named .xls and an .xls named .xlsx open.
TEST(Open, ByContentNotByName) {
    QTemporaryDir dir;
    const QString asXls = dir.path() + "/na-verdade-xlsx.xls";
    const QString asXlsx = dir.path() + "/na-verdade-xls.xlsx";
    ASSERT_TRUE(QFile::copy(fixture("lista-openpyxl.xlsx"), asXls));
    ASSERT_TRUE(QFile::copy(fixture("lista-xlwt.xls"), asXlsx));
    for (const QString& p : {asXls, asXlsx}) {
        auto book = Workbook::open(p);
        expectCell(book->sheet(1), "B2", txt("KORVANE"), p.toStdString());
    }
}

// Hostile sizes stop with a clear message instead of filling memory: a single text of 20 MB
// (a zip bomb of a few kilobytes), and more shared-string text than the bound.
TEST(Bounds, ZipBombsStopWithAMessage) {
    QTemporaryDir dir;
    // 20 << 20 is 20 971 520 bytes. They are all digits, so the XML is well formed and only the
    // length can be refused. One repeated byte deflates to very little, which the size check below
    // confirms.
    const QByteArray huge(20 << 20, '7');
    const QString bomb = writeXlsx(dir.path(), "bomba.xlsx",
                                   minimalParts("<row r=\"1\"><c r=\"A1\"><v>" + huge + "</v></c></row>"));
    EXPECT_LT(QFileInfo(bomb).size(), 100 * 1024);
    std::string m = errorOf([&] { Workbook::open(bomb)->sheet(1).cell("A1"); });
    EXPECT_NE(m.find("grande demais"), std::string::npos) << m;

    QByteArray strings;
    const QByteArray item = "<si><t>" + QByteArray(60000, 'x') + "</t></si>";
    // 1200 items of 60 000 characters make 72 000 000. Each one is small beside the 20 MB text
    // above, so it is the sum that meets a bound.
    for (int i = 0; i < 1200; ++i) strings += item; // 72 M characters
    const QString many = writeXlsx(dir.path(), "textos.xlsx", minimalParts("<row r=\"1\"/>", strings));
    // No sheet or cell is asked for: the shared strings are already read, and refused, while the
    // workbook opens.
    m = errorOf([&] { Workbook::open(many); });
    EXPECT_NE(m.find("os textos compartilhados passam de"), std::string::npos) << m;
}

// An .xls whose sheets claim the whole 65 536 × 256 grid each: libfreexl would allocate 256 MiB
// per sheet for a file of a few kilobytes. A sheet of 65 536 × 255 passes, two full ones are
// refused.
TEST(Bounds, XlsGridsClaimedByTheDimensions) {
    QFile f(fixture("lista-xlwt.xls"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray original = f.readAll();
    // The start of a DIMENSIONS record, type 0x0200 and length 14, low bytes first. The length 4
    // must be given, because the bytes contain zeros at which a C string would end.
    const QByteArray dimensions("\x00\x02\x0e\x00", 4);
    auto claim = [&](int sheets, char columnsLow, char columnsHigh) {
        QByteArray d = original;
        qsizetype at = 0;
        // Each turn overwrites the first 12 bytes after a record's header: first row, row count,
        // first column and column count. The bytes 0, 0, 1, 0 are 65 536 rows; 255, 0 are 255
        // columns and 0, 1 are 256. As many bytes go in as come out, so nothing else in the file
        // moves, and the step of 4 makes the next search pass this record.
        for (int n = 0; n < sheets; ++n) {
            at = d.indexOf(dimensions, at);
            EXPECT_GE(at, 0);
            // rows 0 to 65 536, columns 0 to the given count
            const char range[] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, columnsLow, columnsHigh};
            d.replace(at + 4, 12, QByteArray(range, 12));
            at += 4;
        }
        return d;
    };
    QTemporaryDir dir;
    const QString one = dir.path() + "/quase-cheia.xls", two = dir.path() + "/duas-cheias.xls";
    // One sheet of 65 536 × 255 is 16 711 680 cells. Two of 65 536 × 256 are 33 554 432, about
    // twice as many, so the bound must lie between the two files.
    for (const auto& [path, data] : {std::pair{one, claim(1, char(255), 0)}, std::pair{two, claim(2, 0, 1)}}) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(data);
    }
    expectCell(Workbook::open(one)->sheet(1), "B2", txt("KORVANE"), "a sheet of 65 536 × 255");
    // The refusal comes from open itself, before a sheet is asked for.
    const std::string m = errorOf([&] { Workbook::open(two); });
    EXPECT_NE(m.find("grande demais para ser lida: as abas ocupam mais de"), std::string::npos) << m;
    EXPECT_NE(m.find(two.toStdString()), std::string::npos) << m;
}

// A sheet that reads forward keeps only one row: a long sheet reads to its last row, and
// going back to the top streams it again.
TEST(Bounds, LongSheetReadsForwardAndBack) {
    QTemporaryDir dir;
    QByteArray rows;
    const int n = 200000;
    rows.reserve(n * 60);
    for (int r = 1; r <= n; ++r) {
        rows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) + "\"><v>" +
                QByteArray::number(1000000 + r) + "</v></c><c r=\"C" + QByteArray::number(r) + "\" t=\"s\"><v>" +
                QByteArray::number(r % 2) + "</v></c></row>";
    }
    const QString path = writeXlsx(dir.path(), "longa.xlsx",
                                   minimalParts(rows, "<si><t>par</t></si><si><t>ímpar</t></si>"));
    auto book = Workbook::open(path);
    Sheet& s = book->sheet(1);
    EXPECT_EQ(s.rowCount(), n);
    // Rows 1, 2, 99999 and 200000 go forward, 7 goes back from the last row to the top, and n + 1
    // lies past the end and must be empty.
    for (int r : {1, 2, 99999, n, 7, n + 1}) {
        const CellValue a = s.cell(r, 1);
        if (r > n) {
            EXPECT_TRUE(a.isEmpty());
            continue;
        }
        // Each value tells its own row, so a reader that is one row off is noticed: row 7 has
        // 1000007 and, as 7 % 2 is 1, the second shared string. Column B is never written.
        EXPECT_EQ(a, num(1000000 + r)) << r;
        EXPECT_EQ(s.cell(r, 3), r % 2 ? txt("ímpar") : txt("par")) << r;
        EXPECT_TRUE(s.cell(r, 2).isEmpty()) << r;
    }
}

TEST(Dates, SerialNumbersOfBothSystems) {
    struct Case {
        const char* iso;
        bool system1904;
        double serial;
    };
    // The 1900 system counts a 29 February 1900 that never was, so 28 February is 59 and 1 March
    // is 61. The 1904 system starts at 0, which puts 2024-03-15 at 45366 - 1462 = 43904. Times are
    // fractions of a day: 06:00 adds 0.25. A final Z shifts nothing, and a time alone has no whole
    // days.
    const Case cases[] = {
        {"2024-03-15", false, 45366},
        {"2024-03-15", true, 43904},
        {"1900-03-01", false, 61},
        {"1900-02-28", false, 59},
        {"1900-01-01", false, 1},
        {"1904-01-01", true, 0},
        {"2024-03-15 06:00:00", false, 45366.25},
        {"2024-03-15T18:00:00Z", false, 45366.75},
        {"12:00:00", false, 0.5},
    };
    for (const Case& c : cases) {
        double serial = -1;
        ASSERT_TRUE(workbook::isoDateSerial(QString::fromLatin1(c.iso), c.system1904, serial)) << c.iso;
        EXPECT_DOUBLE_EQ(serial, c.serial) << c.iso;
    }
    double unused;
    // 2023 was no leap year and there is no month 13. The last text begins with a valid date, so
    // the parser has to look at the whole of it.
    for (const char* bad : {"2023-02-29", "2024-13-01", "hoje", "2024-03-15X"}) {
        EXPECT_FALSE(workbook::isoDateSerial(QString::fromLatin1(bad), false, unused)) << bad;
    }
}

} // namespace

namespace {

// A part of `head`, `count` times `unit`, then `tail`, made as libzip reads it: a sheet that
// expands to hundreds of megabytes is written without ever being held in memory.
struct RepeatedPart {
    // Only head, one unit and tail are stored; pos runs over the part as if it were written out in
    // full.
    QByteArray head, unit, tail;
    qint64 count = 0;
    qint64 pos = 0;
    // The product is made in 64 bits: 8 000 000 units of 22 bytes are already 176 000 000.
    qint64 size() const { return head.size() + unit.size() * count + tail.size(); }
    // Copies up to `len` bytes from `pos` on.
    qint64 read(char* out, qint64 len) {
        // Each turn copies one unbroken piece: the rest of the head, of a single unit or of the
        // tail. With a unit of 22 bytes and pos 50 bytes past the head, in is 50 % 22 = 6 and 16
        // bytes are available. A piece cut short by len is continued by the next call from pos,
        // and 0 means the end.
        qint64 done = 0;
        while (done < len && pos < size()) {
            const char* from;
            qint64 avail;
            const qint64 body = unit.size() * count;
            if (pos < head.size()) {
                from = head.constData() + pos;
                avail = head.size() - pos;
            } else if (pos < head.size() + body) {
                const qint64 in = (pos - head.size()) % unit.size();
                from = unit.constData() + in;
                avail = unit.size() - in;
            } else {
                const qint64 in = pos - head.size() - body;
                from = tail.constData() + in;
                avail = tail.size() - in;
            }
            const qint64 n = std::min(avail, len - done);
            std::memcpy(out + done, from, size_t(n));
            done += n;
            pos += n;
        }
        return done;
    }
};

// The callback through which libzip pulls the part. The user pointer is the caller's RepeatedPart,
// whose position this function moves, so one part must not feed two sources at a time.
zip_int64_t repeatedSource(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* part = static_cast<RepeatedPart*>(user);
    switch (cmd) {
    // Going back to the start lets libzip open and read the part more than once.
    case ZIP_SOURCE_OPEN: part->pos = 0; return 0;
    case ZIP_SOURCE_READ: return part->read(static_cast<char*>(data), qint64(len));
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_STAT: {
        // The size is the only field marked valid, so libzip works out the rest, such as the
        // checksum, from the data.
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = zip_uint64_t(part->size());
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    // libzip expects two ints here, its own error code and the system's. Both are 0, since reading
    // from memory does not fail.
    case ZIP_SOURCE_ERROR: std::memset(data, 0, 2 * sizeof(int)); return 2 * sizeof(int);
    case ZIP_SOURCE_SUPPORTS:
        // The list must end with -1. Seeking is not in it, so libzip reads the part from front to
        // back only.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: return -1;
    }
}

// A workbook whose one sheet is `part`, deflated.
QString writeExpandingXlsx(const QString& dir, const char* name, RepeatedPart& part) {
    // A complete small workbook is written first; then its sheet part alone is replaced, so the
    // other parts need no second builder.
    const QString path = writeXlsx(dir, name, minimalParts("<row r=\"1\"/>"));
    zip_t* z = zip_open(QFile::encodeName(path).constData(), 0, nullptr);
    EXPECT_NE(z, nullptr);
    zip_source_t* src = zip_source_function(z, repeatedSource, &part);
    const zip_int64_t i = zip_file_add(z, "xl/worksheets/sheet1.xml", src, ZIP_FL_OVERWRITE);
    // Level 1 is the fastest compression, which counts with hundreds of megabytes to deflate, and
    // text this repetitive still becomes small.
    zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_DEFLATE, 1);
    // The callback runs inside zip_close, so the caller's part has to be alive until here.
    EXPECT_EQ(zip_close(z), 0);
    return path;
}

// The line looks like "VmSize:   12345 kB": the label has 7 characters, and the number before the
// blank is in units of 1024 bytes. The result is 0 when the file or the line cannot be read.
qint64 virtualMemoryBytes() {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmSize:")) return line.mid(7).trimmed().split(' ').front().toLongLong() * 1024;
    return 0;
}

// Reads `cell` of the first sheet in a child process whose address space may grow by at most
// `extra` bytes. The child's answer: the refusal's message, "read" or "out of memory".
std::string readUnderMemoryLimit(const QString& path, const char* cell, qint64 extra) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    // The limit would stay with the whole test program, so a child takes it. The child leaves
    // through _exit, which keeps it from running the exit routines and the remaining tests of the
    // copied program.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // The size is measured in the child, after the fork, so the limit is what this process
        // already uses plus the extra. Both the soft and the hard limit are set.
        rlimit limit{rlim_t(virtualMemoryBytes() + extra), rlim_t(virtualMemoryBytes() + extra)};
        ::setrlimit(RLIMIT_AS, &limit);
        std::string answer;
        try {
            // Opening, choosing the sheet and reading the cell are all under the limit, so memory
            // used too early counts as well.
            Workbook::open(path)->sheet(1).cell(QString::fromLatin1(cell));
            answer = "read";
        } catch (const WorkbookError& e) { answer = e.what(); } catch (const std::bad_alloc&) {
            answer = "out of memory";
        }
        (void)!::write(fds[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string answer;
    char buf[4096];
    // The loop ends when no writer is left, which is why the parent closes its own write end
    // first. Reading before waitpid keeps the child from waiting on a full pipe while the parent
    // waits for the child.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) answer.append(buf, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A crash under the limit becomes an answer of its own, so the test fails with the signal's
    // number instead of an empty text.
    if (!WIFEXITED(status)) return "the child ended by signal " + std::to_string(WTERMSIG(status));
    return answer;
}

} // namespace

// A row that names the same cell over and over expands a small file into gigabytes when every
// copy is kept. The reader keeps one cell per column and refuses a column that does not move
// right, so 256 MiB of address space are plenty for reading such a file.
TEST(Bounds, ARowThatRepeatsOrGoesBackOnItsColumnsIsRefusedWithinAMemoryLimit) {
    QTemporaryDir dir;
    struct Case {
        const char* what;
        QByteArray unit;
        const char* says;
    };
    // The first three break the rule that columns move right: the same column again, or A after B.
    // The last has no addresses, so each cell takes the next column and the row runs past the last
    // one the reader allows.
    const Case cases[] = {
        {"the same number cell", "<c r=\"A2\"><v>1</v></c>", "a célula \"A2\" da linha 2 vem depois da coluna A"},
        {"the same empty inline string", "<c r=\"A2\" t=\"inlineStr\"><is><t/></is></c>",
         "a célula \"A2\" da linha 2 vem depois da coluna A"},
        {"a column to the left", "<c r=\"B2\"><v>1</v></c><c r=\"A2\"><v>2</v></c>",
         "a célula \"A2\" da linha 2 vem depois da coluna B"},
        {"empty inline strings past the last column", "<c t=\"inlineStr\"><is><t/></is></c>", "colunas demais"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RepeatedPart part;
        // Row 2 is opened here and closed in the tail, so all the repeated cells belong to one
        // row, which the reader cannot finish before it has to refuse.
        part.head = QByteArray("<worksheet ") + kNs + "><sheetData><row r=\"1\"/><row r=\"2\">";
        part.unit = c.unit;
        part.count = 8'000'000; // 180 to 300 MB of XML, a file of about a megabyte
        part.tail = "</row></sheetData></worksheet>";
        const QString path = writeExpandingXlsx(dir.path(), ("repetida" + std::to_string(n++) + ".xlsx").c_str(), part);
        // A small file shows that the memory is asked for by the expanded data and not by the
        // input.
        EXPECT_LT(QFileInfo(path).size(), 4 << 20);
        // 256ll << 20 is 268 435 456 bytes. "read" and "out of memory" both fail the check below,
        // as neither contains the expected phrase.
        const std::string answer = readUnderMemoryLimit(path, "A2", 256ll << 20);
        EXPECT_NE(answer.find(c.says), std::string::npos) << answer;
    }
}

// Without a recorded dimension the row count reads the whole sheet; a bad cell found there is
// no error of the count: it is reported when the reading reaches it, as with a dimension.
TEST(Xlsx, TheRowCountNeverThrowsAndABadCellIsReportedWhereItIs) {
    QTemporaryDir dir;
    const QByteArray rows = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></c></row>"
                            "<row r=\"3\"><c r=\"A3\"><v>x</v></c></row><row r=\"4\"><c r=\"A4\"><v>4</v></c></row>";
    auto withDimension = minimalParts(rows);
    // The dimension element goes before sheetData, where the reader meets it without going through
    // the rows.
    withDimension["xl/worksheets/sheet1.xml"].replace("<sheetData>", "<dimension ref=\"A1:A4\"/><sheetData>");
    struct Case {
        const char* what;
        std::map<std::string, QByteArray> parts;
        int rows;
    };
    // Without a dimension the count stops at the bad cell in row 3 and gives the 2 rows before it.
    // With one, the recorded A1:A4 gives 4.
    for (const Case& c : {Case{"no dimension", minimalParts(rows), 2}, Case{"a dimension", withDimension, 4}}) {
        SCOPED_TRACE(c.what);
        auto book = Workbook::open(writeXlsx(dir.path(), "contagem.xlsx", c.parts));
        Sheet& s = book->sheet(1);
        // The count comes first on purpose: it must not use up the rows, so A1 and A2 still have
        // to be readable after it.
        EXPECT_EQ(s.rowCount(), c.rows);
        EXPECT_EQ(s.cell("A1"), num(1));
        EXPECT_EQ(s.cell("A2"), num(2));
        EXPECT_NE(errorOf([&] { s.cell("A3"); }).find("número inválido \"x\""), std::string::npos);
    }
    // Damage before the cell data: the count is unknown (0), the reading says why.
    auto cut = minimalParts("");
    cut["xl/worksheets/sheet1.xml"] = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1";
    auto book = Workbook::open(writeXlsx(dir.path(), "cortada.xlsx", cut));
    // The only row is never completed, so no row is counted, yet the count returns instead of
    // throwing.
    EXPECT_EQ(book->sheet(1).rowCount(), 0);
    EXPECT_NE(errorOf([&] { book->sheet(1).cell("A1"); }).find("a parte termina antes do fim"), std::string::npos);
}

TEST(Xlsx, AUtf16SheetIsSaidToBeAnEncodingThatIsNotRead) {
    QTemporaryDir dir;
    auto parts = minimalParts("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    const QString text = QString::fromUtf8(parts["xl/worksheets/sheet1.xml"]);
    // utf16() gives the units in the machine's own byte order, little-endian on the usual
    // processors, and each unit takes two bytes.
    const QByteArray le(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    // One part starts with the byte order mark FF FE and the other does not, so the encoding must
    // also be recognised without the mark.
    for (const QByteArray& sheet : {QByteArray("\xFF\xFE") + le, le}) {
        parts["xl/worksheets/sheet1.xml"] = sheet;
        const QString path = writeXlsx(dir.path(), "utf16.xlsx", parts);
        const std::string m = errorOf([&] { Workbook::open(path)->sheet(1).cell("A1"); });
        EXPECT_NE(m.find("gravada em UTF-16, uma codificação que não é lida (só UTF-8)"), std::string::npos) << m;
    }
}

// A part whose checksum does not match its data is refused when the sheet is opened, before any
// cell is used: the stored (uncompressed) part gets one byte changed inside a number.
TEST(Xlsx, APartWithAWrongChecksumIsRefused) {
    QTemporaryDir dir;
    // The last argument stores the part without compression, so its digits stand in the file as
    // they are and can be found below.
    const QString path = writeXlsx(dir.path(), "crc.xlsx",
                                   minimalParts("<row r=\"1\"><c r=\"A1\"><v>1000100</v></c></row>"), false);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    const qsizetype at = bytes.indexOf("1000100");
    ASSERT_GT(at, 0);
    // The seventh digit changes 1000100 into 1000109. The XML and the number stay valid, so only
    // the checksum can show the change.
    bytes[at + 6] = '9';
    f.seek(0);
    f.write(bytes);
    // Closing writes out the changed bytes before the workbook is opened through the same path.
    f.close();
    const std::string m = errorOf([&] { Workbook::open(path)->sheet(1); });
    EXPECT_NE(m.find("a soma de verificação (CRC) dos dados não confere"), std::string::npos) << m;
}

TEST(Open, AFifoIsRefusedWithoutBlocking) {
    QTemporaryDir dir;
    const QString fifo = dir.path() + "/lista.xlsx";
    // Opening a FIFO to read normally waits until someone opens it to write, and nobody does here.
    // A reader that opened it before looking at its type would hang the test instead of failing
    // it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_NE(errorOf([&] { Workbook::open(fifo); }).find("não é um arquivo comum"), std::string::npos);
}
