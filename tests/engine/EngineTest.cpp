/*
 * Checks the price calculation of a product record by putting texts into its fields, running it
 * and comparing the texts it leaves behind. A fixture holds one record with its dialogs and clock;
 * a test shows a product at a store, fills in fields and then either calls a calculation function
 * directly or moves the focus, which sets off the wired reactions. Tables of cases drive whole
 * runs, derived prices and social charges through parameterised tests, while single tests cover
 * rounding, unreadable input, store lookup and remembered typing. Texts use a decimal comma and
 * are compared exactly, so the number of decimals counts too.
 */
#include "engine/Engine.h"
#include "record/Numeric.h"

#include <gtest/gtest.h>

#include <map>

using namespace tarvelo;

namespace {

// A record on its own, with the calculation reactions wired as on the screen.
class Rec : public ::testing::Test {
protected:
    // Without ligaCalculo() the tests that call r.focus() or expect a margin to follow a setText()
    // would see no reaction; the ones that call Calcular() themselves do not depend on the focus.
    Rec() : r(dialogs, clock) { ligaCalculo(r); }

    // Puts a product on the record for a given store. Tests that also type fields call set()
    // afterwards, so their texts are the last word before the run. The defaults describe an
    // ordinary product: line A, origin 0, CST 00, class 1 and no exit IPI.
    void produto(const std::string& loja, long long codigo, const std::string& nome, const std::string& filo = "A",
                 int origem = 0, const std::string& cst = "00", long long classe = 1, double ipiSaida = 0) {
        // The store goes in first, so it is already in place when MostraProduto() shows the
        // product.
        r.eLojas.setText(loja);
        Produto p;
        p.Codigo = codigo;
        p.Nome = nome;
        p.Fabricante = "FAB";
        p.Filo = filo;
        p.Origem = origem;
        p.CST_ICMS = cst;
        p.Classe_id = classe;
        p.Ipi_Saida = ipiSaida;
        r.MostraProduto(p);
    }
    // Sets the fields in the key order of the map, not in the order they are written in the test.
    // The focus does not move here, so these texts do not count as typed by the user. Each name
    // must be one that r.edit() finds, since its result is used unchecked.
    void set(const std::map<std::string, std::string>& fields) {
        for (const auto& [name, text] : fields) r.edit(name)->setText(text);
    }
    // Returns a copy, so a text kept from before a run can still be compared after it.
    std::string at(const std::string& name) { return r.edit(name)->text(); }

    // dialogs and clock must stay declared above r: members are built in declaration order, and
    // the constructor hands both to r. A test reads dialogs.shown to see which messages a run
    // raised.
    ScriptedDialogs dialogs;
    Clock clock;
    Registro r;
};

// A plain purchase: invoice and order of 100,00 each, 10 % entry IPI and the other entry rates at
// zero. With no more than this the factory value is 110,000, the figure many cases build on. The
// cash price is left out, so a test that needs one adds VlCalculado1.
const std::map<std::string, std::string> kCompra = {{"eNF", "100,00"},      {"ePedido", "100,00"},
                                                    {"eIPI_Entrada", "10"}, {"eSubstituicao", "0"},
                                                    {"ePIS_Entrada", "0"},  {"eCofins_Entrada", "0"},
                                                    {"eFrete", "0"},        {"eICMS_Entrada", "0"}};

// Takes the base by value and returns the changed copy, so kCompra stays the same for the next
// case.
std::map<std::string, std::string> with(std::map<std::string, std::string> base,
                                        const std::map<std::string, std::string>& more) {
    // Assignment rather than insert(), because insert() would keep an existing key: with(kCompra,
    // {{"eFrete", "2"}}) has to replace the "0" already there.
    for (const auto& [k, v] : more) base[k] = v;
    return base;
}

} // namespace

// --- whole runs ----------------------------------------------------------------------------

struct RunCase {
    // Appears in failure messages; it does not take part in the calculation.
    const char* name;
    const char* loja;
    long long codigo;
    const char* nome;
    const char* filo;
    // Passed on as the product's origin; the rows use 0 and 1.
    int origem;
    const char* cst;
    // Texts typed after the product is shown, usually kCompra with a few fields replaced.
    std::map<std::string, std::string> campos;
    // Fields to compare after the run. A field that is not listed is not checked, so a row can
    // stay with the few results its rule touches.
    std::map<std::string, std::string> esperado;
};

// Found by GoogleTest through the argument's type, so a failure prints a name such as B_KORVANE
// instead of the raw bytes of the struct. The suite below has no name generator, so its tests are
// numbered by position and this is how a number is matched to its row.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class Runs : public Rec, public ::testing::WithParamInterface<RunCase> {};

// Comparing texts also tells a field the run rewrote from one it left alone: an entry ICMS typed
// as "0" that stays "0" was not touched, while "0,00" was written by the run. Keep that difference
// when adding rows.
TEST_P(Runs, FieldsAfterCalcular) {
    const RunCase& c = GetParam();
    produto(c.loja, c.codigo, c.nome, c.filo, c.origem, c.cst);
    set(c.campos);
    // A_VELDRA shows the stages. The entry taxes are taken on 110,00, the invoice plus 10 % IPI:
    // PIS 1,8150, Cofins 8,3600 and ICMS at 3,50 % 3,8500, which makes the factory value 124,025.
    // The exit PIS of 3,1350 matches 1,65 % of 300,00, or 4,95, less the 1,8150 of the entry side.
    // The exit taxes and social charges sum to 53,175; with the expenses of 51,0000 the cost is
    // 228,20.
    Calcular(r);
    for (const auto& [name, text] : c.esperado) EXPECT_EQ(at(name), text) << c.name << " " << name;
    // A store without a profile raises a message, so an empty list also proves that the store of
    // the row was recognised.
    EXPECT_TRUE(dialogs.shown.empty());
}

// In B_KORVANE freight is 2 % of 110,00 = 2,2000, so the factory value is 112,200. Exit ICMS
// 25,0000, expenses 42,5000 and FGTS 5,0000 bring the cost to 184,70, and the margin is (250 −
// 184,70) / 250 = 26,12 %. The branch value is 112,20 + (25 + 5 + 5 % of 250) / 2 = 133,45. Rows
// that differ in one input show what decides a rule: the same VIPAL tyre at PENTIRO has eCAT
// 100,00 in line M and 50,00 in line A.
INSTANTIATE_TEST_SUITE_P(
    Profiles, Runs,
    ::testing::Values(RunCase{"B_KORVANE",
                              "KORVANE",
                              1234567,
                              "GUIDAO",
                              "A",
                              0,
                              "00",
                              with(kCompra, {{"eFrete", "2"}, {"VlCalculado1", "250,00"}}),
                              {{"vIPI_Entrada", "10,0000"},
                               {"vFrete", "2,2000"},
                               {"eValorFabrica", "112,200"},
                               {"eICMS_Saida", "10,00"},
                               {"vICMS_Saida", "25,0000"},
                               {"eDespesas", "17,00"},
                               {"vDespesas", "42,5000"},
                               {"eFGTS", "2,00"},
                               {"vFGTS", "5,0000"},
                               {"vPIS_Saida", "0,0000"},
                               {"eCusto", "184,70"},
                               {"eFilial", "133,45"},
                               {"eLucro", "26,12"}}},
                      RunCase{"A_VELDRA",
                              "VELDRA",
                              1234567,
                              "GUIDAO",
                              "A",
                              0,
                              "00",
                              with(kCompra, {{"ePIS_Entrada", "1,65"},
                                             {"eCofins_Entrada", "7,6"},
                                             {"eICMS_Entrada", "12"},
                                             {"VlCalculado1", "300,00"}}),
                              {{"vPIS_Entrada", "1,8150"},
                               {"vCofins_Entrada", "8,3600"},
                               {"eICMS_Entrada", "3,50"},
                               {"vICMS_Entrada", "3,8500"},
                               {"eValorFabrica", "124,025"},
                               {"vICMS_Saida", "17,4500"},
                               {"vPIS_Saida", "3,1350"},
                               {"vCofins_Saida", "14,4400"},
                               {"vDespesas", "51,0000"},
                               {"vIRPJ", "5,7000"},
                               {"vCSLL", "3,9000"},
                               {"vPrevidencia", "6,6000"},
                               {"vFGTS", "1,9500"},
                               {"eCusto", "228,20"},
                               {"eFilial", "158,11"},
                               {"eLucro", "23,93"}}},
                      RunCase{"A_VELDRA_zero_entry_icms_stays_zero",
                              "VELDRA",
                              1234567,
                              "GUIDAO",
                              "A",
                              0,
                              "00",
                              with(kCompra, {{"VlCalculado1", "100,00"}}),
                              {{"eICMS_Entrada", "0"}, {"vICMS_Entrada", "0,0000"}, {"eValorFabrica", "110,000"}}},
                      // Paint and electric bicycles pay no exit ICMS, PIS or Cofins in profile A.
                      RunCase{"A_paint_exempt",
                              "VELDRA",
                              1234567,
                              "TINTA SPRAY",
                              "A",
                              0,
                              "00",
                              with(kCompra, {{"VlCalculado1", "100,00"}}),
                              {{"eICMS_Saida", "0,00"}, {"ePIS_Saida", "0,00"}, {"eCofins_Saida", "0,00"}}},
                      RunCase{"A_electric_bicycle_exempt",
                              "VELDRA",
                              1234567,
                              "BICICLETA ELETRICA ARO 26",
                              "A",
                              0,
                              "00",
                              with(kCompra, {{"VlCalculado1", "100,00"}}),
                              {{"eICMS_Saida", "0,00"}, {"vICMS_Saida", "0,0000"}, {"ePIS_Saida", "0,00"}}},
                      RunCase{"A_CST60_no_exit_icms",
                              "VELDRA",
                              1234567,
                              "GUIDAO",
                              "A",
                              0,
                              "60",
                              with(kCompra, {{"eICMS_Entrada", "12"}, {"VlCalculado1", "300,00"}}),
                              {{"eICMS_Saida", "0,00"}, {"vICMS_Saida", "0,0000"}}},
                      RunCase{"A_FiloM_tyre_keeps_loaded_icms_out_of_factory",
                              "VELDRA",
                              1234567,
                              "PNEU 90/90",
                              "M",
                              0,
                              "00",
                              with(kCompra, {{"eICMS_Entrada", "12"}, {"VlCalculado1", "300,00"}}),
                              {{"eICMS_Entrada", "12"},
                               {"vICMS_Entrada", "13,2000"},
                               {"eValorFabrica", "110,000"},
                               {"eICMS_Saida", "0,00"},
                               {"ePIS_Saida", "0,00"},
                               {"eDespesas", "15,00"}}},
                      RunCase{"E_never_exit_icms",
                              "KORVALIN",
                              1234567,
                              "GUIDAO",
                              "A",
                              0,
                              "00",
                              with(kCompra, {{"VlCalculado1", "200,00"}}),
                              {{"eICMS_Saida", "0,00"},
                               {"vICMS_Saida", "0,0000"},
                               {"ePIS_Saida", "0,65"},
                               {"vPIS_Saida", "1,3000"},
                               {"ePREVIDENCIA", "1,20"}}},
                      RunCase{"E_PELUVA_social_security",
                              "PELÚVA",
                              1234567,
                              "GUIDAO",
                              "A",
                              0,
                              "00",
                              with(kCompra, {{"VlCalculado1", "200,00"}}),
                              {{"ePREVIDENCIA", "1,10"}, {"vPrevidencia", "2,2000"}}},
                      RunCase{"H_negative_st_keeps_icms",
                              "XRN-1",
                              1234567,
                              "GUIDAO",
                              "A",
                              0,
                              "00",
                              with(kCompra, {{"eSubstituicao", "-1"}, {"VlCalculado1", "100,00"}}),
                              {{"eICMS_Saida", "12,00"}, {"vICMS_Saida", "12,0000"}, {"eFGTS", "0,00"}}},
                      RunCase{"B_negative_st_zeroes_icms",
                              "KORVANE",
                              1234567,
                              "GUIDAO",
                              "A",
                              0,
                              "00",
                              with(kCompra, {{"eSubstituicao", "-1"}, {"VlCalculado1", "100,00"}}),
                              {{"eICMS_Saida", "0,00"}}},
                      RunCase{"H_reduced_for_oil",
                              "XRM-1",
                              1234567,
                              "OLEO 2T",
                              "A",
                              0,
                              "00",
                              with(kCompra, {{"VlCalculado1", "100,00"}}),
                              {{"eICMS_Saida", "7,00"}, {"eFGTS", "2,50"}, {"eDespesas", "15,00"}}},
                      RunCase{"F_icms_on_taxed_share_and_half_ipi",
                              "FARLO",
                              1234567,
                              "GUIDAO",
                              "A",
                              1,
                              "00",
                              with(kCompra, {{"eIPI_Entrada", "4"}, {"VlCalculado1", "200,00"}}),
                              {{"eCAT", "50,00"}, {"vICMS_Saida", "19,0000"}, {"eIPI_Saida", "0,00"}}},
                      RunCase{"H_reduced_for_paint",
                              "XRM-1",
                              1234567,
                              "TINTA SPRAY",
                              "A",
                              0,
                              "00",
                              with(kCompra, {{"VlCalculado1", "100,00"}}),
                              {{"eICMS_Saida", "7,00"}, {"vICMS_Saida", "7,0000"}}},
                      RunCase{"G_tyre_reduced_never_zero",
                              "ZAMBRELO",
                              1234567,
                              "PNEU 18",
                              "A",
                              0,
                              "00",
                              with(kCompra, {{"eSubstituicao", "5"}, {"VlCalculado1", "100,00"}}),
                              {{"eICMS_Saida", "5,00"}, {"vICMS_Saida", "5,0000"}, {"eICMS_Entrada", "0,00"}}},
                      RunCase{"I_PENTIRO_vipal_tyre_full_cat",
                              "PENTIRO",
                              1234567,
                              "PNEU VIPAL 18",
                              "M",
                              0,
                              "00",
                              with(kCompra, {{"VlCalculado1", "100,00"}}),
                              {{"eCAT", "100,00"}, {"eICMS_Saida", "6,00"}}},
                      // The full share needs all three: the maker's name, line M and a tyre or a tube.
                      RunCase{"I_PENTIRO_vipal_tube_full_cat",
                              "PENTIRO",
                              1234567,
                              "CAMARA VIPAL 18",
                              "M",
                              0,
                              "00",
                              with(kCompra, {{"VlCalculado1", "100,00"}}),
                              {{"eCAT", "100,00"}}},
                      RunCase{"I_PENTIRO_vipal_tyre_of_another_line_half_cat",
                              "PENTIRO",
                              1234567,
                              "PNEU VIPAL 18",
                              "A",
                              0,
                              "00",
                              with(kCompra, {{"VlCalculado1", "100,00"}}),
                              {{"eCAT", "50,00"}}},
                      RunCase{"I_PENTIRO_vipal_handlebar_half_cat",
                              "PENTIRO",
                              1234567,
                              "GUIDAO VIPAL",
                              "M",
                              0,
                              "00",
                              with(kCompra, {{"VlCalculado1", "100,00"}}),
                              {{"eCAT", "50,00"}}},
                      RunCase{"I_PENTIRO_half_cat",
                              "PENTIRO",
                              1234567,
                              "GUIDAO",
                              "M",
                              0,
                              "00",
                              with(kCompra, {{"VlCalculado1", "100,00"}}),
                              {{"eCAT", "50,00"}, {"vFGTS", "1,0000"}}},
                      RunCase{"D_rate",
                              "XR-DORVALE",
                              1234567,
                              "GUIDAO",
                              "A",
                              0,
                              "00",
                              with(kCompra, {{"VlCalculado1", "100,00"}}),
                              {{"eICMS_Saida", "10,70"}, {"vICMS_Saida", "10,7000"}}},
                      RunCase{"C_DORVALEG_oil_has_no_entry_icms_nor_ipi",
                              "DORVALEG",
                              1234567,
                              "OLEO 2T",
                              "A",
                              0,
                              "00",
                              with(kCompra, {{"eICMS_Entrada", "12"}, {"VlCalculado1", "200,00"}}),
                              {{"eICMS_Entrada", "0,00"},
                               {"vICMS_Entrada", "0,0000"},
                               {"eIPI_Entrada", "0,00"},
                               {"vIPI_Entrada", "0,0000"},
                               {"eValorFabrica", "100,000"},
                               {"eCusto", "138,30"},
                               {"eFilial", "109,15"},
                               {"eLucro", "30,85"}}},
                      RunCase{"C_DORVALEG_handlebar_keeps_entry_icms_and_ipi",
                              "DORVALEG",
                              1234567,
                              "GUIDAO",
                              "A",
                              0,
                              "00",
                              with(kCompra, {{"eICMS_Entrada", "12"}, {"VlCalculado1", "200,00"}}),
                              {{"eICMS_Entrada", "12"},
                               {"vICMS_Entrada", "13,2000"},
                               {"vIPI_Entrada", "10,0000"},
                               {"eValorFabrica", "123,200"}}},
                      RunCase{"E_PELUVA_grease_has_no_entry_ipi",
                              "PELÚVA",
                              1234567,
                              "GRAXA AZUL",
                              "A",
                              0,
                              "00",
                              with(kCompra, {{"VlCalculado1", "200,00"}}),
                              {{"eIPI_Entrada", "0,00"}, {"vIPI_Entrada", "0,0000"}, {"eValorFabrica", "100,000"}}},
                      RunCase{"F_FARLO_oil_has_no_entry_ipi",
                              "FARLO",
                              1234567,
                              "OLEO 2T",
                              "A",
                              0,
                              "00",
                              with(kCompra, {{"VlCalculado1", "200,00"}}),
                              {{"eIPI_Entrada", "0,00"}, {"vIPI_Entrada", "0,0000"}, {"eValorFabrica", "100,000"}}},
                      RunCase{"B_KORVANE_oil_keeps_entry_ipi",
                              "KORVANE",
                              1234567,
                              "OLEO 2T",
                              "A",
                              0,
                              "00",
                              with(kCompra, {{"VlCalculado1", "200,00"}}),
                              {{"eIPI_Entrada", "10"}, {"vIPI_Entrada", "10,0000"}, {"eValorFabrica", "110,000"}}},
                      RunCase{"XR_LUMBA_bicycle_loses_st",
                              "XR-LUMBA",
                              1234567,
                              "BICICLETA ARO 29",
                              "A",
                              0,
                              "00",
                              with(kCompra, {{"eSubstituicao", "5"}, {"VlCalculado1", "100,00"}}),
                              {{"eSubstituicao", "0,00"}, {"vSubstituicao", "0,0000"}, {"eICMS_Saida", "12,00"}}}));

// The entry fields get rates other than zero first, so each 0,00 found afterwards was written by
// the run and is not just left over from the setup.
TEST_F(Rec, AUsedBicycleClearsTheEntrySideAndTheSocialCharges) {
    produto("VELDRA", 1234567, "BICICLETA ARO 26", "A", 0, "00", kClasseBikeUsada);
    set(with(kCompra, {{"eSubstituicao", "3"},
                       {"ePIS_Entrada", "1,65"},
                       {"eFrete", "5"},
                       {"eICMS_Entrada", "4"},
                       {"VlCalculado1", "100,00"}}));
    Calcular(r);
    for (const char* f : {"eIPI_Entrada", "eSubstituicao", "ePIS_Entrada", "eFrete", "eICMS_Entrada", "eIRPJ", "eCSLL",
                          "ePREVIDENCIA", "eFGTS", "eICMS_Saida", "ePIS_Saida"})
        EXPECT_EQ(at(f), "0,00") << f;
    // The cleared field is locked as well, so a rate cannot be typed back into it.
    EXPECT_TRUE(r.eIPI_Entrada.readOnly());
    EXPECT_EQ(at("eDespesas"), "10,00");
    // The order value of 100,00 with no entry tax or freight, plus expenses of 10 % of the cash
    // price of 100,00.
    EXPECT_EQ(at("eCusto"), "110,00");
}

// Runs the same imported product of line M through three stores in turn on one record. Whether the
// exit PIS and Cofins fields are locked depends on the profile, and the lock outlives the run, so
// the order of the stores matters here.
TEST_F(Rec, ProfileCImportedLineMFreesExitPisCofinsAndLeavesIcmsOutOfTheBranch) {
    produto("DORVALEG", 1234567, "GUIDAO", "M", 1);
    set(with(kCompra, {{"VlCalculado1", "200,00"}}));
    Calcular(r);
    // Both exit fields stay open in this profile: one is checked by its lock, the other by its
    // white background.
    EXPECT_FALSE(r.ePIS_Saida.readOnly());
    EXPECT_EQ(r.eCofins_Saida.color(), color::White);
    EXPECT_EQ(at("vICMS_Saida"), "10,0000");
    // Branch: factory 110 + (PIS 3,30 + Cofins 15,20 + social charges 2,24 + 2,26 + 2,80 + 1,00 + 5 % of
    // the price 10,00) / 2; with the exit ICMS of 10 it would be 133,40.
    for (const auto& [f, v] : std::map<std::string, std::string>{{"eValorFabrica", "110,000"},
                                                                 {"vPIS_Saida", "3,3000"},
                                                                 {"vCofins_Saida", "15,2000"},
                                                                 {"vPrevidencia", "2,2400"},
                                                                 {"vCSLL", "2,2600"},
                                                                 {"vIRPJ", "2,8000"},
                                                                 {"vFGTS", "1,0000"}})
        EXPECT_EQ(at(f), v) << f;
    EXPECT_EQ(at("eFilial"), "128,40");
    // Same name, line and origin, but another store: here the run locks the exit PIS field, which
    // shows that the product alone does not decide it.
    produto("VELDRA", 1234567, "GUIDAO", "M", 1);
    Calcular(r);
    EXPECT_TRUE(r.ePIS_Saida.readOnly());
    // Profile I leaves the exit PIS and Cofins fields as they are: editable after a reset.
    produto("PENTIRO", 1234567, "GUIDAO", "M", 1);
    r.LiberaCampo(r.ePIS_Saida);
    r.LiberaCampo(r.eCofins_Saida);
    Calcular(r);
    EXPECT_FALSE(r.ePIS_Saida.readOnly());
    EXPECT_FALSE(r.eCofins_Saida.readOnly());
    EXPECT_EQ(at("ePIS_Saida"), "0,00");
}

// The two sides use different bases: the entry IPI is a rate on the invoice of 100,00, the exit
// IPI a rate on the cash price of 200,00. An entry rate of 4 therefore gives a credit of 4,0000,
// and a rate of 12 gives 12,0000, which is more than the exit tax of 10,0000.
TEST_F(Rec, ExitIpiAtFarloIsHalfTheRateLessTheEntryCreditAndOnlyAPositiveOneIsReduced) {
    struct Case {
        const char* ipiEntrada;
        const char* vIPI_Entrada;
        const char* vIPI_Saida;
    };
    // Product exit IPI 10 (half: 5 % of the cash price 200,00 = 10,0000), invoice 100,00.
    for (const Case& c : {Case{"4", "4,0000", "3,0000"},       // 10 − 4 = 6, halved by the 50 % taxed share
                          Case{"12", "12,0000", "-2,0000"}}) { // 10 − 12 = −2: a credit above the tax stays whole
        // The last argument is the product's exit IPI of 10, which the run turns into 5,00. The
        // product is shown again in each round so that both cases begin from the same state.
        produto("FARLO", 1234567, "GUIDAO", "A", 1, "00", 1, 10);
        set(with(kCompra, {{"eIPI_Entrada", c.ipiEntrada}, {"VlCalculado1", "200,00"}}));
        Calcular(r);
        EXPECT_EQ(at("eIPI_Saida"), "5,00") << c.ipiEntrada;
        EXPECT_EQ(at("vIPI_Entrada"), c.vIPI_Entrada) << c.ipiEntrada;
        EXPECT_EQ(at("vIPI_Saida"), c.vIPI_Saida) << c.ipiEntrada;
    }
}

// Shows the order in which the entry taxes build on each other. IPI and substitution are taken on
// the invoice of 100,00, giving 10,0000 and 5,0000; PIS and Cofins are then taken on the sum of
// 115,00: 1,65 % is 1,8975 and 7,6 % is 8,7400.
TEST_F(Rec, EntryTaxValues) {
    produto("KORVANE", 1234567, "GUIDAO");
    set(with(kCompra, {{"eSubstituicao", "5"},
                       {"ePIS_Entrada", "1,65"},
                       {"eCofins_Entrada", "7,6"},
                       {"eICMS_Entrada", "12"},
                       {"VlCalculado1", "100,00"}}));
    Calcular(r);
    EXPECT_EQ(at("vIPI_Entrada"), "10,0000");
    EXPECT_EQ(at("vSubstituicao"), "5,0000");
    EXPECT_EQ(at("vPIS_Entrada"), "1,8975");
    EXPECT_EQ(at("vCofins_Entrada"), "8,7400");
    EXPECT_EQ(at("eICMS_Entrada"), "0,00"); // a substitution rate clears the entry ICMS
}

// The rate depends on the range of the product code first and on the kind of product second. The
// codes 4999999 and 5000000 sit on both sides of a border: the same GUIDAO pays 17,00 below it and
// 13,00 from it on.
TEST_F(Rec, ExpenseRateFollowsTheCodeRangeAndTheProduct) {
    struct Case {
        long long codigo;
        const char* nome;
        long long classe;
        const char* taxa;
    };
    // Each round loads an expense rate of 4 before the run. It is a rate none of the ranges gives,
    // so finding "4" at the end means the run left the field alone, and the missing decimals
    // confirm it.
    for (const Case& c :
         std::initializer_list<Case>{{1234567, "OLEO 2T", 1, "15,00"},
                                     {1234567, "GUIDAO", 1, "17,00"},
                                     {1234567, "GUIDAO", kClasseBikeUsada, "10,00"},
                                     {5100000, "GUIDAO", kClasseBikeUsada, "13,00"}, // 10 in the normal range only
                                     {5000000, "PNEU 18", 1, "10,00"},
                                     {5000000, "GUIDAO", 1, "13,00"},
                                     {4999999, "BICICLETA X", 1, "15,00"},
                                     {4999999, "GUIDAO", 1, "17,00"},
                                     {9500000, "CAMARA 18", 1, "14,00"},
                                     {6100000, "GUIDAO", 1, "14,00"},
                                     {7100000, "CAMARA 18", 1, "13,00"},
                                     {999999, "GUIDAO", 1, "4"}}) { // outside every range: the loaded rate stays
        produto("KORVANE", c.codigo, c.nome, "A", 0, "00", c.classe);
        set(with(kCompra, {{"VlCalculado1", "100,00"}, {"eDespesas", "4"}}));
        Calcular(r);
        EXPECT_EQ(at("eDespesas"), c.taxa) << c.codigo << " " << c.nome;
    }
}

// The margin is (price − cost) / price in per cent: blue above zero, black at zero and red below.
// The last case fixes the rounding: 31 / 32 is exactly 96,875 %, and the field must show 96,87,
// not 96,88.
TEST_F(Rec, MarginColourAndTheCentRounding) {
    struct Case {
        const char* custo;
        const char* preco;
        const char* lucro;
        uint32_t cor;
    };
    for (const Case& c :
         {Case{"80,00", "100,00", "20,00", color::Blue}, Case{"100,00", "100,00", "0,00", color::Black},
          Case{"125,00", "100,00", "-25,00", color::Red}, Case{"1,00", "32,00", "96,87", color::Blue}}) {
        r.eCusto.setText(c.custo);
        r.VlCalculado1.setText(c.preco);
        // The margin step is called on its own, so cost and cash price are all it needs and no
        // product has to be shown.
        CalculaLucro(r);
        EXPECT_EQ(at("eLucro"), c.lucro) << c.custo;
        EXPECT_EQ(r.eLucro.fontColor(), c.cor) << c.custo;
    }
}

// A margin cannot be divided by a price of zero, so the run has to leave the old one standing. The
// first run gives 110 + 25 + 42,50 + 5 = 182,50 as cost and 27,00 % as margin; that figure and its
// colour must survive the second run.
TEST_F(Rec, AZeroCashPriceLeavesTheMarginAndItsColour) {
    produto("KORVANE", 1234567, "GUIDAO");
    set(with(kCompra, {{"VlCalculado1", "250,00"}}));
    Calcular(r);
    ASSERT_EQ(at("eLucro"), "27,00");
    r.VlCalculado1.setText("0,00");
    r.VlBalcao5.setText("0,00");
    // Read after the counter price was set to zero, because that setText() may itself update the
    // counter margin. The check below is about the effect of the run alone.
    const std::string b1 = at("eDifBalcao1");
    Calcular(r);
    EXPECT_EQ(at("eLucro"), "27,00");
    EXPECT_EQ(r.eLucro.fontColor(), color::Blue);
    EXPECT_EQ(at("eDifBalcao1"), b1);
    EXPECT_EQ(at("eCusto"), "110,00"); // the steps before the margin did run
}

// Each round makes one good run, spoils the order value and runs again. Results of steps before
// the bad field are new and those after it keep their old texts, so the record is left half
// updated without a message.
TEST_F(Rec, TextThatDoesNotReadStopsTheRunAtThatStepSilently) {
    // A blank field is no number either: it stops the run like any other text that does not read.
    for (const char* texto : {"12,3,4", "", "   "}) {
        SCOPED_TRACE(std::string("'") + texto + "'");
        dialogs.shown.clear();
        produto("KORVANE", 1234567, "GUIDAO");
        set(with(kCompra, {{"VlCalculado1", "250,00"}}));
        // This good run leaves the factory value 110,000 and the cost 182,50, the two texts that
        // must still be there after the run that stops.
        Calcular(r);
        r.ePedido.setText(texto);
        r.eNF.setText("200,00");
        Calcular(r);
        EXPECT_EQ(at("vIPI_Entrada"), "20,0000");  // earlier steps ran with the new invoice
        EXPECT_EQ(at("eValorFabrica"), "110,000"); // the factory value could not be summed: kept
        EXPECT_EQ(at("eCusto"), "182,50");
        EXPECT_TRUE(dialogs.shown.empty());
        // A freight rate that does not read counts as no freight and the run goes on.
        r.ePedido.setText("100,00");
        // Covers both kinds of bad freight: blank in the round with the empty text, letters in the
        // other two.
        r.eFrete.setText(std::string(texto).empty() ? "" : "abc");
        Calcular(r);
        EXPECT_EQ(at("vFrete"), "0,0000");
        // Order value 100,00 plus IPI 20,0000 on the invoice of 200,00. The two amounts differ
        // here, which shows that the factory value starts from the order and the IPI from the
        // invoice; kCompra has 100,00 in both and cannot tell them apart.
        EXPECT_EQ(at("eValorFabrica"), "120,000");
    }
    // Outside the calculation a blank field still reads as 0.
    r.eNF.setText("");
    EXPECT_EQ(r.eNF.value(), 0.0);
}

// The name must match to the letter: lower case, a trailing blank, an empty text and an unknown
// name are all refused with the same single message.
TEST_F(Rec, DriverPicksTheProfileByTheExactStoreName) {
    produto("KORVANE", 1234567, "GUIDAO");
    set(with(kCompra, {{"VlCalculado1", "100,00"}}));
    for (const char* loja : {"korvane", "KORVANE ", "", "LOJA NOVA"}) {
        dialogs.shown.clear();
        r.eLojas.setText(loja);
        // A marker: a run that got as far as the cost would overwrite it.
        r.eCusto.setText("1,00");
        Calcular(r);
        ASSERT_EQ(dialogs.shown.size(), 1u) << loja;
        EXPECT_EQ(dialogs.shown[0].kind, Dialogs::Kind::Message);
        EXPECT_EQ(dialogs.shown[0].text,
                  "Não foi definido cálculos para essa loja.... \nFavor entrar em contato com TI");
        EXPECT_EQ(at("eCusto"), "1,00");
    }
    // Has no value until perfilDaLoja() fills it, so the lookups are asserted before p is
    // compared.
    Perfil p;
    ASSERT_TRUE(perfilDaLoja("KORVALIN", p));
    EXPECT_EQ(p, Perfil::E);
    ASSERT_TRUE(perfilDaLoja("XRN-1", p));
    EXPECT_EQ(p, Perfil::H);
    // No code, no run.
    dialogs.shown.clear();
    // The unknown store is set on purpose. If the run went on with a bad code it would reach the
    // store lookup and show the message, so an empty list proves that the code is checked first.
    // Zero, negative and partly numeric codes are refused like a blank one.
    r.eLojas.setText("LOJA NOVA");
    for (const char* codigo : {"", "0", "-5", "12a"}) {
        r.eCodigo.setText(codigo);
        Calcular(r);
    }
    EXPECT_TRUE(dialogs.shown.empty());
}

// --- typed-value memory and field reactions --------------------------------------------------

TEST_F(Rec, ATypedEntryIcmsRateWinsUntilTheFieldIsPassedWithoutTyping) {
    // At VELDRA the run normally replaces an entry ICMS rate by 3,50, as in the A_VELDRA row, so
    // this store shows whether a typed rate is respected.
    produto("VELDRA", 1234567, "GUIDAO");
    set(with(kCompra, {{"eICMS_Entrada", "7"}, {"VlCalculado1", "100,00"}}));
    // The focus comes before the text: a text set while the field has the focus counts as typed,
    // whereas the 7 set above does not.
    r.focus(r.eICMS_Entrada);
    r.eICMS_Entrada.setText("12");
    r.focus(r.eFrete);
    EXPECT_EQ(at("eICMS_Entrada"), "12,00");
    // Changing another field and running again shows that the typed rate is remembered beyond the
    // run that followed the typing.
    r.eNF.setText("110,00");
    Calcular(r);
    EXPECT_EQ(at("eICMS_Entrada"), "12,00");
    // Entering and leaving without a change drops the remembered rate, and the profile's 3,50
    // comes back.
    r.focus(r.eICMS_Entrada);
    r.focus(r.eFrete);
    EXPECT_EQ(at("eICMS_Entrada"), "3,50");
    EXPECT_TRUE(r.CalculoAlterado);
}

// Entering the freight field runs the calculation and leaving it runs it again. The second run
// works on fields the first one has already written, so this would fail if a result were fed back
// in, for instance freight added to a factory value that already holds it.
TEST_F(Rec, PassingThroughFreightRunsTwiceWithTheSameResults) {
    produto("KORVANE", 1234567, "GUIDAO");
    set(with(kCompra, {{"eFrete", "2"}, {"VlCalculado1", "250,00"}}));
    r.focus(r.eFrete);
    const std::string afterEnter = at("eCusto") + at("eLucro");
    r.focus(r.eICMS_Entrada);
    // Cost 184,70 and margin 26,12 written one after the other, the same figures as in the
    // B_KORVANE row with its equal inputs.
    EXPECT_EQ(afterEnter, "184,7026,12");
    EXPECT_EQ(at("eCusto") + at("eLucro"), afterEnter);
}

// Two values are kept apart here: the text in the field, which a run overwrites, and the rate last
// typed, which comes back when the field is entered again.
TEST_F(Rec, ExitIcmsIsRestoredFromItsMemoryOnEnter) {
    produto("KORVANE", 1234567, "GUIDAO");
    set(with(kCompra, {{"VlCalculado1", "100,00"}}));
    r.focus(r.eICMS_Saida);
    r.eICMS_Saida.setText("4");
    r.focus(r.ePIS_Saida); // the run sets the profile's 10 again
    EXPECT_EQ(at("eICMS_Saida"), "10,00");
    r.focus(r.eICMS_Saida);
    EXPECT_EQ(at("eICMS_Saida"), "4,00");
}

// Leaving the quotation unchanged must keep the old date; a new quotation moves it. The expected
// day comes from the same clock that was given to r.
TEST_F(Rec, QuotationDatesMoveToTodayOnlyWhenTheQuotationChanged) {
    r.eDtDolarPago.setText("01/01/2020");
    r.focus(r.eDolarPago);
    r.focus(r.eDtDolarPago);
    EXPECT_EQ(at("eDtDolarPago"), "01/01/2020");
    r.focus(r.eDolarPago);
    r.eDolarPago.setText("5,43");
    r.focus(r.eDtDolarPago);
    EXPECT_EQ(r.eDtDolarPago.date(), clock.today());
}

TEST_F(Rec, CounterMarginsFollowTheirTexts) {
    r.eCusto.setText("80,00");
    // The margin is recalculated by the text change itself, with no focus move or run: (100 − 80)
    // / 100 = 20 %, and for 160,00 below (160 − 80) / 160 = 50 %.
    r.VlBalcao5.setText("100,00");
    EXPECT_EQ(at("eDifBalcao1"), "20,00");
    r.VlBalcao6.setText("160,00");
    EXPECT_EQ(at("eDifBalcao2"), "50,00");
    r.VlBalcao6.setText("12,3,"); // half typed: the margin waits
    EXPECT_EQ(at("eDifBalcao2"), "50,00");
    // With the band rule on, entering the second counter price fills it with 110,00, 10 % over the
    // first one of 100,00. With the rule off, leaving it gives 105,00, 5 % over.
    r.LojaBalcaoPorFaixa = true;
    r.focus(r.VlBalcao6);
    EXPECT_EQ(at("VlBalcao6"), "110,00");
    r.LojaBalcaoPorFaixa = false;
    r.focus(r.eDifBalcao2);
    EXPECT_EQ(at("VlBalcao6"), "105,00");
}

// --- price-first -----------------------------------------------------------------------------

struct PriceCase {
    const char* name;
    long long codigo;
    const char* nome;
    // Ticks chPrecoPadrao, so derived prices move to the list of standard prices.
    bool snap;
    // Uses the band rule for the two counter prices and, with it, the store XRM-1 instead of
    // KORVANE.
    bool faixa;
    const char* vista;
    // The order must match r.calculados, because the test joins the fields in that order.
    const char* esperado; // VlCalculado1..4, VlBalcao5, VlBalcao6 joined by " / "
};

class Prices : public Rec, public ::testing::WithParamInterface<PriceCase> {};

TEST_P(Prices, DerivedFromTheCashPrice) {
    const PriceCase& c = GetParam();
    produto(c.faixa ? "XRM-1" : "KORVANE", c.codigo, c.nome);
    // Set by hand after the product is shown, so the rule follows the case whatever the store name
    // would imply.
    r.LojaBalcaoPorFaixa = c.faixa;
    r.chPrecoPadrao.setChecked(c.snap);
    // Sorted upwards, with a wide gap between 129,90 and 999,90. The comments on
    // StandardPriceSnapping give the rules for using it.
    r.precosPadrao = {9.90, 49.90, 99.90, 104.90, 109.90, 114.90, 119.90, 124.90, 129.90, 999.90};
    // A marker in all six prices: a 7,00 in the result means DerivaPrecos() did not write that
    // field. The cash price is set after this so that it is not overwritten.
    for (Edit* e : r.calculados) e->setText("7,00");
    r.VlCalculado1.setText(c.vista);
    DerivaPrecos(r);
    std::string got;
    for (Edit* e : r.calculados) got += (got.empty() ? "" : " / ") + e->text();
    EXPECT_EQ(got, c.esperado) << c.name;
}

// In the ordinary case 100,00 / 0,97 = 103,09, then 103,09 / 0,95 = 108,52, and the counter prices
// are 108,52 × 1,03 = 111,78 and × 1,08 = 117,20. Below the normal range the second to fourth
// prices keep their 7,00, and the counter prices are built on that: 7,21 and 7,56. When snapping,
// each price must lie above the one before, so the fourth goes to 114,90 although the third
// already took the nearest, 109,90.
INSTANTIATE_TEST_SUITE_P(CashFirst, Prices,
                         ::testing::Values(PriceCase{"ordinary", 1234567, "GUIDAO", false, false, "100,00",
                                                     "100,00 / 103,09 / 108,52 / 108,52 / 111,78 / 117,20"},
                                           PriceCase{"tyre", 1234567, "PNEU 18", false, false, "100,00",
                                                     "100,00 / 103,09 / 105,73 / 108,52 / 111,78 / 117,20"},
                                           PriceCase{"band_ordinary", 1234567, "GUIDAO", false, true, "100,00",
                                                     "100,00 / 103,09 / 108,52 / 108,52 / 100,00 / 113,00"},
                                           PriceCase{"band_tyre", 1234567, "PNEU 18", false, true, "100,00",
                                                     "100,00 / 103,09 / 105,73 / 108,52 / 100,00 / 122,63"},
                                           PriceCase{"snapped", 1234567, "GUIDAO", true, false, "100,00",
                                                     "99,90 / 104,90 / 109,90 / 114,90 / 119,90 / 124,90"},
                                           PriceCase{"snapped_band", 1234567, "GUIDAO", true, true, "100,00",
                                                     "99,90 / 104,90 / 109,90 / 114,90 / 99,90 / 114,90"},
                                           PriceCase{"table_60000_all_equal", 6500000, "GUIDAO", true, true, "100,00",
                                                     "99,90 / 99,90 / 99,90 / 99,90 / 99,90 / 99,90"},
                                           PriceCase{"below_the_normal_range", 500000, "GUIDAO", false, false, "100,00",
                                                     "100,00 / 7,00 / 7,00 / 7,00 / 7,21 / 7,56"},
                                           PriceCase{"table_50000", 5100000, "PNEU 18", false, false, "100,00",
                                                     "100,00 / 101,01 / 102,55 / 103,07 / 106,16 / 111,32"},
                                           PriceCase{"zero_cash", 1234567, "GUIDAO", true, false, "0,00",
                                                     "0,00 / 0,00 / 0,00 / 0,00 / 0,00 / 0,00"}));

// The nearest standard price is taken as long as it lies above the floor: 105 with a floor of
// 104,90 skips 104,90 and gives 109,90. When no list price is above the floor, the floor itself
// comes back, as with 100 and 1500.
TEST_F(Rec, StandardPriceSnapping) {
    r.chPrecoPadrao.setChecked(true);
    r.precosPadrao = {9.90, 49.90, 99.90, 104.90, 109.90, 114.90, 119.90, 124.90, 129.90, 999.90};
    struct Case {
        double valor, piso, esperado;
    };
    // 102,40 lies halfway between 99,90 and 104,90 and goes up. Values outside the list, such as 5
    // and 2000, are returned unchanged.
    for (const Case& c : {Case{99.95, 0, 99.90}, Case{102.40, 0, 104.90}, Case{105, 104.90, 109.90},
                          Case{9.90, 0, 9.90}, Case{5, 0, 5}, Case{999.90, 0, 999.90}, Case{2000, 0, 2000},
                          Case{100, 1500, 1500}, Case{129.90, 129.90, 999.90}, Case{110, 0, 109.90},
                          // The ends of the list are returned as they are, whatever the floor.
                          Case{9.90, 49.90, 9.90}, Case{999.90, 1500, 999.90}}) {
        EXPECT_DOUBLE_EQ(PrecoPadrao(r, c.valor, c.piso), c.esperado) << c.valor << " / " << c.piso;
    }
    // With the box unticked, or with an empty list, the value passes through as it is.
    r.chPrecoPadrao.setChecked(false);
    EXPECT_DOUBLE_EQ(PrecoPadrao(r, 102.40, 0), 102.40);
    r.chPrecoPadrao.setChecked(true);
    r.precosPadrao.clear();
    EXPECT_DOUBLE_EQ(PrecoPadrao(r, 102.40, 0), 102.40);
}

// The factor falls as the cash price rises, and a band includes its lower border: 4,99 still has
// 1,5 and 5 already has 1,3. A dearer product can therefore get a lower counter price: 17,99 × 1,2
// is 21,59, but 18 × 1,13 is 20,34. A negative price has factor 0.
TEST_F(Rec, CounterBandFactors) {
    struct Case {
        double vista, fator;
    };
    for (const Case& c : {Case{-1, 0}, Case{0, 2}, Case{0.99, 2}, Case{1, 1.5}, Case{4.99, 1.5}, Case{5, 1.3},
                          Case{17.99, 1.2}, Case{18, 1.13}, Case{25, 1.1}, Case{35, 1.05}, Case{55, 1.03},
                          Case{70, 1.02}, Case{80, 1.01}, Case{89.99, 1.01}, Case{90, 1}, Case{5000, 1}})
        EXPECT_DOUBLE_EQ(fatorBalcao(c.vista), c.fator) << c.vista;
}

TEST_F(Rec, LeavingTheCashPriceDerivesAndCalculates) {
    produto("KORVANE", 1234567, "GUIDAO");
    set(with(kCompra, {{"eFrete", "2"}}));
    // Snapping is off so that the typed 250,00 stays as it is; the second price is then 250,00 /
    // 0,97 = 257,73.
    r.chPrecoPadrao.setChecked(false);
    r.focus(r.VlCalculado1);
    r.VlCalculado1.setText("250,00");
    r.focus(r.VlCalculado2);
    EXPECT_EQ(at("VlCalculado2"), "257,73");
    EXPECT_EQ(at("eLucro"), "26,12");
    // Leaving the cash price derives and calculates but does not raise the flag yet; leaving the
    // next price, with nothing typed in it, does.
    EXPECT_FALSE(r.CalculoAlterado);
    r.focus(r.VlCalculado3);
    EXPECT_TRUE(r.CalculoAlterado);
}

// The other three prices are fixed shares of the one for thirty days: 95,5 %, 102,5 % and 105 %.
// Leaving the field sets them off; the zero case calls DerivaFora() directly and must write zeros
// over the old prices, not keep them.
TEST_F(Rec, OutOfStatePricesFromTheThirtyDayPrice) {
    r.vlrFora2.setText("100,00");
    r.focus(r.vlrFora2);
    r.focus(r.eNF);
    EXPECT_EQ(at("vlrFora1"), "95,50");
    EXPECT_EQ(at("vlrFora3"), "102,50");
    EXPECT_EQ(at("vlrFora4"), "105,00");
    r.vlrFora2.setText("0,00");
    DerivaFora(r);
    EXPECT_EQ(at("vlrFora1") + at("vlrFora3") + at("vlrFora4"), "0,000,000,00");
}

// --- the social charges of every store -------------------------------------------------------

struct EncargosCase {
    const char* loja;
    // The four rates are the texts expected in the fields after the run, two decimals each; the
    // two values below have four.
    const char* irpj;
    const char* csll;
    const char* previdencia;
    const char* fgts;
    const char* vIRPJ; // on a cash price of 200,00
    const char* vFGTS;
};

// Prints the store in a failure message instead of the raw bytes of the struct.
void PrintTo(const EncargosCase& c, std::ostream* os) { *os << c.loja; }

class SocialCharges : public Rec, public ::testing::WithParamInterface<EncargosCase> {};

// One row per store: the four rates, and their values on a cash price of 200,00.
TEST_P(SocialCharges, RatesAndValuesOfTheStore) {
    const EncargosCase& c = GetParam();
    // The same product of line M for every row, so a difference between the rows comes from the
    // store alone.
    produto(c.loja, 1000365, "MANETE DE FREIO", "M");
    set(with(kCompra, {{"VlCalculado1", "200,00"}}));
    Calcular(r);
    EXPECT_EQ(at("eIRPJ"), c.irpj);
    EXPECT_EQ(at("eCSLL"), c.csll);
    EXPECT_EQ(at("ePREVIDENCIA"), c.previdencia);
    EXPECT_EQ(at("eFGTS"), c.fgts);
    // For VELDRA 1,90 % of 200,00 is 3,8000, and the FGTS of 0,65 % is 1,3000.
    EXPECT_EQ(at("vIRPJ"), c.vIRPJ);
    EXPECT_EQ(at("vFGTS"), c.vFGTS);
}

// Stores can share a profile and still differ in a charge: KORVALIN and PELÚVA agree except for
// the social security rate, 1,20 against 1,10. A new store needs its own row here.
INSTANTIATE_TEST_SUITE_P(EveryStore, SocialCharges,
                         ::testing::Values(EncargosCase{"VELDRA", "1,90", "1,30", "2,20", "0,65", "3,8000", "1,3000"},
                                           EncargosCase{"KORVANE", "0,00", "0,00", "0,00", "2,00", "0,0000", "4,0000"},
                                           EncargosCase{"PELÚVA", "1,80", "1,20", "1,10", "0,55", "3,6000", "1,1000"},
                                           EncargosCase{"ZAMBRELO", "0,00", "0,00", "0,00", "1,00", "0,0000", "2,0000"},
                                           EncargosCase{"DORVALEG", "1,40", "1,13", "1,12", "0,50", "2,8000", "1,0000"},
                                           EncargosCase{"FARLO", "0,00", "0,00", "0,00", "2,00", "0,0000", "4,0000"},
                                           EncargosCase{"GALDORIN", "0,00", "0,00", "0,00", "2,50", "0,0000", "5,0000"},
                                           EncargosCase{"XR-DORVALE", "0,00", "0,00", "0,00", "0,00", "0,0000",
                                                        "0,0000"},
                                           EncargosCase{"XR-LUMBA", "0,00", "0,00", "0,00", "0,00", "0,0000", "0,0000"},
                                           EncargosCase{"XRM-1", "0,00", "0,00", "0,00", "2,50", "0,0000", "5,0000"},
                                           EncargosCase{"XRN-1", "0,00", "0,00", "0,00", "0,00", "0,0000", "0,0000"},
                                           EncargosCase{"KORVALIN", "1,80", "1,20", "1,20", "0,55", "3,6000", "1,1000"},
                                           EncargosCase{"PENTIRO", "0,00", "0,00", "0,00", "1,00", "0,0000", "2,0000"}),
                         [](const ::testing::TestParamInfo<EncargosCase>& i) {
                             // GoogleTest accepts only letters, digits and underscores in a test
                             // name, and the names must differ within the suite. XRM-1 becomes
                             // XRM1; check that a new store does not shrink to a name already in
                             // use.
                             std::string n;
                             // The cast below is needed because std::isalnum() is undefined for
                             // negative values, and the bytes of the Ú in PELÚVA are negative
                             // where char is signed.
                             for (char ch : std::string(i.param.loja))
                                 if (std::isalnum(static_cast<unsigned char>(ch))) n += ch;
                             // An empty test name is not allowed, so a store without a single
                             // usable character gets a stand-by name; two such stores would clash.
                             return n.empty() ? std::string("store") : n;
                         });
