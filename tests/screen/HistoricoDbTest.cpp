/*
 * Checks the panel that lists a product's past calculations and puts the inputs of a chosen one
 * back on the screen. Unlike a suite with shared data, each test builds its own databases, then
 * loads a code, types purchase values and saves with F5 at a clock time it sets, which fills
 * Calculo and log_calculo. Button2 opens the panel over those rows, newest first; a row is chosen
 * and used, and Button8 or Esc closes it. The last test runs the same path through the Simulator,
 * from a script of JSON lines.
 */
#include "record/Numeric.h"
#include "sim/Sim.h"
#include "UTarvelo/TFormPrincipal.h"
#include "support/TestDb.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace tarvelo;
using namespace tarvelo::test;

namespace {

// %1 stands twice, and QString::arg fills both at once, so the product is its own reference. All
// six prices start at 100, which makes a typed price easy to recognise.
QString produto(long long codigo, const QString& nome) {
    return QString("insert into Produtos (Codigo, Codigo_Referencia, Nome, Fabricante, Classe, Filo, Veldra1, Veldra2, "
                   "Veldra3, Veldra4, Veldra5, Veldra6, Custo_Saida, Cat) values (%1, %1, '%2', 'FAB', 'ACESSORIOS', "
                   "'A', 100, 100, 100, 100, 100, 100, 50, 100)")
        .arg(codigo)
        .arg(nome);
}

using Campos = std::vector<std::pair<std::string, std::string>>;

// KORVANE with two products; the saves of each test write the history.
class Historico : public ::testing::Test {
protected:
    // The databases are new for each test, so counts of log_calculo start from zero and nothing
    // needs undoing at the end.
    void SetUp() override {
        veldra = dbs.create("veldra.fdb");
        loja = dbs.create("korvane.fdb");
        const QString u = testUser();
        suporte = createSuporte(dbs, "ANA;" + u);
        execSql(loja, {produto(1000001, "GUIDAO"), produto(1000002, "MANETE")});
        // The head store gets the same products because one test also loads and saves at VELDRA.
        execSql(veldra, {produto(1000001, "GUIDAO"), produto(1000002, "MANETE")});
        writeDbConfig(home.path(), dbs, {{"VELDRA", veldra}, {"KORVANE", loja}}, suporte);
        ASSERT_TRUE(s.start("Tarvelo", 1, veldra.toStdString(), u.toStdString(), testPassword().toStdString()));
        s.activate();
        s.chooseStore("KORVANE");
        s.chPrecoPadrao.setChecked(false);
    }
    // Clearing the dialogs here means that the check in grava() sees only what was raised after
    // the load.
    void carrega(const std::string& codigo) {
        s.userFocus(s.eCodigo);
        s.eCodigo.setText(codigo);
        s.userKey(Key::Enter);
        dialogs.shown.clear(); // the origin hints of some stores
    }
    // The clerk's way: each field entered, typed and left.
    void digita(const Campos& campos) {
        for (const auto& [nome, texto] : campos) {
            s.userFocus(*s.edit(nome));
            s.edit(nome)->setText(texto);
        }
        // Moving on to a further field makes the screen leave the last one typed, so its value is
        // accepted too.
        s.userFocus(s.VlCalculado2);
    }
    // The clock is set first because the save takes its time from it, and that time orders the
    // history. A given `usuario` stands in only for the duration of the F5.
    void grava(const QDateTime& quando, const std::string& usuario = {}) {
        clock.set(quando);
        const std::string antes = s.UsuarioAtual;
        if (!usuario.empty()) s.UsuarioAtual = usuario;
        s.userKey(Key::F5);
        // Put back before the assertion, which returns from this helper when it fails and would
        // otherwise leave the other user in place.
        s.UsuarioAtual = antes;
        ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    }
    Rows q(const QString& sql) { return s.Qry_Geral.open(sql); }

    // Declared first and so destroyed last: the screen is gone before the folder holding its
    // databases is.
    DbFolder dbs;
    QString veldra, loja, suporte;
    QTemporaryDir home;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 12, 20), QTime(9, 0))};
    TFormPrincipal s{dialogs, clock, {home.path(), {}}};
};

// The price has to stay the last entry, since one test drops the final element to type only the
// purchase and tax inputs.
const Campos kCompra1 = {{"eNF", "50,00"}, {"ePedido", "50,00"},    {"eIPI_Entrada", "5"},
                         {"eFrete", "2"},  {"eICMS_Entrada", "12"}, {"VlCalculado1", "100,00"}};
// Differs from the first set in each input, so a field left over from the wrong calculation cannot
// pass unnoticed.
const Campos kCompra2 = {{"eNF", "70,00"}, {"ePedido", "72,50"},   {"eIPI_Entrada", "0"},
                         {"eFrete", "0"},  {"eICMS_Entrada", "4"}, {"VlCalculado1", "130,00"}};

} // namespace

// Three saves of one code, the second by another user and the third as a batch, are each given
// their own day, so the order expected in the panel is certain.
TEST_F(Historico, ShowsTheSavesOfTheCodeNewestFirstWithUsersAndBatchFiles) {
    carrega("1000001");
    digita(kCompra1);
    grava(QDateTime(QDate(2026, 12, 20), QTime(9, 0, 5)));
    carrega("1000001");
    digita(kCompra2);
    grava(QDateTime(QDate(2026, 12, 21), QTime(16, 45, 30)), "ANA");
    // A batch save: the flags the batch run sets, then the save driver.
    carrega("1000001");
    digita({{"VlCalculado1", "1.234,50"}});
    clock.set(QDateTime(QDate(2026, 12, 22), QTime(7, 3, 9)));
    module().GravacaoLote = true;
    module().ArquivoLote = "C:\\Listas\\dezembro.xlsx";
    // Called directly and not through F5, with the batch flag and file set around it.
    s.GravarCalculo();
    // The flags live in the shared module object and must be reset, or the next save would count
    // as a batch one too.
    module().GravacaoLote = false;
    module().ArquivoLote.clear();
    carrega("1000002"); // another code's save is not in the first one's history
    digita(kCompra1);
    // Saved later than all the others: if the panel did not filter by code, this row would come
    // first.
    grava(QDateTime(QDate(2026, 12, 23), QTime(8, 0)));

    carrega("1000001");
    // The counter runs for the whole session, so only its growth across the click is compared.
    const long antes = s.AIBZEB.statements;
    s.userClick(s.Button2);
    EXPECT_EQ(s.AIBZEB.statements - antes, 1); // one statement reads the panel
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    EXPECT_TRUE(s.Panel2.visible());
    EXPECT_EQ(s.lblHistorico.caption(), "3 cálculos do produto 1000001 nesta loja, do mais recente ao mais antigo.");
    ASSERT_EQ(s.historico.size(), 3u);
    const std::string u = testUser().toStdString();
    // Date and time, user, kind of save and batch file. The file was given with its full path, and
    // only its name, "dezembro.xlsx", is shown.
    const std::vector<std::vector<std::string>> esperado = {
        {"22/12/2026 07:03:09", u, "Lote", "dezembro.xlsx"},
        {"21/12/2026 16:45:30", "ANA", "Manual", ""},
        {"20/12/2026 09:00:05", u, "Manual", ""},
    };
    for (size_t i = 0; i < 3; ++i)
        for (size_t c = 0; c < 4; ++c) EXPECT_EQ(s.historico[i].textos[c], esperado[i][c]) << i << " " << c;
    // Texts 0 to 3 are the columns compared above; the values start at 4 with the cash price.
    EXPECT_EQ(s.historico[0].textos[4], "1.234,50");
    EXPECT_EQ(s.historico[1].textos[12], "70,00"); // invoice value
    EXPECT_EQ(s.historico[1].textos[13], "4,00");  // entry ICMS
    // Every value as the log holds it, in the panel's form.
    Rows log = q("select * from log_calculo where Codigo = 1000001 order by Data_Hora desc");
    ASSERT_EQ(log.size(), 3);
    const auto& colunas = TFormPrincipal::colunasHistorico();
    // Starts at column 4 because the first four are texts with no number to format.
    for (int i = 0; i < 3; ++i)
        for (size_t c = 4; c < colunas.size(); ++c)
            EXPECT_EQ(s.historico[i].textos[c], formatFixed(log.number(i, colunas[c].chave), 2, true))
                << i << " " << colunas[c].chave;
    EXPECT_FALSE(s.btUsarCalculo.enabled()); // nothing selected yet
}

// Reaches the same state twice, once from the panel and once by typing, saves both at the same
// clock time and compares the two results column by column.
TEST_F(Historico, UsingAStoredCalculationThenSavingWritesWhatTypingItsInputsWrites) {
    // KORVANE keeps the typed rates; VELDRA's profile puts 3,50 in place of a loaded entry ICMS
    // and credits the entry taxes, so the typed-value memory decides there.
    for (const char* loja : {"KORVANE", "VELDRA"}) {
        SCOPED_TRACE(loja);
        // Each store has its own database file, so the second pass starts without the history
        // written by the first and the counts below hold for both.
        s.chooseStore(loja);
        carrega("1000001");
        digita(kCompra1);
        grava(QDateTime(QDate(2026, 12, 20), QTime(9, 0)));
        carrega("1000001");
        digita(kCompra2);
        grava(QDateTime(QDate(2026, 12, 21), QTime(9, 0)));

        // The older calculation, used from the panel. Both loads compared below happen on the day
        // of their saves, for a load starts from today's entry date.
        clock.set(QDateTime(QDate(2026, 12, 22), QTime(8, 0)));
        carrega("1000001");
        s.userClick(s.Button2);
        ASSERT_EQ(s.historico.size(), 2u);
        // Rows count from 0 here and the newest comes first, so 1 is the calculation of 20/12 with
        // invoice value 50,00.
        s.SelecionaHistorico(1);
        EXPECT_TRUE(s.btUsarCalculo.enabled());
        // Cleared so that finding it true after the use shows that the use itself marked the
        // calculation as changed.
        s.CalculoAlterado = false;
        // Kept from before the use, to check that none of the calculated prices moves with the
        // inputs.
        std::vector<std::string> precos;
        for (const Edit* e : s.calculados) precos.push_back(e->text());
        s.userClick(s.btUsarCalculo);
        // The panel stays and says what came back; the prices on the screen are the same.
        EXPECT_TRUE(s.Panel2.visible());
        EXPECT_EQ(s.lblHistorico.caption(),
                  "Usado o cálculo de 20/12/2026 09:00:00: os valores de compra, os impostos de entrada e de saída "
                  "e o frete foram repostos e a margem recalculada; os preços não foram alterados.");
        for (size_t i = 0; i < precos.size(); ++i) EXPECT_EQ(s.calculados[i]->text(), precos[i]) << i;
        s.userKey(Key::Esc);
        EXPECT_FALSE(s.Panel2.visible());
        EXPECT_EQ(s.eNF.text(), "50,00");
        EXPECT_EQ(s.eFrete.text(), "2,00");
        EXPECT_TRUE(s.CalculoAlterado);
        // Still the two saves from above: using a calculation fills the screen, and only the F5
        // that follows writes it.
        EXPECT_EQ(q("select count(*) as n from log_calculo").integer(0, "n"), 2); // nothing saved yet
        grava(QDateTime(QDate(2026, 12, 22), QTime(9, 0)));
        Rows usado = q("select * from Calculo where Codigo = 1000001");
        Rows logUsado = q("select first 1 * from log_calculo where Codigo = 1000001 order by Data_Hora desc");

        // The same inputs typed by hand over the newer calculation, saved at the same moment.
        carrega("1000001");
        // Without the price, because the use leaves the prices alone; typing 100,00 here would
        // make the two saves differ.
        Campos entradas(kCompra1.begin(), kCompra1.end() - 1); // the purchase and tax inputs, not the price
        digita(entradas);
        grava(QDateTime(QDate(2026, 12, 22), QTime(9, 0)));
        Rows digitado = q("select * from Calculo where Codigo = 1000001");
        // Both saves carry 22/12/2026 09:00:00, so the time alone cannot tell them apart; the
        // higher ID picks the later one.
        Rows logDigitado = q(
            "select first 1 * from log_calculo where Codigo = 1000001 order by Data_Hora desc, ID desc");
        ASSERT_EQ(usado.size(), 1);
        ASSERT_EQ(digitado.size(), 1);
        // The names come from Calculo and are looked up in the log as well. ID is left out for the
        // log, where each save has a row of its own.
        for (const QString& coluna : usado.names) {
            EXPECT_EQ(usado.value(0, coluna), digitado.value(0, coluna)) << coluna.toStdString();
            if (coluna.compare("ID", Qt::CaseInsensitive) != 0) {
                EXPECT_EQ(logUsado.value(0, coluna), logDigitado.value(0, coluna)) << coluna.toStdString();
            }
        }
        // Two equal rows could both hold the newer 70,00; this confirms that the older calculation
        // was the one used.
        EXPECT_DOUBLE_EQ(usado.number(0, "Nota_Fiscal"), 50);
    }
}

// Walks one long key sequence through the open panel, then uses rows and closes it from the
// keyboard alone.
TEST_F(Historico, TheKeyboardGoesRoundThePanelChoosesARowAndEnterUsesIt) {
    const QDate dias[] = {QDate(2026, 12, 20), QDate(2026, 12, 21), QDate(2026, 12, 22)};
    for (int i = 0; i < 3; ++i) {
        carrega("1000001");
        // Only the middle save has invoice value 70,00, so eNF tells whether row 2 was used or one
        // of its neighbours.
        digita(i == 1 ? kCompra2 : kCompra1);
        grava(QDateTime(dias[i], QTime(9, 0)));
    }
    carrega("1000001");
    s.userFocus(s.eNF);
    s.userClick(s.Button2);
    ASSERT_EQ(s.historico.size(), 3u);
    EXPECT_EQ(s.focused(), &s.Button8);
    // historicoLinha counts from 0 and is -1 while no row is chosen; adding 1 gives the numbering
    // of the table below.
    auto linha = [&] { return s.historicoLinha + 1; };
    // Each step starts from the focus and row the one before left, so the steps cannot be
    // reordered or removed singly. Down on row 3 and Up on row 1 stay put, Backspace steps back
    // through the controls like BackTab, and F7 and F5 change nothing.
    struct Passo {
        Key tecla;
        const char* foco;
        int linha; // 1-based, 0 for none
    } passos[] = {
        {Key::Tab, "gridHistorico", 1}, // the table starts on the newest
        {Key::Down, "gridHistorico", 2}, {Key::Down, "gridHistorico", 3},      {Key::Down, "gridHistorico", 3},
        {Key::Home, "gridHistorico", 1}, {Key::End, "gridHistorico", 3},       {Key::PageUp, "gridHistorico", 1},
        {Key::Up, "gridHistorico", 1},   {Key::PageDown, "gridHistorico", 3},  {Key::Tab, "btUsarCalculo", 3},
        {Key::Tab, "Button8", 3},        {Key::Tab, "gridHistorico", 3}, // round, never to the fields behind
        {Key::BackTab, "Button8", 3},    {Key::Backspace, "btUsarCalculo", 3}, {Key::Backspace, "gridHistorico", 3},
        {Key::BackTab, "Button8", 3},    {Key::Tab, "gridHistorico", 3},       {Key::F7, "gridHistorico", 3},
        {Key::F5, "gridHistorico", 3},   {Key::Up, "gridHistorico", 2},
    };
    for (const Passo& p : passos) {
        s.userKey(p.tecla);
        EXPECT_EQ(s.focused()->name(), p.foco) << static_cast<int>(p.tecla);
        EXPECT_EQ(linha(), p.linha) << static_cast<int>(p.tecla);
    }
    // Nothing behind the panel takes the focus: eData's entry would load the product again.
    const long antes = s.AIBZEB.statements;
    // The focus is refused and stays on the table, and the unchanged statement count shows that no
    // load was started.
    s.userFocus(s.eData);
    EXPECT_EQ(s.focused(), &s.gridHistorico);
    EXPECT_EQ(s.AIBZEB.statements, antes);
    EXPECT_EQ(q("select count(*) as n from log_calculo").integer(0, "n"), 3); // F5 saved nothing

    // Enter on the row uses it; the panel stays, saying what came back.
    s.userKey(Key::Enter);
    // The last step of the sequence left row 2 chosen, the save with 70,00; before this Enter the
    // screen held the 50,00 of the newest one.
    EXPECT_EQ(s.eNF.text(), "70,00");
    EXPECT_TRUE(s.Panel2.visible());
    EXPECT_EQ(s.focused(), &s.gridHistorico);
    EXPECT_EQ(s.lblHistorico.caption(),
              "Usado o cálculo de 21/12/2026 09:00:00: os valores de compra, os impostos de entrada e de saída e o "
              "frete foram repostos e a margem recalculada; os preços não foram alterados.");
    // Enter presses the panel's buttons: "Usar este cálculo", then "Fechar".
    s.userKey(Key::Home);
    // Home has chosen the newest row, so Tab to the button and Enter must bring back 50,00 in
    // place of 70,00.
    s.userKey(Key::Tab);
    s.userKey(Key::Enter);
    EXPECT_EQ(s.eNF.text(), "50,00");
    EXPECT_NE(s.lblHistorico.caption().find("22/12/2026 09:00:00"), std::string::npos);
    s.userKey(Key::Tab);
    s.userKey(Key::Enter);
    EXPECT_FALSE(s.Panel2.visible());
    // Closing gives the focus back to the button that opened the panel.
    EXPECT_EQ(s.focused(), &s.Button2);
    EXPECT_EQ(s.eNF.text(), "50,00");
    // Closed, the window's order is back.
    s.userFocus(s.eNF);
    s.userKey(Key::Tab);
    EXPECT_EQ(s.focused(), &s.ePedido);
}

// Covers the three captions: no product loaded, a product without saves, and a list cut at its
// limit.
TEST_F(Historico, SaysInOneLineWhenThereIsNoProductOrNoHistoryAndKeepsTheLatestFiveHundred) {
    s.userClick(s.Button2);
    EXPECT_EQ(s.lblHistorico.caption(),
              "Nenhum produto carregado: digite um código e tecle Enter para ver o seu histórico.");
    EXPECT_TRUE(s.historico.empty());
    s.userClick(s.Button8);
    carrega("1000002");
    s.userClick(s.Button2);
    EXPECT_EQ(s.lblHistorico.caption(), "Nenhum cálculo gravado do produto 1000002 nesta loja.");
    s.userClick(s.Button8);
    // 520 past calculations, a minute apart.
    for (int i = 0; i < 520; ++i)
        s.Qry_Geral.exec("insert into log_calculo (Data_Hora, Codigo, Usuario, Vlr_AVista, Lucro) values "
                         "(:quando, 1000002, :usuario, :vista, :lucro)",
                         {{":quando", QDateTime(QDate(2025, 1, 1), QTime(0, 0)).addSecs(60 * i)},
                          {":usuario", QString("U%1").arg(i)},
                          {":vista", double(i)},
                          {":lucro", double(-i)}});
    s.userClick(s.Button2);
    // Of rows 0 to 519 the newest 500 remain, 519 down to 20. Row 519 lies 519 minutes after
    // midnight, which is 08:39:00.
    ASSERT_EQ(s.historico.size(), 500u);
    EXPECT_EQ(s.historico.front().textos[0], "01/01/2025 08:39:00");
    EXPECT_EQ(s.historico.front().textos[1], "U519");
    EXPECT_EQ(s.historico.back().textos[1], "U20");
    EXPECT_EQ(s.historico.back().textos[11], "-20,00");
    EXPECT_EQ(s.lblHistorico.caption(),
              "500 cálculos do produto 1000002 nesta loja, do mais recente ao mais antigo (os últimos 500).");
    // Strictly greater holds because the rows lie a minute apart, so no two share a time.
    for (size_t i = 1; i < s.historico.size(); ++i) ASSERT_GT(s.historico[i - 1].dataHora, s.historico[i].dataHora);
}

// Makes two saves through the screen, then lets a Simulator with its own screen replay a script
// over the same databases and compares its output text exactly.
TEST_F(Historico, ReplayDumpsTheRowsAndUsesTheOneChosen) {
    carrega("1000001");
    digita(kCompra1);
    grava(QDateTime(QDate(2026, 12, 20), QTime(9, 0, 1)));
    carrega("1000001");
    digita(kCompra2);
    grava(QDateTime(QDate(2026, 12, 21), QTime(9, 0, 2)), "ANA");
    // The first screen is closed before the simulator starts its own on the same databases.
    s.close();

    Simulator::Options o;
    // The same home folder gives the simulator the configuration written in SetUp, with both
    // stores in it.
    o.home = home.path();
    o.database = veldra;
    o.user = testUser();
    o.password = testPassword();
    std::ostringstream out, err;
    Simulator sim(o, out);
    ASSERT_TRUE(sim.start());
    std::istringstream in(R"({"store": "KORVANE"}
{"focus": "eCodigo"}
{"set": {"eCodigo": "1000001"}}
{"key": "Enter"}
{"click": "Button2"}
{"dump": ["Historico", "lblHistorico"]}
{"row": 2}
{"click": "btUsarCalculo"}
{"dump": ["eNF", "ePedido", "eICMS_Entrada", "Panel2:visible", "gridHistorico:row"]}
{"key": "Esc"}
{"dump": ["Panel2:visible", "Button2:focused"]}
{"click": "Button2"}
{"row": 3}
)");
    EXPECT_EQ(sim.runAll(in, err), 2);
    EXPECT_NE(err.str().find("line 13: row: the history has no row 3"), std::string::npos) << err.str();
    const std::string u = jsonString(testUser().toStdString());
    // Cost and margin are read from the log and not written out here, so the expected text follows
    // whatever the saves calculated.
    const Rows log = sim.screen().Qry_Geral.open(
        "select Custo_Saida, Lucro from log_calculo where Codigo = 1000001 order by Data_Hora desc");
    auto money = [&](int i, const char* c) { return jsonString(formatFixed(log.number(i, c), 2, true)); };
    // Only the cash prices 130,00 and 100,00 were typed; the other five levels followed from them,
    // the second being 134,02 and 103,09. The dump ends at the margin, leaving out further columns
    // that the panel holds.
    const std::string linhas =
        "[{\"data_hora\": \"21/12/2026 09:00:02\", \"usuario\": \"ANA\", \"lote\": \"Manual\", \"arquivo\": \"\", "
        "\"Vlr_AVista\": \"130,00\", \"Vlr_30dd\": \"134,02\", \"Vlr_3060dd\": \"141,07\", \"Vlr_306090dd\": "
        "\"141,07\", \"Vlr_Balcao1\": \"145,30\", \"Vlr_Balcao2\": \"152,36\", \"Custo_Saida\": " +
        money(0, "Custo_Saida") + ", \"Lucro\": " + money(0, "Lucro") +
        "}, {\"data_hora\": \"20/12/2026 09:00:01\", \"usuario\": " + u +
        ", \"lote\": \"Manual\", \"arquivo\": \"\", \"Vlr_AVista\": \"100,00\", \"Vlr_30dd\": \"103,09\", "
        "\"Vlr_3060dd\": \"108,52\", \"Vlr_306090dd\": \"108,52\", \"Vlr_Balcao1\": \"111,78\", "
        "\"Vlr_Balcao2\": \"117,20\", \"Custo_Saida\": " +
        money(1, "Custo_Saida") + ", \"Lucro\": " + money(1, "Lucro") + "}]";
    // Each dump gives one line, with its keys in the order the script asked for them. Rows in a
    // script count from 1, so row 2 is the older save, with 50,00.
    EXPECT_EQ(out.str(), "{\"Historico\": " + linhas +
                             ", \"lblHistorico\": \"2 cálculos do produto 1000001 nesta loja, do mais recente ao mais "
                             "antigo.\"}\n"
                             "{\"eNF\": \"50,00\", \"ePedido\": \"50,00\", \"eICMS_Entrada\": \"12,00\", "
                             "\"Panel2:visible\": true, \"gridHistorico:row\": 2}\n"
                             "{\"Panel2:visible\": false, \"Button2:focused\": true}\n");
}
