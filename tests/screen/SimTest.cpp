/*
 * These tests feed the simulator small scripts, one JSON command a line, with the database
 * switched off, and compare what it prints with the exact text expected. A script sets up the
 * screen by choosing a store, loading a product or setting fields, then acts on it with keys,
 * clicks and calls, and its dump lines print the chosen controls as one JSON object. Commands in a
 * script share one screen, so their order matters: a dump sees what the lines before it left. A
 * dialog prints its own line in the same output, so an unexpected one breaks the comparison too.
 */
#include "sim/Sim.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace tarvelo;

namespace {
// What a finished replay leaves: the result of runAll (0 when the script ran through, 2 when a
// line was refused), the dumps and dialogs in out, and the complaint about a refused line in err.
struct Replay {
    int code;
    std::string out;
    std::string err;
};

// Builds a new simulator for each call, so a script starts from a freshly started screen. The
// output stream goes in at construction and start() runs before the first line is read; the error
// stream is given to runAll alone.
Replay replay(const std::string& script) {
    Simulator::Options o;
    o.noDb = true;
    std::ostringstream out, err;
    Simulator sim(o, out);
    sim.start();
    std::istringstream in(script);
    int code = sim.runAll(in, err);
    return {code, out.str(), err.str()};
}
} // namespace

TEST(Sim, DumpsFieldsInTheOrderAskedWithTheirAttributes) {
    Replay r = replay(R"({"store": "KORVANE"}
{"product": {"Codigo": 1234567, "Nome": "PNEU 90/90-18", "Fabricante": "VIPAL", "Filo": "M"}}
{"write": {"eNF": 1.125}}
{"set": {"eFrete": "12,5", "chFora": true}}
{"dump": ["eLojas", "eCodigo", "lblProduto", "eNF", "eFrete", "chFora", "eLucro:color", "eCusto:readonly", "btGravar", "eCodigo:focused"]}
)");
    // A written number is formatted with two decimals and a comma, so 1.125 reads 1,13, while a
    // set text stays as typed: 12,5 gains no second decimal.
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "{\"eLojas\": \"KORVANE\", \"eCodigo\": \"1234567\", \"lblProduto\": \"PNEU 90/90-18 VIPAL\", "
                     "\"eNF\": \"1,13\", \"eFrete\": \"12,5\", \"chFora\": true, \"eLucro:color\": \"black\", "
                     "\"eCusto:readonly\": true, \"btGravar\": \"Gravar (F5)\", \"eCodigo:focused\": true}\n");
}

// The typed point ends up as the decimal comma, and Enter both completes 1,5 to 1,50 and moves the
// focus on to ePedido.
TEST(Sim, KeysFocusAndClicksActAsTheUserWould) {
    Replay r = replay(R"({"focus": "eNF"}
{"key": "1"}
{"key": "."}
{"key": "5"}
{"key": "Enter"}
{"dump": ["eNF", "ePedido:focused"]}
{"click": "chCalculado"}
{"dump": ["eNF", "chCalculado", "btCalcular:visible", "eCodigo:focused"]}
)");
    EXPECT_EQ(r.code, 0) << r.err;
    // The click sends the focus to the code, whose entry resets the record.
    EXPECT_EQ(r.out,
              "{\"eNF\": \"1,50\", \"ePedido:focused\": true}\n"
              "{\"eNF\": \"0,00\", \"chCalculado\": false, \"btCalcular:visible\": true, \"eCodigo:focused\": true}\n");
}

TEST(Sim, TheCaretTheSelectionAndTheClipboardAreDrivenAndRead) {
    Replay r = replay(R"({"set": {"VlCalculado1": "1.299,00"}}
{"key": "F7"}
{"dump": ["VlCalculado1:caret", "VlCalculado1:selection"]}
{"select": {"VlCalculado1": 4}}
{"key": "Shift+Right"}
{"dump": ["VlCalculado1:selection"]}
{"key": "8"}
{"key": "Home"}
{"key": "Shift+End"}
{"key": "Ctrl+C"}
{"key": "Right"}
{"key": "Left"}
{"key": "Delete"}
{"dump": ["VlCalculado1", "VlCalculado1:caret", "clipboard"]}
{"focus": "eCodigo"}
{"clipboard": "7a.5"}
{"key": "Ctrl+V"}
{"key": "Ctrl+A"}
{"dump": ["eCodigo", "eCodigo:selection"]}
{"focus": "eNF"}
{"select": {"eNF": [1, 2]}}
{"key": "Ctrl+X"}
{"key": "End"}
{"key": "Ctrl+V"}
{"key": "Shift+Left"}
{"key": "Shift+Home"}
{"dump": ["eNF", "eNF:selection", "eNF:caret", "clipboard"]}
)");
    EXPECT_EQ(r.code, 0) << r.err;
    // F7 selects all 8 characters of 1.299,00. Position 4 is the second 9, which the typed 8
    // replaces; after the copy, Right drops the selection at the end, Left steps back to 7 and
    // Delete takes the last zero. Pasting 7a.5 into the code keeps just its digits. In eNF,
    // cutting 2 characters from position 1 of 0,00 leaves 00, and pasting them at the end gives
    // 00,0. Shift+Home then extends the selection from the anchor at 4, so the caret ends at 0.
    EXPECT_EQ(r.out, "{\"VlCalculado1:caret\": 8, \"VlCalculado1:selection\": [0, 8]}\n"
                     "{\"VlCalculado1:selection\": [4, 1]}\n"
                     "{\"VlCalculado1\": \"1.298,0\", \"VlCalculado1:caret\": 7, \"clipboard\": \"1.298,00\"}\n"
                     "{\"eCodigo\": \"75\", \"eCodigo:selection\": [0, 2]}\n"
                     "{\"eNF\": \"00,0\", \"eNF:selection\": [0, 4], \"eNF:caret\": 0, \"clipboard\": \",0\"}\n");
}

// An empty figure alone does not tell whether the footer was read, so the read attribute is
// checked beside the text.
TEST(Sim, TheFootersFiguresSayWhetherTheyWereRead) {
    Replay r = replay("{\"dump\": [\"Label32\", \"Label32:read\", \"Label55:read\", \"lblRodape\"]}\n");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "{\"Label32\": \"\", \"Label32:read\": false, \"Label55:read\": false, "
                     "\"lblRodape\": \"Rodapé não lido: marque Exibir rodapé\"}\n");
}

TEST(Sim, AStoreWithoutProfileStillSelectsItsText) {
    Replay r = replay("{\"store\": \"LOJA NOVA\"}\n{\"dump\": [\"eLojas\"]}\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "{\"eLojas\": \"LOJA NOVA\"}\n");
}

// The attribute cases show that a known control is not enough: read is accepted for Label32 but
// refused for eNF.
TEST(Sim, BadLinesStopTheReplayWithExitCode2) {
    for (const char* bad :
         {"{\"jump\": 1}", "{\"dump\": [\"eNada\"]}", "not json", "{\"focus\": \"eSemNome\"}", "{\"key\": \"F12\"}",
          "{\"write\": {\"chFora\": 1}}", "{\"dump\": [\"eNF:size\"]}", "{\"dump\": [\"eNF:items\"]}", "{\"wait\": -5}", "{\"wait\": \"x\"}",
          "{\"dump\": [\"eNF:read\"]}"}) {
        // A valid dump follows the bad line, so the empty output proves that the replay stopped
        // there instead of skipping it.
        Replay r = replay(std::string(bad) + "\n{\"dump\": [\"eNF\"]}\n");
        EXPECT_EQ(r.code, 2) << bad;
        EXPECT_EQ(r.out, "") << bad;
        EXPECT_NE(r.err.find("line 1"), std::string::npos) << r.err;
    }
}

// The click handler is C++ code, which a script cannot supply, so this test drives the simulator
// directly. No dump is asked for: the dialog's line comes from showing it.
TEST(Sim, DialogsArePrintedAsTheyAreShown) {
    Simulator::Options o;
    o.noDb = true;
    std::ostringstream out, err;
    Simulator sim(o, out);
    sim.start();
    sim.screen().btFlags.setEnabled(true);
    sim.screen().btFlags.OnClick = [&] { sim.screen().dialogs().error("Escolha uma loja"); };
    sim.run("{\"click\": \"btFlags\"}");
    EXPECT_EQ(out.str(), "{\"dialog\": \"error\", \"caption\": \"Erro\", \"text\": \"Escolha uma loja\"}\n");
}

TEST(Sim, AStoreChangeWithoutDatabaseKeepsTheRecord) {
    Replay r = replay(R"({"product": {"Codigo": 1234567, "Nome": "GUIDAO", "Fabricante": "X"}}
{"set": {"eNF": "100,00", "ePedido": "100,00", "eIPI_Entrada": "10", "eFrete": "2", "VlCalculado1": "250,00"}}
{"store": "KORVANE"}
{"call": "Calcular"}
{"dump": ["eCusto", "eFilial", "eLucro", "eLucro:color"]}
{"store": "XRM-1"}
{"set": {"chPrecoPadrao": false}}
{"set": {"VlCalculado1": "100,00"}}
{"call": "DerivaPrecos"}
{"dump": ["VlBalcao5", "VlBalcao6"]}
)");
    // The record is entered before the store is chosen, so these figures also prove that it
    // survived the change. 100,00 plus 10 % is 110,00, plus 2 % is 112,20; adding 29 % of the
    // price 250,00, which is 72,50, gives 184,70. The remaining 65,30 is 26,12 % of 250,00.
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"eCusto\": \"184,70\", \"eFilial\": \"133,45\", \"eLucro\": \"26,12\", \"eLucro:color\": \"blue\"}\n"
              "{\"VlBalcao5\": \"100,00\", \"VlBalcao6\": \"113,00\"}\n");
}

// The modal line must come before F8: it queues the steps that run while the form is open.
TEST(Sim, F8OpensThePriceForAMarginWhoseStepsChooseAndApply) {
    // KORVANE takes 29 % of the price (10 % ICMS, 17 % expenses, 2 % FGTS) over a cost of 50,00.
    Replay r = replay(R"({"store": "KORVANE"}
{"product": {"Codigo": 1234567, "Nome": "GUIDAO", "Fabricante": "FAB", "Filo": "A"}}
{"standard_prices": [9.9, 99.9, 104.9, 109.9, 114.9, 119.9, 124.9, 129.9, 999.9]}
{"set": {"eNF": "50,00", "ePedido": "50,00"}}
{"focus": "VlCalculado1"}
{"set": {"VlCalculado1": "100,00"}}
{"focus": "eNF"}
{"modal": {"form": "TFormMargem", "steps": [{"set": {"eMargem": "30"}}, {"dump": ["lblPrecoExato", "lblLucroExato", "lblPrecoAbaixo", "lblLucroAbaixo", "lblPrecoAcima", "lblLucroAcima", "rbExato", "btAplicar:enabled"]}, {"click": "rbAcima"}, {"dump": ["lblPreco1", "lblPreco2", "lblLucroEscolhido"]}, {"key": "Enter"}]}}
{"key": "F8"}
{"dump": ["VlCalculado1", "VlCalculado2", "eLucro", "eLucro:color", "VlCalculado2:focused"]}
{"modal": {"form": "TFormMargem", "steps": [{"set": {"eMargem": "75"}}, {"dump": ["lblPrecoExato", "btAplicar:enabled"]}, {"key": "Enter"}, {"key": "Esc"}]}}
{"key": "F8"}
{"dump": ["VlCalculado1"]}
)");
    EXPECT_EQ(r.code, 0) << r.err;
    // The ceiling is 100 - 29 = 71 %, so a margin of 75 % has no price. Enter then shows this
    // message and applies nothing, Esc leaves the form, and the price stays at 124,90.
    const std::string impossivel = "Nenhum preço dá uma margem de 75,00%: os impostos e despesas de saída desta loja "
                                   "já levam 29,00% do preço, e a margem fica sempre abaixo de 71,00%.";
    // The exact price is 50,00 / (1 - 0,29 - 0,30) = 121,951..., taken up to 121,96 because 121,95
    // would fall just short of 30 %. Its neighbours among the standard prices are 119,90 and
    // 124,90; choosing the upper one also brings the next standard price, 129,90, into the second
    // field.
    EXPECT_EQ(r.out,
              "{\"lblPrecoExato\": \"121,96\", \"lblLucroExato\": \"30,00\", \"lblPrecoAbaixo\": \"119,90\", "
              "\"lblLucroAbaixo\": \"29,30\", \"lblPrecoAcima\": \"124,90\", \"lblLucroAcima\": \"30,97\", "
              "\"rbExato\": true, \"btAplicar:enabled\": true}\n"
              "{\"lblPreco1\": \"124,90\", \"lblPreco2\": \"129,90\", \"lblLucroEscolhido\": \"30,97\"}\n"
              "{\"VlCalculado1\": \"124,90\", \"VlCalculado2\": \"129,90\", \"eLucro\": \"30,97\", \"eLucro:color\": "
              "\"blue\", \"VlCalculado2:focused\": true}\n"
              "{\"lblPrecoExato\": \"\", \"btAplicar:enabled\": false}\n"
              "{\"dialog\": \"message\", \"caption\": \"\", \"text\": \"" +
                  impossivel +
                  "\"}\n"
                  "{\"VlCalculado1\": \"124,90\"}\n");
}

TEST(Sim, ABadLineIsNamedShortlyAndAControlNameMustBeAText) {
    struct Case {
        std::string line;
        std::string message;
    };
    // Ten megabytes of digits with no closing quote or brace: the message must quote the first 120
    // bytes and give the full size, not repeat the line.
    const std::string longa = "{\"set\": {\"eNF\": \"" + std::string(10 * 1024 * 1024, '9');
    const std::vector<Case> cases = {
        {longa, "tarvelo-sim: line 1: malformed line: " + longa.substr(0, 120) + "… (" + std::to_string(longa.size()) +
                    " bytes)\n"},
        {R"({"focus": 42})", "tarvelo-sim: line 1: focus takes the name of a control, as a text\n"},
        {R"({"click": null})", "tarvelo-sim: line 1: click takes the name of a control, as a text\n"},
        {R"({"focus": "eNada"})", "tarvelo-sim: line 1: unknown control: eNada\n"},
        {R"({"select": {"eNF": "2"}})", "tarvelo-sim: line 1: select takes a position or [START, LENGTH]: eNF\n"},
        {R"({"select": {"lblProduto": 2}})", "tarvelo-sim: line 1: select needs an edit field: lblProduto\n"},
        {R"({"key": "Ctrl+Z"})", "tarvelo-sim: line 1: unknown key: Ctrl+Z\n"},
        {"{\"focus\": \"" + std::string(5000, 'x') + "\"}",
         "tarvelo-sim: line 1: unknown control: " + std::string(120, 'x') + "… (5000 bytes)\n"},
    };
    // The whole message is compared, prefix and line end included, so a change of wording in the
    // simulator has to be made here too.
    for (const Case& c : cases) {
        Replay r = replay(c.line + "\n");
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, c.message);
    }
}
