/*
 * Feeds scripts of JSON lines to the replay tool and checks its exit code, its output and its
 * error text. Every script starts with kCarrega, which selects KORVANE and loads product 1000010.
 * The tool runs on the fixture's databases but is separate from the fixture's form s, so a test
 * that reads rows afterwards first calls chooseStore on s.
 */
#include "PromocoesDb.h"
#include "sim/Sim.h"

#include <sstream>

using namespace tarvelo;
using namespace tarvelo::test;

namespace {

// The replay tool on the same databases, started as the host would.
class SimDb : public PromocoesDb {
protected:
    struct Replay {
        int code;
        std::string out, err;
    };
    // Starts a new Simulator with the fixture's home folder, where dbconfig.ini names the stores,
    // and runs the script to its end or to a failure. The caller gets the exit code with both
    // texts.
    Replay replay(const std::string& script) {
        Simulator::Options o;
        o.home = home.path();
        o.database = veldra;
        o.user = testUser();
        o.password = testPassword();
        std::ostringstream out, err;
        Simulator sim(o, out);
        // ASSERT_TRUE cannot be used here: it returns without a value, and this function must
        // return a Replay.
        EXPECT_TRUE(sim.start());
        std::istringstream in(script);
        const int code = sim.runAll(in, err);
        return {code, out.str(), err.str()};
    }
    static constexpr const char* kCarrega = R"({"store": "KORVANE"}
{"set": {"chCalculado": false}}
{"focus": "eCodigo"}
{"set": {"eCodigo": "1000010"}}
{"key": "Enter"}
)";
};

} // namespace

// The modal steps and the answer are queued before the click or exit that opens the dialog. Inside
// the dialog, "4" then "x" typed in eFlag2 is stored as 4, so the letter does not get into the
// number.
TEST_F(SimDb, TicksABoxRefusesTheEightyAndWritesTheFlagsFromItsDialog) {
    Replay r = replay(std::string(kCarrega) + R"({"press": "cb50000"}
{"click": "cb50000"}
{"press": "cb80000"}
{"click": "cb80000"}
{"modal": {"form": "TFormFlags", "steps": [{"dump": ["eFlag1", "eFlagAbc"]}, {"set": {"eFlag1": "7"}}, {"focus": "eFlag2"}, {"key": "4"}, {"key": "x"}, {"set": {"eFlagAbc": "C"}}, {"click": "btOk"}]}}
{"click": "btFlags"}
{"set": {"ePromoNumerica": "9"}}
{"answer": "no"}
{"exit": "ePromoNumerica"}
{"dump": ["cb50000", "cb80000", "cb80000:enabled", "ePromoNumerica"]}
)");
    EXPECT_EQ(r.code, 0) << r.err;
    // Output follows script order. The flags dump shows "0" and an empty text because 1000010 has
    // no N_Promocao row yet, and answering no still leaves "9" on the screen.
    EXPECT_EQ(r.out,
              "{\"dialog\": \"error\", \"caption\": \"Erro\", \"text\": \"O valor da 80.000 não pode ser inferior ao "
              "valor da 50.000\"}\n"
              "{\"eFlag1\": \"0\", \"eFlagAbc\": \"\"}\n"
              "{\"dialog\": \"confirm\", \"caption\": \"Confirmação\", \"text\": \"Confirma a altaração da promoção "
              "numérica?\"}\n"
              "{\"cb50000\": true, \"cb80000\": false, \"cb80000:enabled\": false, \"ePromoNumerica\": \"9\"}\n");
    s.chooseStore("KORVANE");
    EXPECT_EQ(linhas(5000010).size(), 1u);
    EXPECT_TRUE(linhas(8000010).empty());
    Rows f = s.Qry_Geral.open("select Flag1, Flag2, Flag_Abc from N_Promocao where Produto = 1000010");
    // The fixture inserts flags only for 1000001, so this row was created by the dialog's btOk.
    ASSERT_EQ(f.size(), 1);
    EXPECT_EQ(f.integer(0, "Flag1"), 7);
    EXPECT_EQ(f.integer(0, "Flag2"), 4);
    EXPECT_EQ(f.text(0, "Flag_Abc"), "C");
}

// Steps that run out without closing the dialog cancel it and the script goes on, while an unknown
// control name stops the script.
TEST_F(SimDb, AFlagsDialogLeftOpenIsCancelledAndABadStepFailsTheLine) {
    Replay r = replay(std::string(kCarrega) + R"({"modal": {"form": "TFormFlags", "steps": [{"set": {"eFlag1": "7"}}]}}
{"click": "btFlags"}
{"modal": {"form": "TFormFlags", "steps": [{"click": "btNada"}]}}
{"click": "btFlags"}
{"dump": ["eCodigo"]}
)");
    EXPECT_EQ(r.code, 2);
    // Only the first dialog reports; the dump that follows the failing line prints nothing, so the
    // run ended there.
    EXPECT_EQ(r.out, "{\"modal\": \"TFormFlags\", \"closed\": \"cancel\"}\n");
    EXPECT_NE(r.err.find("line 9"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("unknown control: btNada"), std::string::npos) << r.err;
    s.chooseStore("KORVANE");
    // The 7 set in the cancelled dialog was not saved.
    EXPECT_TRUE(s.Qry_Geral.open("select * from N_Promocao where Produto = 1000010").empty());
    EXPECT_TRUE(errorLog().isEmpty());
}

TEST_F(SimDb, DumpsTheReviewTablesTheStoreAndTheJumpKey) {
    Replay r = replay(std::string(kCarrega) + R"({"key": "F7"}
{"dump": ["VlCalculado1:focused", "lblLoja"]}
{"set": {"VlCalculado1": "30,00"}}
{"key": "Enter"}
{"dump": ["gridFamilia"]}
{"click": "btOutrasLojas"}
{"dump": ["gridLojas"]}
{"dump": ["gridLojas:marked"]}
)");
    ASSERT_EQ(r.code, 0) << r.err;
    // Each of the four dumps prints one line, so they are read back in script order.
    std::istringstream lines(r.out);
    std::string inicio, familia, lojas, marcas;
    std::getline(lines, inicio);
    std::getline(lines, familia);
    std::getline(lines, lojas);
    std::getline(lines, marcas);
    EXPECT_EQ(inicio, "{\"VlCalculado1:focused\": true, \"lblLoja\": \"KORVANE\"}");
    // One row per existing variant, every column titled; 50 000 first, the 80 000 with its prices.
    EXPECT_EQ(familia.rfind("{\"gridFamilia\": [{\"Tabela\": \"50.000\", \"Código\": \"5000010\", \"A Vista\": \"", 0),
              0u)
        << familia;
    EXPECT_NE(familia.find("}, {\"Tabela\": \"80.000\", \"Código\": \"8000010\", "), std::string::npos) << familia;
    for (const char* coluna : {"\"30 60 90 dias\": ", "\"Balcão I I\": ", "\"Custo de Saída\": ", "\"Lucro\": "})
        EXPECT_NE(familia.find(coluna), std::string::npos) << coluna;
    // Every store, read in turn; the ones without a database are named, not fatal.
    EXPECT_NE(lojas.find("{\"Loja\": \"VELDRA\", \"A Vista\": \"20,00\", \"Lucro\": \"\", \"Último cálculo\": \"\", "
                         "\"Estoque\": \"10\"}"),
              std::string::npos)
        << lojas;
    // KORVANE still shows the stored 20,00, not the 30,00 typed into VlCalculado1 above.
    EXPECT_NE(lojas.find("{\"Loja\": \"KORVANE\", \"A Vista\": \"20,00\""), std::string::npos) << lojas;
    // The fixture's dbconfig.ini lists only VELDRA and KORVANE. Just the start of the message is
    // compared, since the reason follows it.
    EXPECT_NE(lojas.find("{\"Loja\": \"PELÚVA\", \"A Vista\": \"não foi possível ler: "), std::string::npos) << lojas;
    // The ":marked" dump gives a true or false for each cell under the same column titles.
    EXPECT_NE(marcas.find("{\"Loja\": false, \"A Vista\": true, "), std::string::npos) << marcas;
    EXPECT_EQ(r.out.find("\"dialog\""), std::string::npos) << r.out;
}
