/*
 * Exercises the promotion panel of the main form against real databases, checking both what the
 * screen shows and what reaches Tabela and Produtos. A test usually loads a product with carrega,
 * ticks a box through marca or leaves a field through userExit, then reads the result back with
 * linhas, linhasDaFamilia and quantidades. Those helpers query through the form's own Qry_Geral,
 * so they see the store selected by the last load. Rows that a load should find must therefore be
 * inserted before carrega is called. The dialogs and rastro recorders accumulate between steps,
 * which is why loops clear them before checking a new case.
 */
#include "PromocoesDb.h"

using namespace tarvelo;
using namespace tarvelo::test;

namespace {
using PainelDb = PromocoesDb;
} // namespace

// Boxes are ticked from the rows already in Tabela, and a ticked box also enables its quantity
// fields. The 60 000 variant exists as a product but has no row, so its box and field stay off.
TEST_F(PainelDb, LoadingAFamilyWhoseVariantsAreInTheirTablesWritesNothing) {
    execSql(korvane, {"insert into Tabela (Codigo, Promocao, Loja, Valor1) values (5000001, '50000', 'BRESSAL', 1)",
                      "insert into Tabela (Codigo, Promocao, Loja, Valor1) values (8000001, '80000', 'BRESSAL', 1)"});
    carrega("KORVANE", "1000001");
    EXPECT_TRUE(s.cb50000.checked());
    EXPECT_TRUE(s.cb80000.checked());
    EXPECT_FALSE(s.cb60000.checked());
    EXPECT_TRUE(s.eQde501.enabled());
    EXPECT_FALSE(s.eQde60.enabled());
    // The inserted 1.00 is still there instead of the product's 12.00, and columns left out of the
    // insert print as zero. A load that rewrote the row would change this string.
    EXPECT_EQ(linhas(5000001), std::vector<std::string>{"50000 BRESSAL 1.00 0.00 0.00 0.00 0 0 0 0 0"});
    // CodRef reads 0 on these rows, so they are counted through the Produtos half of the query,
    // which finds codes sharing the reference 1000001.
    EXPECT_EQ(linhasDaFamilia(1000001), 2);
    EXPECT_TRUE(s.painelArmado);
}

// Both variants cost 12.00 here, and an 80 000 price equal to the 50 000 one is enough for it to
// enter along with the 50 000.
TEST_F(PainelDb, TickingFiftyAtTheEightyPriceEntersBothVariantsWithTheirStoredValues) {
    carrega("KORVANE", "1000001");
    s.eVlr50.setValue(99); // the screen's figures are not what is written
    s.eVlr80.setValue(99);
    marca(s.cb50000);
    // The streamed text is evaluated only when the assertion fails, so shown[0] is not read from
    // an empty list.
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    // Prices and breaks come from Produtos: 12.00 rising by one to 15.00, then 3 6 12 24, and the
    // family reference in CodRef. The 99 typed above appears nowhere.
    EXPECT_EQ(linhas(5000001), std::vector<std::string>{"50000 BRESSAL 12.00 13.00 14.00 15.00 3 6 12 24 1000001"});
    EXPECT_EQ(linhas(8000001), std::vector<std::string>{"80000 BRESSAL 12.00 13.00 14.00 15.00 3 6 12 24 1000001"});
    EXPECT_TRUE(s.cb50000.checked());
    EXPECT_TRUE(s.cb80000.checked());
    // The 80 000 box is ticked but locked, because it came in with the 50 000; its own fields
    // below are still open for editing.
    EXPECT_FALSE(s.cb80000.enabled());
    // The list type is spelled out because Edit and Label pointers mixed in a bare braced list
    // would not deduce a common type.
    for (Control* c : std::initializer_list<Control*>{&s.eVlr50, &s.eQde501, &s.eQde502, &s.eQde503, &s.Label84,
                                                      &s.eVlr80, &s.eQde80})
        EXPECT_TRUE(c->enabled()) << c->name();
    // One tick gives two progress texts in this order, 50 000 first. The captions differ in form,
    // "50.000" with a point and "80 000" with a space, and the comparison is exact.
    EXPECT_EQ(rastro.progresso, (std::vector<std::string>{"Gravando dados na loja KORVANE da tabela 50.000",
                                                          "Gravando dados na loja KORVANE da tabela 80 000"}));
    EXPECT_FALSE(s.Panel1.visible());
}

// At 11,99 against 12,00 the 80 000 variant is one cent short, the smallest difference that keeps
// it out. Ticking the 50 000 skips it silently; only ticking the 80 000 box itself brings the
// error.
TEST_F(PainelDb, EightyBelowFiftyStaysOutAndIsRefusedWhenTicked) {
    carrega("KORVANE", "1000010");
    ASSERT_EQ(s.eVlr80.text(), "11,99");
    marca(s.cb50000);
    EXPECT_EQ(linhas(5000010).size(), 1u);
    EXPECT_TRUE(linhas(8000010).empty());
    EXPECT_TRUE(s.cb80000.enabled());
    EXPECT_FALSE(s.cb80000.checked());

    marca(s.cb80000);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, Dialogs::Kind::Error);
    EXPECT_EQ(dialogs.shown[0].text, "O valor da 80.000 não pode ser inferior ao valor da 50.000");
    EXPECT_FALSE(s.cb80000.checked());
    // The refusal also disables the box, although it was still enabled after the 50 000 had been
    // ticked.
    EXPECT_FALSE(s.cb80000.enabled());
    EXPECT_FALSE(s.eQde80.enabled());
    EXPECT_TRUE(linhas(8000010).empty());
    EXPECT_EQ(linhas(5000010).size(), 1u);
    EXPECT_FALSE(s.Panel1.visible());
}

// Takes the three boxes that act independently through a full cycle: the first click inserts the
// row and enables the fields, the second deletes the row and disables them. The 50 000 and 80 000
// boxes affect each other and are tested separately.
TEST_F(PainelDb, EachBoxEntersAndLeavesItsOwnTable) {
    struct Caso {
        CheckBox* caixa;
        long long codigo;
        const char* linha;
        const char* progresso;
        std::vector<Edit*> campos;
    };
    carrega("KORVANE", "1000001");
    const std::vector<Caso> casos = {
        {&s.cb60000,
         6000001,
         "60000 BRESSAL 15.00 16.00 17.00 18.00 3 6 12 24 1000001",
         "Gravando dados na loja KORVANE da tabela 60 000",
         {&s.eVlr60, &s.eVlr602, &s.eQde60}},
        {&s.cb70000,
         7000001,
         "70000 BRESSAL 14.00 15.00 16.00 17.00 3 6 12 24 1000001",
         "Gravando dados na loja KORVANE da tabela 70 000",
         {&s.eVlr70, &s.eQde701, &s.eQde702, &s.eQde703, &s.eQde704}},
        {&s.cb90000,
         9000001,
         "90000 BRESSAL 10.00 11.00 12.00 13.00 3 6 12 24 1000001",
         "Gravando dados na loja KORVANE da tabela 90 000",
         {&s.eVlr90}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.caixa->name());
        rastro.progresso.clear();
        marca(*c.caixa);
        EXPECT_EQ(linhas(c.codigo), std::vector<std::string>{c.linha});
        for (Edit* e : c.campos) EXPECT_TRUE(e->enabled()) << e->name();
        marca(*c.caixa);
        EXPECT_TRUE(linhas(c.codigo).empty());
        for (Edit* e : c.campos) EXPECT_FALSE(e->enabled()) << e->name();
        // Unticking adds no different text. Rastro drops a caption equal to the previous one, so a
        // repeat of the same message would not be seen here.
        EXPECT_EQ(rastro.progresso, (std::vector<std::string>{c.progresso}));
    }
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(linhasDaFamilia(1000001), 0);
}

// The 80 000 row goes when either the 60 000 or the 50 000 leaves. Each pass has only one of those
// two in the table, so the two dependencies are checked apart.
TEST_F(PainelDb, LeavingSixtyOrFiftyTakesTheEightyVariantAlong) {
    struct Caso {
        CheckBox* caixa;
        long long codigo;
    };
    for (Caso c : {Caso{&s.cb60000, 6000001}, Caso{&s.cb50000, 5000001}}) {
        SCOPED_TRACE(c.caixa->name());
        // Integer division turns the code into its table name: 6000001 / 100 gives 60000 and
        // 5000001 / 100 gives 50000. The 80 000 row is inserted again on each pass because the
        // previous one removed it.
        execSql(korvane, {QString("insert into Tabela (Codigo, Promocao, Loja) values (%1, '%2', 'BRESSAL')")
                              .arg(c.codigo)
                              .arg(c.codigo / 100),
                          "insert into Tabela (Codigo, Promocao, Loja) values (8000001, '80000', 'BRESSAL')"});
        // The load must follow the inserts, since it is what ticks the boxes from the rows.
        carrega("KORVANE", "1000001");
        ASSERT_TRUE(c.caixa->checked());
        ASSERT_TRUE(s.cb80000.checked());
        marca(*c.caixa);
        EXPECT_TRUE(linhas(c.codigo).empty());
        EXPECT_TRUE(linhas(8000001).empty());
        EXPECT_FALSE(s.cb80000.checked());
        EXPECT_FALSE(s.cb80000.enabled());
        EXPECT_FALSE(s.eQde80.enabled());
    }
}

TEST_F(PainelDb, ABoxWithoutAVariantWritesNothing) {
    carrega("KORVANE", "1000020");
    ASSERT_EQ(s.Label106.caption(), "");
    // The whole table is counted because there is no variant code to search by. It is compared
    // with the earlier count, not with zero, since KORVANE permanently holds the undeletable
    // 6000030 row.
    const long long antes = s.Qry_Geral.open("select count(*) as n from Tabela").integer(0, "n");
    marca(s.cb70000);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(s.Qry_Geral.open("select count(*) as n from Tabela").integer(0, "n"), antes);
    EXPECT_FALSE(s.eVlr70.enabled());
    EXPECT_FALSE(s.eQde701.enabled());
}

TEST_F(PainelDb, TickingAVariantThatStillHasARowLeavesOneRow) {
    carrega("KORVANE", "1000001");
    marca(s.cb70000);
    // Unticked without its reaction, as when the panel was not armed: the row stays.
    s.cb70000.setChecked(false);
    // The box goes from unticked to ticked while 7000001 still has its first row, so a plain
    // second insert would make linhas return two entries.
    marca(s.cb70000);
    EXPECT_EQ(linhas(7000001), std::vector<std::string>{"70000 BRESSAL 14.00 15.00 16.00 17.00 3 6 12 24 1000001"});
}

// The check constraint on KORVANE rejects code 9000030. The box stays ticked although no row was
// written, so after this failure the screen and the table disagree until the product is loaded
// again.
TEST_F(PainelDb, AFailedInsertLeavesTheBoxTickedAndIsLogged) {
    carrega("KORVANE", "1000030");
    marca(s.cb90000);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, Dialogs::Kind::Information);
    // The constraint is created in lower case without quotes; Firebird stores such names in upper
    // case, hence the spelling searched for.
    EXPECT_NE(dialogs.shown[0].text.find("CK_TESTE_INSERCAO"), std::string::npos) << dialogs.shown[0].text;
    EXPECT_TRUE(s.cb90000.checked());
    EXPECT_TRUE(linhas(9000030).empty());
    EXPECT_TRUE(errorLog().contains("CK_TESTE_INSERCAO")) << errorLog().toStdString();
    EXPECT_FALSE(s.Panel1.visible());
}

// The trigger on KORVANE raises an exception for 6000030. Unlike a failed insert, this gives no
// dialog and no log entry: the box and its field go off as if the delete had worked, while the row
// remains.
TEST_F(PainelDb, AFailedDeleteIsIgnored) {
    carrega("KORVANE", "1000030");
    // Ticked by the load, because the fixture keeps a 60000 row for this code.
    ASSERT_TRUE(s.cb60000.checked());
    marca(s.cb60000);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_FALSE(s.cb60000.checked());
    EXPECT_FALSE(s.eQde60.enabled());
    EXPECT_EQ(linhas(6000030).size(), 1u);
    EXPECT_TRUE(errorLog().isEmpty());
}

// Only the exit of a table's last quantity field writes Quant1 to Quant4 of the product. A table
// with fewer than four fields repeats its last value: 2, 4, 8 becomes "2 4 8 8" and a single 5
// becomes "5 5 5 5". An empty field is written as 0, as in "1 2 3 0".
TEST_F(PainelDb, LeavingTheLastQuantityFieldWritesTheVariantsBreaks) {
    struct Caso {
        Edit* saida;
        std::vector<std::pair<Edit*, const char*>> digitado;
        long long codigo;
        const char* gravado;
    };
    carrega("KORVANE", "1000001");
    const std::vector<Caso> casos = {
        {&s.eQde503, {{&s.eQde501, "2"}, {&s.eQde502, "4"}, {&s.eQde503, "8"}}, 5000001, "2 4 8 8"},
        {&s.eQde60, {{&s.eQde60, "5"}}, 6000001, "5 5 5 5"},
        {&s.eQde704, {{&s.eQde701, "1"}, {&s.eQde702, "2"}, {&s.eQde703, "3"}, {&s.eQde704, ""}}, 7000001, "1 2 3 0"},
        {&s.eQde80, {{&s.eQde80, "7"}}, 8000001, "7 7 7 7"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.saida->name());
        for (auto [e, t] : c.digitado) e->setText(t);
        rastro.status.clear();
        s.userExit(*c.saida);
        EXPECT_EQ(quantidades(c.codigo), c.gravado);
        EXPECT_EQ(rastro.status, std::vector<std::string>{"Atualizando o Código:  " + std::to_string(c.codigo)});
        // The status label is blank again after the write. Rastro records only non-empty captions,
        // so the clearing has to be checked on the label itself.
        EXPECT_EQ(s.Label8.caption(), "");
    }
    EXPECT_TRUE(dialogs.shown.empty());
    // The plain update leaves the promotion rows alone.
    EXPECT_EQ(linhasDaFamilia(1000001), 0);
}

// Leaving a field in the middle of a group keeps the new figure on the screen only; the product
// still has its 3 6 12 24.
TEST_F(PainelDb, TheOtherQuantityFieldsWriteNothingWhenLeft) {
    carrega("KORVANE", "1000001");
    for (Edit* e : {&s.eQde501, &s.eQde502, &s.eQde701, &s.eQde702, &s.eQde703}) {
        e->setText("9");
        s.userExit(*e);
    }
    EXPECT_EQ(quantidades(5000001), "3 6 12 24");
    EXPECT_EQ(quantidades(7000001), "3 6 12 24");
}

TEST_F(PainelDb, AtTheHeadStoreTheProcedurePublishesTheBreaksToThePromotionRowToo) {
    execSql(veldra, {"insert into Tabela (Codigo, Promocao, Loja) values (6000001, '60000', 'BRESSAL')"});
    carrega("VELDRA", "1000001");
    // The row above was inserted in the VELDRA database, so the checks below mean something only
    // if the form is connected there.
    ASSERT_EQ(s.connectedStore(), veldra);
    s.eQde60.setText("5");
    s.userExit(s.eQde60);
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    EXPECT_EQ(quantidades(6000001), "5 5 5 5");
    // Only the four breaks changed in the promotion row; its prices and CodRef still read zero.
    EXPECT_EQ(linhas(6000001), std::vector<std::string>{"60000 BRESSAL 0.00 0.00 0.00 0.00 5 5 5 5 0"});
}

// Each case spoils one input and keeps the other valid: "60000O1" has a letter O in the code, "5a"
// a letter in the quantity. Both conversions fail before the product is updated, and the status
// label is still cleared.
TEST_F(PainelDb, ACodeOrQuantityThatIsNotANumberWritesNothingAndIsReported) {
    struct Caso {
        const char* rotulo;
        const char* quantidade;
    };
    carrega("KORVANE", "1000001");
    for (Caso c : {Caso{"60000O1", "5"}, Caso{"6000001", "5a"}}) {
        SCOPED_TRACE(std::string(c.rotulo) + " / " + c.quantidade);
        dialogs.shown.clear();
        s.Label90.setCaption(c.rotulo);
        s.eQde60.setText(c.quantidade);
        s.userExit(s.eQde60);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].kind, Dialogs::Kind::Information);
        EXPECT_NE(dialogs.shown[0].text.find("não é um valor inteiro válido"), std::string::npos);
        EXPECT_EQ(quantidades(6000001), "3 6 12 24");
        EXPECT_EQ(s.Label8.caption(), "");
    }
    // The log is not emptied between passes, so two entries mean one for each case.
    EXPECT_EQ(errorLog().count("EConvertError"), 2) << errorLog().toStdString();
}

TEST_F(PainelDb, AQuantityFieldOfATableWithoutAVariantLetsTheClerkGoWithoutAWord) {
    // 1000010 has only the 50 000 and 80 000 variants; "SIM" frees every field of the panel.
    carrega("KORVANE", "1000010");
    s.eAutomatico.setText("SIM");
    s.userClick(s.eAutomatico);
    ASSERT_TRUE(s.eQde60.enabled());
    ASSERT_EQ(s.Label90.caption(), "");
    dialogs.shown.clear();

    // Enter walks from the last 50 000 quantity through the empty tables to the 80 000 field.
    s.userFocus(s.eQde503);
    for (Edit* proximo : {&s.eQde60, &s.eQde701, &s.eQde702, &s.eQde703, &s.eQde704, &s.eQde80}) {
        s.userKey(Key::Enter);
        EXPECT_EQ(s.focused(), proximo);
    }
    // Every way out of an empty table's last field: Tab or a click (a focus move), Esc, Enter.
    struct Caso {
        Edit* campo;
        Label* rotulo;
        const char* saida;
    };
    // The last case must stay last: it replaces the caption with blanks, which would remain for
    // later cases. Its "  " matches neither key name, so the field is left by moving the focus.
    for (Caso c : {Caso{&s.eQde60, &s.Label90, "focus"}, Caso{&s.eQde60, &s.Label90, "Esc"},
                   Caso{&s.eQde704, &s.Label106, "Enter"}, Caso{&s.eQde704, &s.Label106, "focus"},
                   Caso{&s.eQde60, &s.Label90, "  "}}) {
        SCOPED_TRACE(c.campo->name() + " by " + c.saida);
        if (std::string(c.saida) == "  ") c.rotulo->setCaption("  "); // blanks are empty too
        s.userFocus(*c.campo);
        c.campo->setText("9");
        if (std::string(c.saida) == "Esc") s.userKey(Key::Esc);
        else if (std::string(c.saida) == "Enter") s.userKey(Key::Enter);
        else s.userFocus(s.eNF);
        // The focus really moves away, so the 9 typed without a code to write it to does not hold
        // the clerk in the field.
        EXPECT_NE(s.focused(), c.campo);
    }
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    EXPECT_TRUE(errorLog().isEmpty()) << errorLog().toStdString();
}

// Loading by the variant code 5000001 still makes the setting act on the whole family 1000001, not
// just on that variant.
TEST_F(PainelDb, ChoosingNaoTakesTheFamilyOutOfEveryTableAndSimFreesThePanel) {
    execSql(korvane, {"insert into Tabela (Codigo, Promocao, Loja) values (5000001, '50000', 'BRESSAL')",
                      "insert into Tabela (Codigo, Promocao, Loja) values (6000001, '60000', 'BRESSAL')",
                      "insert into Tabela (Codigo, Promocao, Loja) values (7000001, '70000', 'BRESSAL')",
                      "insert into Tabela (Codigo, Promocao, Loja) values (8000001, '80000', 'BRESSAL')",
                      "insert into Tabela (Codigo, Promocao, Loja) values (9000001, '90000', 'BRESSAL')",
                      "insert into Tabela (Codigo, Promocao, Loja) values (5000010, '50000', 'BRESSAL')"});
    carrega("KORVANE", "5000001");
    ASSERT_EQ(linhasDaFamilia(1000001), 5);
    // A single distinct value means the family's products agree; a partial update would give
    // several rows and return "mixed".
    auto calcAuto = [&] {
        Rows r = s.Qry_Geral.open("select distinct Calc_Auto from Produtos where Codigo_Referencia = 1000001");
        return r.size() == 1 ? r.text(0, "Calc_Auto").toStdString() : std::string("mixed");
    };

    s.painelArmado = false; // the setting arms the panel itself
    s.eAutomatico.setText("NAO");
    s.userClick(s.eAutomatico);
    EXPECT_EQ(calcAuto(), "NAO");
    EXPECT_EQ(linhasDaFamilia(1000001), 0);
    EXPECT_EQ(linhas(5000010).size(), 1u); // another family keeps its row
    for (CheckBox* c : {&s.cb50000, &s.cb60000, &s.cb70000, &s.cb80000, &s.cb90000}) {
        EXPECT_FALSE(c->checked()) << c->name();
        EXPECT_FALSE(c->enabled()) << c->name();
    }
    EXPECT_FALSE(s.Label84.enabled());
    EXPECT_FALSE(s.eQde704.enabled());
    EXPECT_EQ(s.focused(), &s.eDataEntrada);
    EXPECT_FALSE(s.Panel1.visible());
    // carrega emptied the list, so its front is the first text shown by choosing NAO.
    EXPECT_EQ(rastro.progresso.front(), "Gravando informação na loja KORVANE");

    s.eAutomatico.setText("SIM");
    s.userClick(s.eAutomatico);
    EXPECT_EQ(calcAuto(), "SIM");
    EXPECT_FALSE(s.painelArmado);
    for (CheckBox* c : {&s.cb50000, &s.cb60000, &s.cb70000, &s.cb90000}) EXPECT_TRUE(c->enabled()) << c->name();
    // SIM does not free the 80 000 box; neither the 50 000 nor the 60 000 is ticked at this point.
    EXPECT_FALSE(s.cb80000.enabled());
    EXPECT_TRUE(s.Label121.enabled());
    EXPECT_TRUE(s.eQde704.enabled());
    // Going back to SIM does not restore the rows that NAO removed.
    EXPECT_EQ(linhasDaFamilia(1000001), 0);
    EXPECT_TRUE(dialogs.shown.empty());
}
