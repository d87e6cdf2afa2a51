/*
 * Checks a price list from its field definitions up to the stored lines. The first two tests
 * flatten the standard fields and the grid columns into single strings, so one comparison covers
 * order, types and layout. The middle tests write to a BatchLine, by field name, and read it back
 * as raw value, integer, number or text. The last ones put lines into a BatchList, watching its
 * callbacks and current row, and confirm that the packed form gives back the values written. Each
 * test builds its own lines and lists, so the tests need no set order.
 */
#include "batch/BatchList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <string>
#include <vector>

using namespace tarvelo;

namespace {

// Folds type, width and decimals into one short token, so a change to any of them alters the
// compared string. A Text of width 60 gives "t60", and a Float gives "f2" or "f" depending on
// twoDecimals.
std::string typeCode(const FieldDef& f) {
    switch (f.type) {
    case FieldType::Integer: return "i";
    case FieldType::Float: return f.twoDecimals ? "f2" : "f";
    case FieldType::Text: return "t" + std::to_string(f.width);
    }
    return "?";
}

} // namespace

TEST(BatchFields, TheLineHasItsFieldsInOrderWithTheirTypes) {
    const std::string expected =
        "Codigo:i CodRef:i Produto:t60 Valor:f2 Perc:i NovoPreco1:f2 NovoPreco2:f2 NovoPreco3:f2 NovoPreco4:f2 "
        "NovoPreco5:f2 NovoPreco6:f2 Lucro:f2 Empresa:t60 CustoSaida:f2 CustoFilial:f2 ValorFabrica:f2 Preco1:f2 "
        "Preco2:f2 Preco3:f2 Preco4:f2 Preco5:f2 Preco6:f2 Custo50:f2 Custo60:f2 Custo70:f2 Custo80:f2 Custo90:f2 "
        "Calculado:t3 Flag1:t3 Flag2:t3 Flag3:t3 Flag4:t3 Flag5:t3 Flag6:i ABC:t1 Tabela:t1 Quantidade:t6 "
        "RegraPrecoCalculo:i Origem:i Compras1:t3 Compras2:t3 Compras3:t3 Obs:t150 PrecoMinimo:f PrecoMinimo2:f "
        "Mensagem:t250 Gravado1:f2 Gravado2:f2 Gravado3:f2 Gravado4:f2 Gravado5:f2 Gravado6:f2";
    std::string got;
    // The space goes in only once something has been collected, so the result has no leading
    // blank. Since the fields are joined in list order, a moved, added or dropped field breaks the
    // match.
    for (const FieldDef& f : standardFields()->defs()) got += (got.empty() ? "" : " ") + f.name + ":" + typeCode(f);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(standardField("Codigo")->label, "Código");
    EXPECT_EQ(standardField("Valor")->label, "Valor Base");
    EXPECT_EQ(standardField("NovoPreco1")->label, "Novo Preço 1");
    EXPECT_EQ(standardField("Gravado1")->label, "Gravado 1");
    EXPECT_EQ(standardField("Gravado6")->label, "Gravado 6");
}

TEST(BatchFields, TheGridShowsItsColumnsWithTitlesWidthsAndReadOnlyCells) {
    using A = GridColumn::Align;
    std::string got;
    // An explicit alignment wins; otherwise the standard field of the same name decides, so a
    // column left on Default must name an existing field. Perc is an Integer and comes out as ">",
    // Produto is Text and comes out as "<".
    for (const GridColumn& c : gridColumns()) {
        // Default alignment: numbers right, texts left.
        const A a = c.align != A::Default                             ? c.align
                    : standardField(c.field)->type == FieldType::Text ? A::Left
                                                                      : A::Right;
        // A row reads field, title, width, R if read-only, alignment, and TC for a centred title.
        // An editable column leaves its slot blank, hence the double bar in "Compras1|Compras
        // 1|60||<|TC".
        got += c.field + "|" + c.title + "|" + std::to_string(c.width) + (c.readOnly ? "|R" : "|") +
               (a == A::Center  ? "|C"
                : a == A::Right ? "|>"
                                : "|<") +
               (c.titleCentered ? "|TC" : "") + "\n";
    }
    EXPECT_EQ(got,
              "Codigo|Código|0|R|>\nCodRef|Cod Ref|0||>\nProduto|Produto|341|R|<\nEmpresa|Empresa|100||<\n"
              "Perc|Perc|49|R|>\nCustoSaida|Custo|53|R|>\nLucro|Lucro|0|R|>\nOrigem|Origem|39||>\n"
              "Flag1|Flag 1|45||C\nFlag2|Flag 2|45||C\nFlag3|Flag 3|45||C\nFlag4|Flag 4|45||C\nFlag5|Flag 5|45||C\n"
              "Flag6|Flag 6|45||C\nABC|ABC|45||C\nCalculado|Calculado|60|R|<\nMensagem|Mensagem|250|R|<\n"
              "Gravado1|Gravado 1|0|R|>\nGravado2|Gravado 2|0|R|>\nGravado3|Gravado 3|0|R|>\nGravado4|Gravado 4|0|R|>\n"
              "Gravado5|Gravado 5|0|R|>\nGravado6|Gravado 6|0|R|>\nTabela|Tabela|0||<\n"
              "Preco1|Preco1|0||>\nPreco2|Preco2|0||>\nPreco3|Preco3|0||>\nPreco4|Preco4|0||>\nPreco5|Preco5|0||>\n"
              "Preco6|Preco6|0||>\nNovoPreco1|Novo Preço 1|0||>\nNovoPreco2|NovoPreco2|0||>\n"
              "NovoPreco3|NovoPreco3|0||>\nNovoPreco4|NovoPreco4|0||>\nNovoPreco5|NovoPreco5|0||>\n"
              "NovoPreco6|NovoPreco6|0||>\nQuantidade|Qtd.|0||>\nCompras1|Compras 1|60||<|TC\n"
              "Compras2|Compras 2|60||<|TC\nCompras3|Compras 3|60||<|TC\nObs|Obs|100||<|TC\n"
              "PrecoMinimo|Preço Mínimo|0||>\nPrecoMinimo2|Preço Mínimo2|70||>\n");
}

TEST(BatchLine, WritesConvertToTheFieldsTypeAndRefuseWhatDoesNotFit) {
    struct Case {
        const char* field;
        std::string typed;   // written as text ("as typed")
        FieldValue expected; // the value stored
        bool refused;
    };
    // Numbers take a decimal comma and surrounding blanks, but no thousands point, and 2147483648
    // is one past the int32 range. Blank input is stored as monostate, not as zero. Texts are
    // shortened to the field's width rather than refused, so "NÃOX" in a width of 3 keeps "NÃO".
    // The literal with \x01 is split because a following b would be read as part of the hex
    // escape.
    const std::vector<Case> cases = {
        {"Codigo", "1000001", int32_t(1000001), false},
        {"Codigo", " 42 ", int32_t(42), false},
        {"Codigo", "-2147483648", int32_t(-2147483648LL), false},
        {"Codigo", "2147483648", {}, true},
        {"Codigo", "12,5", {}, true},
        {"Codigo", "abc", {}, true},
        {"Codigo", "", std::monostate{}, false},
        {"NovoPreco1", "12,5", 12.5, false},
        {"NovoPreco1", "-0,01", -0.01, false},
        {"NovoPreco1", "1.234,56", {}, true},
        {"NovoPreco1", "x", {}, true},
        {"NovoPreco1", " ", std::monostate{}, false},
        {"ABC", "AB", std::string("A"), false},
        {"Calculado", "NÃOX", std::string("NÃO"), false},
        {"Produto", std::string(70, 'x'), std::string(60, 'x'), false},
        {"Obs", "", std::monostate{}, false},
        {"Obs",
         "a\x01"
         "b\tc\x1f",
         std::string("ab\tc"), false}, // a list file cannot hold the others
        {"Obs", "\x02", std::monostate{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- '" + c.typed + "'");
        BatchLine l;
        l.set("Perc", 7); // untouched by the others
        // A refused write must throw and also leave the field empty, with no partial value such as
        // 12 from "12,5".
        if (c.refused) {
            EXPECT_THROW(l.set(c.field, c.typed), ListError);
            EXPECT_TRUE(l.isEmpty(c.field));
        } else {
            l.set(c.field, c.typed);
            EXPECT_EQ(l.value(c.field), c.expected);
        }
        EXPECT_EQ(l.integer("Perc"), 7);
    }
}

TEST(BatchLine, TypedReadsOfEmptyAndOtherTypes) {
    BatchLine l;
    EXPECT_EQ(l.integer("Codigo"), 0);
    EXPECT_EQ(l.number("Preco2"), 0.0);
    EXPECT_EQ(l.text("Obs"), "");
    l.set("Codigo", 5000001);
    l.set("NovoPreco2", 19.9);
    // Quantidade is a Text field, so the integer is parsed when it is read, not when it is
    // written.
    l.set("Quantidade", "12");
    EXPECT_EQ(l.text("Codigo"), "5000001");
    EXPECT_EQ(l.number("Codigo"), 5000001.0);
    EXPECT_EQ(l.integer("Quantidade"), 12);
    EXPECT_EQ(l.text("NovoPreco2"), "19,9");
    // A double fits an Integer field only when it is whole: 1.5 is refused here, while 10.0 is
    // accepted for Perc below.
    EXPECT_THROW(l.set("Codigo", 1.5), ListError);
    EXPECT_THROW(l.set("Lucro", std::nan("")), ListError);
    EXPECT_THROW(l.set("Perc", 3000000000LL), ListError);
    l.set("Perc", 10.0);
    EXPECT_EQ(l.integer("Perc"), 10);
    // Any short text fits this field, so the write succeeds and the failure shows up only at the
    // typed read.
    l.set("Quantidade", "abc");
    EXPECT_ANY_THROW(l.integer("Quantidade"));
    EXPECT_THROW(l.value("NoSuchField"), std::logic_error);
}

// Calculado is a standard field that this one-field list leaves out. Reading it gives an empty
// value, unlike the unknown name in the previous test, which throws.
TEST(BatchLine, AFieldTheListLacksReadsEmptyAndRefusesAWrite) {
    auto fields = std::make_shared<const FieldList>(
        std::vector<FieldDef>{{"Codigo", FieldType::Integer, 0, "", false}});
    BatchLine l(fields);
    l.set("Codigo", 1000001);
    EXPECT_TRUE(l.isEmpty("Calculado"));
    EXPECT_EQ(l.text("Calculado"), "");
    EXPECT_THROW(l.set("Calculado", "SIM"), ListError);
}

// Accented letters take two bytes in UTF-8, so a cut at 3 bytes would leave "AÇ", and a cut at 1
// byte would split the first "Ã".
TEST(BatchLine, TextIsCutByCharactersNotBytes) {
    EXPECT_EQ(cutToWidth("AÇÃO", 3), "AÇÃ");
    EXPECT_EQ(cutToWidth("ÃÃ", 1), "Ã");
    EXPECT_EQ(cutToWidth("ab", 5), "ab");
    EXPECT_EQ(characterCount("NÃO"), 3);
}

TEST(BatchLine, DisplayTextOfTheGrid) {
    const FieldDef& money = *standardField("NovoPreco1");
    const FieldDef& plain = *standardField("PrecoMinimo");
    EXPECT_EQ(displayText(money, 1234.5), "1234,50");
    // 0.125 is exact in binary and lies halfway, so "0,13" requires rounding away from zero;
    // rounding half to even would give "0,12".
    EXPECT_EQ(displayText(money, 0.125), "0,13");
    EXPECT_EQ(displayText(money, -0.005), "-0,01");
    EXPECT_EQ(displayText(plain, 12.25), "12,25");
    EXPECT_EQ(displayText(plain, 3.0), "3");
    EXPECT_EQ(displayText(*standardField("Codigo"), int32_t(1000001)), "1000001");
    EXPECT_EQ(displayText(money, std::monostate{}), "");
}

TEST(BatchList, LinesStayInOrderAndOnlyStoredLinesArePosted) {
    BatchList list;
    std::vector<int> posted;
    int changes = 0;
    // Both callbacks capture locals by reference, which works because list is destroyed before
    // posted and changes go out of scope with the test.
    list.onPost = [&](int i) { posted.push_back(i); };
    list.onChange = [&] { ++changes; };
    EXPECT_EQ(list.current(), -1);
    EXPECT_THROW(list.removeCurrent(), ListError);
    // The code 1000001 comes twice on purpose: lines are kept by position, and duplicates are not
    // merged.
    for (int code : {1000001, 1000002, 1000001}) {
        BatchLine l = list.newLine();
        l.set("Codigo", code);
        list.append(l);
    }
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list.current(), 2);
    list.setField(1, "NovoPreco2", 9.9);
    // The three appends post rows 0, 1 and 2, and setField posts row 1 again. newLine and the
    // writes to the loose line post nothing.
    EXPECT_EQ(posted, (std::vector<int>{0, 1, 2, 1}));
    EXPECT_EQ(list.current(), 1);
    // Row 1 goes, the old row 2 slides into its place and current stays at 1. Removing that one,
    // now the last, moves current back to 0.
    list.removeCurrent();
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.line(1).integer("Codigo"), 1000001);
    EXPECT_EQ(list.current(), 1);
    list.removeCurrent();
    EXPECT_EQ(list.current(), 0);

    BatchList copy = list; // the run's copy: posts into it reach no screen
    copy.setField(0, "Calculado", "SIM");
    // Still 4, so the write to the copy did not call the handler set on the original.
    EXPECT_EQ(posted.size(), 4u);
    EXPECT_TRUE(list.line(0).isEmpty("Calculado"));

    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.current(), -1);
    EXPECT_EQ(posted.size(), 4u);
    EXPECT_GT(changes, 0);
}

// A line stored in a list is packed: every value reads back the same (texts of any length, empty
// and at the 64 KiB mark of the offsets, fields past the first 64), copies share the packed block,
// and an imported line takes a few hundred bytes.
TEST(BatchLine, AStoredLineIsPackedAndReadsBackEveryValue) {
    // Types cycle Integer, Float, Text by index modulo 3, so each value in the cases below must
    // match its index: 63 is Integer, 64 Float, 65 Text. The width of 100000 keeps the
    // 70000-character text from being cut.
    std::vector<FieldDef> defs;
    for (int i = 0; i < 130; ++i)
        defs.push_back({"F" + std::to_string(i), i % 3 == 0 ? FieldType::Integer : i % 3 == 1 ? FieldType::Float : FieldType::Text,
                        i % 3 == 2 ? 100000 : 0, "", false});
    const auto campos = std::make_shared<const FieldList>(defs);
    const struct {
        const char* caso;
        std::vector<std::pair<int, FieldValue>> valores;
    } casos[] = {
        {"nothing", {}},
        {"first and last field", {{0, int32_t(-7)}, {129, int32_t(5)}}},
        {"past 64 fields", {{63, int32_t(1)}, {64, 0.1}, {65, std::string("ã😀")}, {128, std::string()}}},
        {"extremes", {{3, std::numeric_limits<int32_t>::min()}, {4, -0.0}, {7, 1e308}, {8, std::string(1, '\0')}}},
        {"past 64 KiB of values", {{2, std::string(70000, 'x')}, {5, std::string(1, 'y')}, {6, int32_t(9)}, {7, 3.0}}},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.caso);
        BatchList l;
        l.replace(campos, {});
        BatchLine x = l.newLine();
        // Unlike a typed "", which set stores as empty, a std::string() given to setValue counts
        // as a value: field 128 must read back as an empty string with isEmpty false.
        for (const auto& [i, v] : k.valores) x.setValue(i, v);
        l.append(x);
        const BatchLine copia = l.line(0);
        for (int i = 0; i < campos->size(); ++i) {
            // Stays monostate unless the case names this index, so the fields that were never
            // written are checked as well.
            FieldValue esperado;
            for (const auto& [j, v] : k.valores)
                if (j == i) esperado = v;
            EXPECT_EQ(l.line(0).value(i), esperado) << i;
            EXPECT_EQ(copia.isEmpty(i), std::holds_alternative<std::monostate>(esperado)) << i;
        }
        EXPECT_TRUE(copia == x);
        // A write to a copy leaves the stored line as it was.
        BatchLine outra = copia;
        // Field 0 is an Integer in this list, so 42 is valid in each case; it replaces -7 in one
        // and fills an empty field in the others.
        outra.setValue(0, int32_t(42));
        EXPECT_EQ(outra.value(0), FieldValue(int32_t(42)));
        EXPECT_EQ(l.line(0).value(0), copia.value(0));
    }
    // A line as an import makes it.
    BatchLine imp;
    for (const auto& [c, v] : std::vector<std::pair<const char*, std::string>>{
             {"Codigo", "1000100"}, {"CodRef", "1000100"}, {"Produto", "PNEU 110/90-17 SPORT SEM CAMARA AZUL"},
             {"Perc", "0"}, {"Empresa", "KORVANE"}, {"Flag1", "3"}, {"ABC", "A"}, {"Obs", "LISTA 0"},
             {"RegraPrecoCalculo", "1"}})
        imp.set(c, v);
    for (int k = 1; k <= 6; ++k) {
        imp.set("NovoPreco" + std::to_string(k), 10.0 * k);
        imp.set("Preco" + std::to_string(k), 159.9 + k);
    }
    imp.set("PrecoMinimo", 135.92);
    imp.set("PrecoMinimo2", 140.17);
    // This line is never appended to a list, so it is packed by hand before being measured.
    imp.compact();
    // The values alone come to about 180 bytes: 14 doubles make 112, four int32 make 16 and the
    // texts 52. The limit leaves some 140 for bookkeeping.
    EXPECT_LT(imp.heldBytes(), 320u);
}
