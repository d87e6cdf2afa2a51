/*
 * Checks the XML list file both ways: a BatchList written to bytes or disk and read back must give
 * the same values, and what is not such a file must be refused with ListFileError and leave the
 * caller's list alone. sampleList() is the common input, full of values that are easily lost, and
 * packet() wraps hand-written FIELD and ROW elements for the cases the writer would not produce.
 * Further tests hold the format to stored fixtures and to the output of QXmlStreamWriter. The rest
 * cover limits on size, long values in messages, special files, a full disk, and the rules for the
 * folder and the names of lists.
 */
#include "batch/ListFile.h"
#include "support/FullDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace tarvelo;

namespace {

// Three lines: one with extreme values, one without any, and one whose text needs care in an XML
// attribute. The fixture escrita-gravado.xml holds the bytes of this very list, so a change here
// needs that file changed too.
BatchList sampleList() {
    BatchList list;
    BatchLine a = list.newLine();
    a.set("Codigo", 1000001);
    a.set("CodRef", 1000001);
    // Has the markup characters and both kinds of quotes, which an attribute can carry only if
    // they are escaped where needed, and accented letters, which are to stay as they are.
    a.set("Produto", "CAPACETE ÇÃO <&> \"aspas\" 'x'");
    a.set("Valor", 0.1);
    a.set("Perc", -5);
    // The largest double, then the smallest one above zero, then a negative zero and a third: each
    // comes back only if the writer gives enough digits and the reader accepts the full range and
    // the sign.
    a.set("NovoPreco1", std::numeric_limits<double>::max());
    a.set("NovoPreco2", std::numeric_limits<double>::denorm_min());
    a.set("NovoPreco3", -0.0);
    a.set("NovoPreco4", 1.0 / 3.0);
    a.set("Lucro", -123456.789);
    a.set("Empresa", "PELÚVA");
    a.set("Calculado", "NÃO");
    a.set("Flag6", std::numeric_limits<int32_t>::min());
    a.set("Origem", std::numeric_limits<int32_t>::max());
    // Exactly as long as the field's WIDTH of 150, so a limit that is off by one would refuse it.
    a.set("Obs", std::string(150, 'z'));
    a.set("PrecoMinimo2", 2.2250738585072014e-308);
    a.set("Gravado1", 15.9);
    list.append(a);
    list.append(list.newLine()); // a line without any value
    BatchLine c = list.newLine();
    c.set("Codigo", 5000001);
    // A text made of digits: read as a number, it would lose its leading zeros.
    c.set("Quantidade", "000012");
    // An XML reader turns a plain line break or tab inside an attribute into a space, so these
    // survive only if they are written as character references.
    c.set("Produto", "linha\ncom quebra\te tab");
    list.append(c);
    return list;
}

// Compares the bytes because == takes -0.0 and 0.0 as equal and would miss a lost sign.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Compares by position, so both sides need the same fields in the same order. A failed ASSERT ends
// only this helper, and the test that called it goes on.
void expectSameLines(const BatchList& a, const std::vector<BatchLine>& b) {
    ASSERT_EQ(a.count(), static_cast<int>(b.size()));
    for (int i = 0; i < a.count(); ++i) {
        for (int f = 0; f < a.fields().size(); ++f) {
            SCOPED_TRACE("line " + std::to_string(i) + " field " + a.fields()[f].name);
            const FieldValue& x = a.line(i).value(f);
            const FieldValue& y = b[i].value(f);
            // The index says which kind of value is held, or none. It is checked first so that
            // std::get below cannot throw, and so that an empty field is not taken for a zero or
            // an empty text.
            ASSERT_EQ(x.index(), y.index());
            if (const auto* d = std::get_if<double>(&x)) EXPECT_TRUE(sameBits(*d, std::get<double>(y)));
            else EXPECT_EQ(x, y);
        }
    }
}

// Escapes nothing: the callers pass finished XML, also deliberately broken XML. The declaration
// names no encoding, and its 38 characters are what one of the refused cases cuts off with
// mid(38).
QByteArray packet(const QByteArray& fields, const QByteArray& rows) {
    return "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" + fields +
           "</FIELDS><PARAMS/></METADATA><ROWDATA>" + rows + "</ROWDATA></DATAPACKET>";
}

const QByteArray kCodigo = "<FIELD attrname=\"Codigo\" fieldtype=\"i4\"/>";

} // namespace

TEST(ListFile, AWrittenListOpensAgainWithTheSameLinesBitForBit) {
    QTemporaryDir dir;
    const BatchList list = sampleList();
    const QString path = dir.filePath("a/b/lista.xml"); // missing parents are created
    writeListFile(path, list);
    ListFileContent c = readListFile(path);
    EXPECT_TRUE(*c.fields == list.fields());
    expectSameLines(list, c.lines);

    // Written again from what was read: the same bytes.
    BatchList again;
    // Takes the fields read from the file along with the lines, so the second writing depends on
    // nothing but the file's content.
    again.replace(c.fields, c.lines);
    EXPECT_EQ(listFileBytes(again), listFileBytes(list));
}

TEST(ListFile, TheFileIsADataPacketWithTheFieldsThenTheRowsValuesOnly) {
    BatchList list;
    BatchLine l = list.newLine();
    // Set in another order than the fields have: NovoPreco2 comes before Calculado in the ROW
    // checked at the end, because the attributes follow the field list.
    l.set("Codigo", 1000001);
    l.set("Calculado", "NÃO");
    l.set("NovoPreco2", 19.9);
    list.append(l);
    const QByteArray bytes = listFileBytes(list);
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"))
        << bytes.left(80).toStdString();
    EXPECT_TRUE(bytes.contains("NÃO")); // UTF-8, not an escape

    QXmlStreamReader r(bytes);
    std::vector<std::string> seen;
    while (!r.atEnd()) {
        // The reader reports an element closed with "/>" as a start too, so FIELD, PARAMS and ROW
        // are all collected.
        if (r.readNext() != QXmlStreamReader::StartElement) continue;
        std::string e = r.name().toString().toStdString();
        for (const auto& a : r.attributes())
            e += " " + a.name().toString().toStdString() + "=" + a.value().toString().toStdString();
        seen.push_back(e);
    }
    // Three opening elements, 52 fields, PARAMS, then ROWDATA and one ROW: 58 in all. Field n is
    // therefore seen[3 + n], from 3 to 54, and a new field moves the numbers after it.
    ASSERT_EQ(seen.size(), 3 + 52 + 1 + 2u);
    EXPECT_EQ(seen[0], "DATAPACKET Version=2.0");
    EXPECT_EQ(seen[1], "METADATA");
    EXPECT_EQ(seen[2], "FIELDS");
    EXPECT_EQ(seen[3], "FIELD attrname=Codigo fieldtype=i4");
    EXPECT_EQ(seen[5], "FIELD attrname=Produto fieldtype=string WIDTH=60");
    EXPECT_EQ(seen[6], "FIELD attrname=Valor fieldtype=r8");
    EXPECT_EQ(seen[3 + 42], "FIELD attrname=Obs fieldtype=string WIDTH=150");
    EXPECT_EQ(seen[48], "FIELD attrname=Mensagem fieldtype=string WIDTH=250");
    EXPECT_EQ(seen[49], "FIELD attrname=Gravado1 fieldtype=r8");
    EXPECT_EQ(seen[54], "FIELD attrname=Gravado6 fieldtype=r8");
    EXPECT_EQ(seen[55], "PARAMS");
    EXPECT_EQ(seen[56], "ROWDATA");
    // Only the three values that were set appear; an empty field has no attribute. 19.9 is written
    // in its short form, without the digits of its binary neighbour.
    EXPECT_EQ(seen[57], "ROW Codigo=1000001 NovoPreco2=19.9 Calculado=NÃO");
}

TEST(ListFile, TheFilesOwnFieldListBecomesTheListsAndBookkeepingIsIgnored) {
    // As the list component writes it: other field order, fewer fields, a wider text, PARAMS
    // with content, RowState on the rows, line breaks between the elements.
    const QByteArray bytes =
        "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<DATAPACKET Version=\"2.0\">\r\n<METADATA><FIELDS>"
        "<FIELD attrname=\"Produto\" fieldtype=\"string\" WIDTH=\"100\"/>"
        "<FIELD attrname=\"Codigo\" fieldtype=\"i4\" required=\"true\"/>"
        "<FIELD attrname=\"Extra\" fieldtype=\"r8\"/>"
        "</FIELDS><PARAMS CHANGE_LOG=\"1 0 4\" LCID=\"1046\"><PARAM Name=\"x\" Value=\"1\"/></PARAMS></METADATA>\r\n"
        "<ROWDATA><ROW RowState=\"4\" Codigo=\"1000001\" Produto=\"PNEU &amp; C&#194;MARA\" Extra=\"1E5\"/>"
        "<ROW RowState=\"4\"/></ROWDATA></DATAPACKET>";
    // The second argument is only the name used in messages; the content comes from the bytes.
    ListFileContent c = parseListFile(bytes, "x.xml");
    // RowState has not become a field, and Extra, which the program's own list lacks, has.
    ASSERT_EQ(c.fields->size(), 3);
    EXPECT_EQ((*c.fields)[0].name, "Produto");
    // The file's width wins over the 60 that the program gives this field.
    EXPECT_EQ((*c.fields)[0].width, 100);
    ASSERT_EQ(c.lines.size(), 2u);
    EXPECT_EQ(c.lines[0].integer("Codigo"), 1000001);
    // &#194; is the character Â, so references are resolved as well as named entities.
    EXPECT_EQ(c.lines[0].text("Produto"), "PNEU & CÂMARA");
    EXPECT_EQ(c.lines[0].number("Extra"), 100000.0);
    EXPECT_TRUE(c.lines[1].isEmpty("Codigo"));
    EXPECT_TRUE(c.lines[0].isEmpty("Calculado")); // a field the file lacks reads empty
}

TEST(ListFile, WhatIsNotAListFileIsRefusedWithTheFileAndTheReason) {
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* reason;
    };
    // Each case breaks one rule, and its reason is a piece of the message expected. The truncated
    // one ends at 120 characters, inside the first FIELD. 2147483648 is one more than a 32-bit
    // integer holds. The DTD case drops the packet's declaration, because the DOCTYPE has to stand
    // between a declaration and the root element.
    const std::vector<Case> cases = {
        {"empty", "", "vazio"},
        {"not XML", "Codigo;Produto\n1000001;PNEU\n", "XML inválido"},
        {"truncated", packet(kCodigo, "<ROW Codigo=\"1\"/>").left(120), "XML inválido"},
        {"another root", "<?xml version=\"1.0\"?><workbook/>", "<workbook>"},
        {"unknown type", packet("<FIELD attrname=\"Codigo\" fieldtype=\"i8\"/>", ""), "tipo desconhecido \"i8\""},
        {"text without width", packet("<FIELD attrname=\"Obs\" fieldtype=\"string\"/>", ""), "WIDTH"},
        {"duplicate field", packet(kCodigo + kCodigo, ""), "duas vezes"},
        {"no fields", packet("", ""), "não tem campos"},
        {"no metadata", "<DATAPACKET Version=\"2.0\"><ROWDATA/></DATAPACKET>", "ROWDATA antes de METADATA"},
        {"integer overflow", packet(kCodigo, "<ROW Codigo=\"2147483648\"/>"), "inteiro de 32 bits"},
        {"integer fraction", packet(kCodigo, "<ROW Codigo=\"1000001.5\"/>"), "inteiro de 32 bits"},
        {"float garbage", packet("<FIELD attrname=\"Lucro\" fieldtype=\"r8\"/>", "<ROW Lucro=\"12,5\"/>"),
         "não é um número"},
        {"float infinity", packet("<FIELD attrname=\"Lucro\" fieldtype=\"r8\"/>", "<ROW Lucro=\"inf\"/>"),
         "não é um número"},
        {"text too long", packet("<FIELD attrname=\"ABC\" fieldtype=\"string\" WIDTH=\"1\"/>", "<ROW ABC=\"AB\"/>"),
         "passa de 1"},
        {"attribute of no field", packet(kCodigo, "<ROW Codigo=\"1\" Preco9=\"2\"/>"), "Preco9"},
        {"DTD", "<?xml version=\"1.0\"?><!DOCTYPE DATAPACKET [<!ENTITY a \"aaaa\">]>" + packet(kCodigo, "").mid(38),
         "DTD"},
        {"undeclared entity", packet(kCodigo, "<ROW Codigo=\"&a;\"/>"), "XML inválido"},
        {"stray text", packet(kCodigo, "abc<ROW/>"), "texto fora de lugar"},
        {"field name no attribute can carry", packet("<FIELD attrname=\"a b\" fieldtype=\"i4\"/>", ""),
         "não pode ser usado"},
        {"field name of the bookkeeping", packet("<FIELD attrname=\"RowState\" fieldtype=\"i4\"/>", ""),
         "não pode ser usado"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written as try and catch because the message is examined; an exception of another type
        // would fail the test.
        try {
            parseListFile(c.bytes, "/tmp/lista-x.xml");
            ADD_FAILURE() << "accepted";
        } catch (const ListFileError& e) {
            const std::string m = e.what();
            // Nothing is opened under this path. It must appear in the message because the user
            // has to learn which file was refused.
            EXPECT_NE(m.find("/tmp/lista-x.xml"), std::string::npos) << m;
            EXPECT_NE(m.find(c.reason), std::string::npos) << m;
        }
    }
}

TEST(ListFile, AFailedOpenLeavesTheListAsItWas) {
    QTemporaryDir dir;
    BatchList list = sampleList();
    // The bytes serve as a picture of the whole list, fields and values, to compare with after the
    // failures.
    const QByteArray before = listFileBytes(list);
    QFile bad(dir.filePath("ruim.xml"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The first row is good and the second is not. An open that filled the list row by row would
    // already have changed it when the error came.
    bad.write(packet(kCodigo, "<ROW Codigo=\"1\"/><ROW Codigo=\"x\"/>"));
    bad.close();
    EXPECT_THROW(openListFile(dir.filePath("ruim.xml"), list), ListFileError);
    EXPECT_THROW(openListFile(dir.filePath("nao-existe.xml"), list), ListFileError);
    EXPECT_EQ(listFileBytes(list), before);

    writeListFile(dir.filePath("boa.xml"), sampleList());
    BatchList other;
    openListFile(dir.filePath("boa.xml"), other);
    EXPECT_EQ(listFileBytes(other), before);
    // After a successful open the first line is the current one.
    EXPECT_EQ(other.current(), 0);
}

TEST(ListFile, AFileThatCannotBeWrittenKeepsTheOldOne) {
    QTemporaryDir dir;
    const QString path = dir.filePath("lista.xml");
    writeListFile(path, sampleList());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray old = f.readAll();
    f.close();
    // A folder where the file's parent should be.
    QFile blocker(dir.filePath("arquivo"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        writeListFile(dir.filePath("arquivo/lista.xml"), sampleList());
        ADD_FAILURE() << "written";
    } catch (const ListFileError& e) {
        EXPECT_NE(std::string(e.what()).find("arquivo/lista.xml"), std::string::npos) << e.what();
    }
    // A directory in the file's place: the old content of the real file is untouched.
    ASSERT_TRUE(QDir(dir.path()).mkdir("pasta.xml"));
    EXPECT_THROW(writeListFile(dir.filePath("pasta.xml"), BatchList()), ListFileError);
    // Opens the path anew, so it sees what is there now even if the file had been replaced by
    // another one.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), old);
}

TEST(ListFolder, TheOptionThenTheEnvironmentThenTheHome) {
    // The environment belongs to the whole test process, so the value is kept and put back. A null
    // array means that the variable was not set, which is not the same as set to nothing; the end
    // of the test tells them apart.
    const QByteArray saved = qgetenv("TARVELO_LISTS");
    qunsetenv("TARVELO_LISTS");
    EXPECT_EQ(listFolder(), QDir::homePath() + "/ListaCalculo");
    qputenv("TARVELO_LISTS", "/srv/listas");
    EXPECT_EQ(listFolder(), "/srv/listas");
    // The variable is still set at this point, so this shows that the argument wins over it.
    EXPECT_EQ(listFolder("/tmp/x"), "/tmp/x");
    if (saved.isNull()) qunsetenv("TARVELO_LISTS");
    else qputenv("TARVELO_LISTS", saved);
}

TEST(ListName, NamesThatWouldLeaveTheFolderOrCannotBeFileNamesAreRefused) {
    // The function returns the problem as text, and an empty text means the name can be used. An
    // empty name passes, as do spaces, accents and a dot inside the name.
    for (const char* ok : {"", "lista", "lista de março", "a.b", "2026-12-24"})
        EXPECT_EQ(listNameProblem(ok), "") << ok;
    for (const char* bad :
         {"../x", "..", "a/b", "a\\b", "/etc/passwd", "a\tb", "a:b", "a*", "a?", "a|b", "a<b", "a\"b"})
        EXPECT_NE(listNameProblem(bad), "") << bad;
    // 300 characters are more than the 255 bytes that common file systems allow for one name.
    EXPECT_NE(listNameProblem(std::string(300, 'a')), "");
}

namespace {
// The source folder is compiled in, so the fixtures are found from whatever folder the tests are
// started in.
QString fixture(const char* name) { return QStringLiteral(TARVELO_SOURCE_DIR "/tests/fixtures/lists/") + name; }
} // namespace

TEST(ListFile, AFileWrittenByAnEarlierBuildOpensTheSameAndIsWrittenTheSame) {
    // escrita-gravado.xml is what the writer makes of sampleList(); a change of format shows here.
    QFile f(fixture("escrita-gravado.xml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compares byte for byte, so even a change that still reads back the same, such as the order
    // of attributes, fails here.
    EXPECT_EQ(listFileBytes(sampleList()), f.readAll());
    expectSameLines(sampleList(), readListFile(fixture("escrita-gravado.xml")).lines);
    // Files of earlier builds (escrita.xml before a run's message, escrita-mensagem.xml before the
    // stored prices) open with their own fields and the same values in each.
    const BatchList atual = sampleList();
    // Each pair is a file and a field that did not exist when it was written.
    for (const auto& [arquivo, semCampo] :
         {std::pair{"escrita.xml", "Mensagem"}, {"escrita-mensagem.xml", "Gravado1"}}) {
        const ListFileContent antigo = readListFile(fixture(arquivo));
        ASSERT_EQ(antigo.lines.size(), 3u) << arquivo;
        // The field must be absent, not just empty: an old file keeps its own field list and is
        // not extended to the present one.
        EXPECT_EQ(antigo.lines[0].fields().indexOf(semCampo), -1) << arquivo;
        for (int i = 0; i < atual.count(); ++i)
            for (int k = 0; k < antigo.lines[i].fields().size(); ++k) {
                // Values are matched by the name of the field, because the same field can stand at
                // another position in the longer list of today.
                const std::string& nome = antigo.lines[i].fields()[k].name;
                EXPECT_EQ(antigo.lines[i].value(k), atual.line(i).value(atual.fields().indexOf(nome)))
                    << arquivo << " " << nome;
            }
    }
}

TEST(ListFile, AFileOfTheOlderProgramInItsCodePageOpens) {
    // No encoding declared, Latin-1 bytes, CRLF, the list component's RowState and PARAMS, and
    // eleven of the fields.
    BatchList list;
    // The accented texts below come out right only if bytes that are not UTF-8 are taken as
    // Latin-1 when the file declares no encoding.
    openListFile(fixture("componente-latin1.xml"), list);
    ASSERT_EQ(list.fields().size(), 11);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.line(0).text("Produto"), "CÂMARA DE AR 80/100-14 BICO CURVO");
    EXPECT_EQ(list.line(0).text("Empresa"), "PELÚVA");
    EXPECT_EQ(list.line(0).text("Calculado"), "NÃO");
    EXPECT_EQ(list.line(0).number("NovoPreco2"), 83.49);
    EXPECT_EQ(list.line(1).integer("Flag6"), 3);
    EXPECT_EQ(list.line(1).text("Obs"), "Promoção & queima");
    EXPECT_TRUE(list.line(1).isEmpty("Preco2")); // a field the file does not have
    // Written again, it is UTF-8 and keeps the file's own fields.
    const QByteArray again = listFileBytes(list);
    EXPECT_TRUE(again.contains("Calculado=\"NÃO\""));
    // Reading the new bytes again still gives 11 fields, so opening and saving an old file does
    // not widen it.
    EXPECT_EQ(parseListFile(again, "x").fields->size(), 11);
}

namespace {

// Names run from C0 to C(n-1) without a repeat, which lets a test cause a duplicate by adding one
// of them again.
QByteArray manyFields(int n) {
    QByteArray f;
    for (int i = 0; i < n; ++i) f += "<FIELD attrname=\"C" + QByteArray::number(i) + "\" fieldtype=\"i4\"/>";
    return f;
}

// Rows without attributes. 20 000 of them under 1 024 fields would take 20 480 000 values if each
// empty row kept room for its fields, which is what the test on limits rules out.
QByteArray rows(int n) {
    QByteArray r;
    for (int i = 0; i < n; ++i) r += "<ROW/>";
    return r;
}

// Gives the message of the refusal, or an empty text when the bytes were accepted. Only
// ListFileError is caught, so another exception fails the calling test.
std::string refusal(const QByteArray& bytes) {
    try {
        parseListFile(bytes, "/tmp/grande.xml");
    } catch (const ListFileError& e) { return e.what(); }
    return {};
}

} // namespace

// A list file holds at most 1 024 fields and the lines the memory holds: a file of more is refused,
// whatever its size; rows without values cost no room for their fields.
TEST(ListFile, TheLinesAndTheFieldsAreBoundedAndWhatExceedsIsRefused) {
    // Many fields and many empty rows: within the bound of lines, whatever the fields.
    ASSERT_EQ(refusal(packet(manyFields(1024), rows(20000))), "");
    try {
        // The last argument sets the limit of lines, so the test needs six rows instead of as many
        // as the memory holds.
        parseListFile(packet(manyFields(3), rows(6)), "/tmp/grande.xml", 5);
        ADD_FAILURE() << "read";
    } catch (const ListFileError& e) {
        EXPECT_NE(std::string(e.what()).find("a lista passaria de 5 linhas, o máximo que ela guarda agora"),
                  std::string::npos)
            << e.what();
    }
    // Five rows with a limit of 5 pass: the limit itself is still allowed.
    EXPECT_EQ(parseListFile(packet(manyFields(3), rows(5)), "/tmp/grande.xml", 5).lines.size(), 5u);
    // The value depends on the machine's memory, so only its range can be checked: at least one
    // line and no more than the fixed maximum.
    EXPECT_GE(maxListLines(), 1);
    EXPECT_LE(maxListLines(), kMaxListLines);
    // One field more than the 1 024 accepted above, and without any row, so it is the fields alone
    // that are refused.
    EXPECT_NE(refusal(packet(manyFields(1025), "")).find("a lista tem mais de 1024 campos"), std::string::npos);
    // The duplicate check looks at every earlier field, also the first of a thousand.
    const std::string dup = refusal(packet(manyFields(1000) + "<FIELD attrname=\"C0\" fieldtype=\"i4\"/>", ""));
    EXPECT_NE(dup.find("o campo \"C0\" aparece duas vezes"), std::string::npos) << dup;
}

TEST(ListFile, AMessageQuotesAtMostFortyCharactersOfAValueOrAName) {
    // Far above the 40 characters quoted. The message gives the full length instead, with a space
    // between the thousands, as in 100 000.
    const QByteArray huge(100000, 'x');
    const QByteArray longName(1000, 'x'); // the XML reader takes names of a few thousand characters
    struct Case {
        const char* what;
        QByteArray bytes;
        std::string expected;
    };
    const std::string x40(40, 'x');
    // Four places where text from the file gets into a message: a value, the name of an attribute,
    // a type and the name of an element. Each has to shorten it by the same rule.
    const std::vector<Case> cases = {
        {"value", packet(kCodigo, "<ROW Codigo=\"" + huge + "\"/>"),
         "o valor \"" + x40 + "…\" (100 000 caracteres) do campo Codigo"},
        {"attribute", packet(kCodigo, "<ROW " + longName + "=\"1\"/>"),
         "o atributo \"" + x40 + "…\" (1 000 caracteres) não é um campo"},
        {"field type", packet("<FIELD attrname=\"A\" fieldtype=\"" + huge + "\"/>", ""),
         "tipo desconhecido \"" + x40 + "…\" (100 000 caracteres)"},
        {"element", packet(kCodigo, "<" + longName + "/>"),
         "elemento inesperado <" + x40 + "…> (1 000 caracteres) em ROWDATA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string m = refusal(c.bytes);
        EXPECT_NE(m.find(c.expected), std::string::npos) << m.substr(0, 300);
        // Measured in bytes, with the path, the reason and the 40 characters together. A message
        // that repeated the value elsewhere in full would be over 100 000.
        EXPECT_LT(m.size(), 300u);
    }
}

TEST(ListFile, AUtf16FileWithItsOwnDeclarationIsRead) {
    // The writer's bytes, declared and encoded as UTF-16, with and without a byte-order mark.
    QString text = QString::fromUtf8(listFileBytes(sampleList()));
    text.replace("<?xml version=\"1.0\"", "<?xml version=\"1.0\" encoding=\"UTF-16\"");
    ASSERT_TRUE(text.contains("encoding=\"UTF-16\""));
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // size() counts 16-bit units, so the number of bytes is twice that. Without the factor only
    // the first half of the text would be tested.
    QByteArray le(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    QByteArray be = le;
    // Swaps the two bytes of each unit to get the other byte order from the same text.
    for (qsizetype i = 0; i + 1 < be.size(); i += 2) std::swap(be[i], be[i + 1]);
    // Without a mark the reader has to find the byte order from the first bytes of the
    // declaration, so each order is tried both ways.
    for (const Case& c : {Case{"LE with a mark", "\xFF\xFE" + le}, Case{"LE", le},
                          Case{"BE with a mark", "\xFE\xFF" + be}, Case{"BE", be}}) {
        SCOPED_TRACE(c.what);
        // Declared outside the assertion because the macro has a block of its own, and the lines
        // are still needed after it.
        ListFileContent read;
        ASSERT_NO_THROW(read = parseListFile(c.bytes, "utf16.xml"));
        expectSameLines(sampleList(), read.lines);
    }
}

TEST(ListFile, AFifoOrAFolderIsRefusedWithoutBlocking) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("CalcTemp.xml");
    // Opening a FIFO to read waits until someone writes to it. Nobody does here, so a reader that
    // opened it in the usual way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    BatchList list = sampleList();
    // A folder gets the same treatment: both must be recognised as no ordinary file and give the
    // same message with the path.
    for (const QString& path : {fifo, dir.path()}) {
        try {
            openListFile(path, list);
            ADD_FAILURE() << "opened";
        } catch (const ListFileError& e) {
            EXPECT_NE(std::string(e.what()).find("Não foi possível ler o arquivo \"" + path.toStdString() + "\""),
                      std::string::npos)
                << e.what();
        }
    }
    // The three lines of sampleList() are still there after both refusals.
    EXPECT_EQ(list.count(), 3);
}

// The work file on a full disk: the write fails with the reason, and the old list survives whole.
TEST(ListFile, AFullDiskOrAFailedWriteLeavesTheOldWorkFileAsItWas) {
    // What the file must still contain after each failed write.
    const QByteArray old = listFileBytes(sampleList());
    BatchList longer = sampleList();
    // 53 lines in place of 3, so the new file needs far more room than the old one and the write
    // fails part of the way through.
    for (int i = 0; i < 50; ++i) longer.append(longer.line(0));
    // Checks both halves of a refusal: the reason in the message, then the file on disk, read
    // again from its path and equal to the old bytes.
    auto expectRefused = [&](const QString& path, const char* reason) {
        try {
            writeListFile(path, longer);
            ADD_FAILURE() << "written";
        } catch (const ListFileError& e) {
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        }
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), old);
    };
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(kWorkListFile);
        writeListFile(path, sampleList());
        {
            // Leaves room for the old list and 100 bytes more, so the failure comes while the
            // longer one is being written. The inner block ends the limit before the folder is
            // looked at.
            test::FileSizeLimit limit(old.size() + 100);
            expectRefused(path, "o arquivo passa do tamanho permitido");
        }
        // The old file is the only name left, so a failed write also clears away any partial file
        // it made.
        EXPECT_EQ(test::namesIn(dir.path()), QStringList{kWorkListFile});
    }
    test::FullTmpfs disk;
    // The check with the size limit has already run at this point; only the part that needs a real
    // full disk is skipped.
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    writeListFile(disk.file(kWorkListFile), sampleList());
    // Filled after the old list is written, so that file exists whole and there is no room for a
    // second one beside it.
    disk.fill();
    expectRefused(disk.file(kWorkListFile), "não há espaço livre no disco");
    EXPECT_EQ(test::namesIn(disk.path()), (QStringList{".filler", kWorkListFile}));
}

// The writer makes, a row at a time, the very bytes QXmlStreamWriter makes of the packet: the
// escapes of markup and of the white space an attribute would lose, other characters as they
// are, text that is not UTF-8 as it comes out of UTF-16.
TEST(ListFile, TheWriterMakesTheBytesOfQtsXmlWriter) {
    BatchList list = sampleList();
    BatchLine l = list.newLine();
    // Holds what the escapes have to deal with: a carriage return, a tab, a line break, markup,
    // both quotes, a character outside the 16-bit range and spaces at the end. \xff and \xfe are
    // not valid UTF-8 and turn into replacement characters on the way through QString.
    l.set("Produto", std::string("a\rb\tc\nd <x> & \"y\" 'z' ão 😀 \xff\xfe fim  "));
    // The first byte of a two-byte character without its second: the text ends in the middle of a
    // sequence.
    l.set("Obs", std::string("\xc3"));
    l.set("Valor", 1e-300);
    list.append(l);
    // Repeats the three sample lines and the one above, 3000 in all, so that difficult characters
    // also fall near the places where the writer empties its buffer.
    for (int i = 0; i < 3000; ++i) list.append(list.line(i % 4)); // past one buffer of 64 KiB
    QByteArray qt;
    {
        QXmlStreamWriter w(&qt);
        // Line breaks or indentation between the elements would make the bytes differ.
        w.setAutoFormatting(false);
        w.writeStartDocument("1.0", true);
        w.writeStartElement("DATAPACKET");
        w.writeAttribute("Version", "2.0");
        w.writeStartElement("METADATA");
        w.writeStartElement("FIELDS");
        for (const FieldDef& f : list.fields().defs()) {
            w.writeEmptyElement("FIELD");
            w.writeAttribute("attrname", QString::fromStdString(f.name));
            w.writeAttribute("fieldtype", f.type == FieldType::Integer ? "i4" : f.type == FieldType::Float ? "r8" : "string");
            // Only a text has a width; the other two types are written without the attribute.
            if (f.type == FieldType::Text) w.writeAttribute("WIDTH", QString::number(f.width));
        }
        w.writeEndElement();
        w.writeEmptyElement("PARAMS");
        w.writeEndElement();
        w.writeStartElement("ROWDATA");
        for (const BatchLine& x : list.lines()) {
            w.writeEmptyElement("ROW");
            // Goes through the fields in list order. A field without a value matches none of the
            // three kinds and writes nothing, so an empty line becomes a bare ROW.
            for (int i = 0; i < x.fields().size(); ++i) {
                const FieldValue v = x.value(i);
                if (const auto* n = std::get_if<int32_t>(&v)) w.writeAttribute(QString::fromStdString(x.fields()[i].name), QString::number(*n));
                else if (const auto* d = std::get_if<double>(&v))
                    w.writeAttribute(QString::fromStdString(x.fields()[i].name), QString::fromStdString(shortestDouble(*d)));
                else if (const auto* s = std::get_if<std::string>(&v))
                    w.writeAttribute(QString::fromStdString(x.fields()[i].name), QString::fromStdString(*s));
            }
        }
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndDocument();
    }
    const QByteArray nosso = listFileBytes(list);
    // Makes sure the comparison covers more than two buffers of 64 KiB, 131 072 bytes. A shorter
    // list could match without ever crossing the end of one.
    ASSERT_GT(nosso.size(), 1 << 17);
    EXPECT_EQ(nosso, qt);
}
