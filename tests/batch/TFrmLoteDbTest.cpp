/*
 * Drives the batch list screen TFrmLote as a user would, against real test databases, and checks
 * the list in csDados, the controls, the dialogs shown and the XML files written. The suite
 * creates the databases once; each test then gets its own temporary folder, main form and list
 * screen. Answers to dialogs have to be queued before the click that asks for them, and textos()
 * collects and clears what was shown since the last look. The final tests reach the same screen
 * through Simulator scripts instead of direct calls.
 */
#include "batch/ListFile.h"
#include "sim/Sim.h"
#include "UTarvelo/TFormPrincipal.h"
#include "batch/TFrmLote.h"
#include "support/TestDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tuple>
#include <utility>

#include <memory>
#include <sstream>

using namespace tarvelo;
using namespace tarvelo::test;

namespace {

// The head store VELDRA and the store KORVANE; KORVANE alone has 1000099. The list folder is a
// folder of the test that does not exist yet.
class LoteDb : public ::testing::Test {
protected:
    // Runs once for the suite, so the tests share these products and must leave them as they are.
    // Codes 1000001 and 5000001 have the same reference but different prices, 49.9 and 39.9. Code
    // 1000002 has no price and a name of more than 60 characters, for the cases of an empty value
    // and a cut text.
    static void SetUpTestSuite() {
        dbs = new DbFolder;
        veldra = dbs->create("veldra.fdb");
        korvane = dbs->create("korvane.fdb");
        suporte = createSuporte(*dbs);
        for (const QString& db : {veldra, korvane}) {
            execSql(db,
                    {"insert into Produtos (Codigo, Codigo_Referencia, Nome, Tipo, Cor, Fabricante, Veldra2) values "
                     "(1000001, 1000001, 'PNEU 90/90-18', 'TRASEIRO', 'PRETO', 'VIPAL', 49.9)",
                     "insert into Produtos (Codigo, Codigo_Referencia, Nome, Tipo, Cor, Fabricante, Veldra2) values "
                     "(5000001, 1000001, 'PNEU 90/90-18', 'TRASEIRO', 'PRETO', 'VIPAL', 39.9)",
                     "insert into Produtos (Codigo, Codigo_Referencia, Nome, Fabricante, Veldra2) values "
                     "(1000002, 1000002, 'CAMARA DE AR ARO 18 COM UM NOME BEM COMPRIDO QUE PASSA DE SESSENTA', "
                     "'PIRELLI', null)"});
        }
        execSql(korvane, {"insert into Produtos (Codigo, Codigo_Referencia, Nome, Tipo, Cor, Veldra2) values "
                          "(1000099, 1000099, 'SO NA KORVANE', 'X', 'Y', 10)"});
    }
    static void TearDownTestSuite() {
        delete dbs;
        dbs = nullptr;
    }

    // The configuration has to be on disk before start, which connects to VELDRA. Whatever start
    // and activate show is cleared afterwards, so that a test sees only the dialogs it caused
    // itself.
    LoteDb() {
        listas = QDir(tmp.path()).filePath("listas/de/teste");
        s = std::make_unique<TFormPrincipal>(dialogs, clock, Folders{tmp.path(), listas});
        writeDbConfig(tmp.path(), *dbs, {{"VELDRA", veldra}, {"KORVANE", korvane}}, suporte);
        // EXPECT and not ASSERT, because the fatal assertions of GoogleTest return from the
        // function and cannot be used in a constructor.
        EXPECT_TRUE(
            s->start("Tarvelo", 1, veldra.toStdString(), testUser().toStdString(), testPassword().toStdString()));
        s->activate();
        dialogs.shown.clear();
        lote = std::make_unique<TFrmLote>(*s);
        // This name goes into Empresa of the lines typed in, whichever store is selected on the
        // main form.
        lote->EmpresaLote = "VELDRA";
    }

    // Types a code into the insert panel and presses Enter, as the user does.
    void digita(const std::string& codigo) {
        // Button8 is pressed only when the panel is hidden, since it stays open after each code.
        // The focus is then on eCodigo with its text selected, so the digits replace the previous
        // code.
        if (!lote->Panel2.visible()) lote->userClick(lote->Button8);
        for (char c : codigo) lote->userKey(Key::Char, c);
        lote->userKey(Key::Enter);
    }
    std::vector<int> codigos() const {
        std::vector<int> c;
        for (const BatchLine& l : lote->csDados.lines()) c.push_back(l.integer("Codigo"));
        return c;
    }
    // Gives each dialog as "kind: text" in the order shown and empties the record, so a second
    // call returns only newer ones. File dialogs are left out of the result but cleared with the
    // others. Some tests call it only to discard messages.
    std::vector<std::string> textos() {
        std::vector<std::string> t;
        for (const auto& d : dialogs.shown)
            if (d.kind != Dialogs::Kind::File) t.push_back(std::string(dialogKindName(d.kind)) + ": " + d.text);
        dialogs.shown.clear();
        return t;
    }
    // A negative preco2 leaves Preco2 empty instead of storing it. CustoSaida and Lucro are filled
    // so that a test can see them being cleared.
    static BatchLine linha(const BatchList& l, int codigo, double preco2, double novo1) {
        BatchLine x = l.newLine();
        x.set("Codigo", codigo);
        if (preco2 >= 0) x.set("Preco2", preco2);
        x.set("NovoPreco1", novo1);
        x.set("CustoSaida", 3.5);
        x.set("Lucro", 1.25);
        return x;
    }

    static inline DbFolder* dbs = nullptr;
    static inline QString veldra, korvane, suporte;
    // The order of these members matters: they are destroyed in reverse, so lote goes before the
    // main form it was built on, and both go before the dialogs, the clock and the folder.
    QTemporaryDir tmp;
    QString listas;
    ScriptedDialogs dialogs;
    Clock clock;
    std::unique_ptr<TFormPrincipal> s;
    std::unique_ptr<TFrmLote> lote;
};

// Goes through the buttons one by one and expects Enter to give exactly one click on the focused
// one, neither none nor a second.
TEST_F(LoteDb, EnterPressesTheFocusedButtonOnTheListScreen) {
    TFrmLote& l = *lote;
    for (Control* c : l.controls()) {
        if (c->type() != ControlType::Button) continue;
        SCOPED_TRACE(c->name());
        int clicks = 0;
        // The real handler is kept aside while a counter stands in for it, so Enter cannot close
        // the screen, clear the list or open a dialog in the middle of the loop. It is put back
        // before the next button.
        auto antes = std::exchange(c->OnClick, [&] { ++clicks; });
        // The button and the groups around it shown and enabled, as when the clerk reaches it.
        std::vector<std::tuple<Control*, bool, bool>> estado;
        // Walks from the button up to the outermost parent and remembers each state before
        // changing it. Buttons can share a parent, so the states are restored in every round to
        // keep one button's check from affecting the next.
        for (Control* p = c; p; p = p->parent()) {
            estado.emplace_back(p, p->visible(), p->enabled());
            p->setVisible(true);
            p->setEnabled(true);
        }
        l.focus(*c);
        l.userKey(Key::Enter);
        EXPECT_EQ(clicks, 1);
        for (auto& [p, visivel, habilitado] : estado) {
            p->setVisible(visivel);
            p->setEnabled(habilitado);
        }
        c->OnClick = std::move(antes);
    }
}

// Looks at the screen just as the fixture built it, before any click or key; only EmpresaLote has
// been set.
TEST_F(LoteDb, TheScreenStartsAsItsDesignSays) {
    TFrmLote& l = *lote;
    EXPECT_EQ(l.caption, "Calculo em Lote");
    EXPECT_FALSE(l.Panel2.visible());
    EXPECT_EQ(l.eCodigo.text(), "0");
    EXPECT_TRUE(l.eCodigo.rightAligned);
    EXPECT_EQ(l.eValor.text(), "0");
    EXPECT_EQ(l.eQtd.caption(), "Qtd.: ");
    EXPECT_FALSE(l.eNaoCalcular.enabled());
    EXPECT_TRUE(l.eLucroNegativo.checked());
    EXPECT_FALSE(l.eSalvarPrecos.checked());
    EXPECT_FALSE(l.eMaiorValor.checked());
    for (CheckBox* c : {&l.eNaoCalcular, &l.eLucroNegativo, &l.eSalvarPrecos, &l.eMaiorValor})
        EXPECT_EQ(c->fontColor(), color::Red) << c->name();
    const std::vector<std::pair<Control*, const char*>> captions = {{&l.Button1, "Importar Excel"},
                                                                    {&l.btnPromo, "Tirar Tabela"},
                                                                    {&l.eNaoCalcular, "Não calcular"},
                                                                    {&l.eLucroNegativo, "Permitir Lucro Negavito"},
                                                                    {&l.eSalvarPrecos, "Guardar Preço Anterior"},
                                                                    {&l.eMaiorValor,
                                                                     "Considerar o maior valor (P3 / P4)"},
                                                                    {&l.Label1, "Aumentar"},
                                                                    {&l.Label2, "%"},
                                                                    {&l.Button1111, "Todos"},
                                                                    {&l.Button8, "Inserir Item"},
                                                                    {&l.Button2, "Limpar Lista"},
                                                                    {&l.Button6, "Deletar Item"},
                                                                    {&l.Button3, "Salvar"},
                                                                    {&l.Button4, "Abrir"},
                                                                    {&l.btCalcular, "Executar"},
                                                                    {&l.btFechar, "Fechar"},
                                                                    {&l.Label3, "Digite o código e tecle ENTER   "},
                                                                    {&l.Label4, "Código "},
                                                                    {&l.Button9, "Fechar (esc)"}};
    for (const auto& [c, caption] : captions) EXPECT_EQ(c->caption(), caption) << c->name();
    EXPECT_EQ(l.DBGrid1.columns().size(), 44u); // the list's columns and a results view's "Variantes"
    EXPECT_FALSE(l.DBGrid1.column("Variantes")->visible);
}

// Checks which source each field of a typed line comes from: the product from the database of the
// store selected on the main form, the percentage from eValor and the company from EmpresaLote.
TEST_F(LoteDb, TypedCodesAddLinesFromTheSelectedStoresDatabase) {
    s->chooseStore("KORVANE");
    dialogs.shown.clear();
    lote->eValor.setText("7");
    lote->userClick(lote->Button8);
    EXPECT_TRUE(lote->Panel2.visible());
    EXPECT_EQ(lote->focused(), &lote->eCodigo);
    digita("1000001");
    digita("1000099"); // only KORVANE has it: the lookup is on the main screen's database
    digita("1000001"); // twice is twice
    digita("1000002");
    ASSERT_EQ(codigos(), (std::vector<int>{1000001, 1000099, 1000001, 1000002}));
    EXPECT_TRUE(textos().empty());
    // The product text is Nome, Tipo and Cor joined with spaces, and Valor is the price level 2 of
    // the database. Empresa is still VELDRA although KORVANE is selected, because it follows
    // EmpresaLote.
    const BatchLine& a = lote->csDados.line(0);
    EXPECT_EQ(a.text("Produto"), "PNEU 90/90-18 TRASEIRO PRETO");
    EXPECT_EQ(a.number("Valor"), 49.9);
    EXPECT_EQ(a.integer("Perc"), 7);
    EXPECT_EQ(a.text("Empresa"), "VELDRA");
    // Nothing to write for the family's ABC class and purchase note.
    EXPECT_EQ(a.text("ABC"), "-");
    EXPECT_EQ(a.text("Obs"), "-");
    for (const char* vazio : {"CodRef", "NovoPreco1", "Preco2", "Calculado", "Lucro"})
        EXPECT_TRUE(a.isEmpty(vazio)) << vazio;
    const BatchLine& d = lote->csDados.line(3);
    // The name alone has 66 characters, and Tipo and Cor add nothing but their two separating
    // spaces. Cut to 60, the text ends in "PASSA DE SE".
    EXPECT_EQ(d.text("Produto"),
              cutToWidth("CAMARA DE AR ARO 18 COM UM NOME BEM COMPRIDO QUE PASSA DE SESSENTA  ", 60));
    EXPECT_TRUE(d.isEmpty("Valor")); // a product without a price level 2
    EXPECT_EQ(lote->eQtd.caption(), "Qtd.: 4");
    EXPECT_TRUE(lote->btCalcular.enabled());
    EXPECT_EQ(lote->focused(), &lote->eCodigo);
    EXPECT_TRUE(lote->eCodigo.selected()); // the next code replaces it
}

TEST_F(LoteDb, ACodeThatIsNotFoundOrNotAWholeNumberAddsNothing) {
    // There are two kinds of refusal. A whole number without a product is "não encontrado"; an
    // empty text, 99999999999, which exceeds a 32-bit integer, and anything with other characters
    // is "não é um código válido". "1000001 or 1=1" must be refused as a whole, not read as the
    // existing code it begins with.
    struct Case {
        const char* texto;
        const char* mensagem;
    };
    const std::vector<Case> cases = {
        {"1234567", "error: Código não encontrado"},
        {"0", "error: Código não encontrado"},
        {"", "error: \"\" não é um código válido"},
        {"99999999999", "error: \"99999999999\" não é um código válido"},
        {"1000001 or 1=1", "error: \"1000001 or 1=1\" não é um código válido"},
        {"12,5", "error: \"12,5\" não é um código válido"},
    };
    lote->userClick(lote->Button8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texto);
        // Setting the text directly goes around the key filter, which would have dropped
        // everything but digits.
        lote->eCodigo.setText(c.texto); // as pasted
        lote->userKey(Key::Enter);
        EXPECT_EQ(textos(), std::vector<std::string>{c.mensagem});
        EXPECT_TRUE(lote->csDados.empty());
        EXPECT_EQ(lote->focused(), &lote->eCodigo);
        EXPECT_FALSE(lote->btCalcular.enabled());
    }
    // The number after "Qtd.:" appears only once a line is stored, so after six refusals the
    // caption is still the initial one.
    EXPECT_EQ(lote->eQtd.caption(), "Qtd.: ");
}

TEST_F(LoteDb, TheCodeFieldKeepsDigitsAndAnyKeySetsThePriceMode) {
    lote->userClick(lote->Button8);
    lote->eCodigo.setText("");
    // Set to false first, so that the true found after typing must come from the keys.
    module().CalculaPrecos = false;
    // The literal is in two parts because a hexadecimal escape takes in all the hex digits that
    // follow, so "\x010" would be one character. The digits that remain are 1, 0, 0, 0, 0 and 1,
    // hence "100001".
    for (char c : std::string("1a0.0-0\x01"
                              "0x1"))
        lote->userKey(Key::Char, c);
    EXPECT_EQ(lote->eCodigo.text(), "100001");
    EXPECT_TRUE(module().CalculaPrecos);
    EXPECT_FALSE(lote->btCalcular.enabled()); // still no line
    lote->userKey(Key::Backspace);
    EXPECT_EQ(lote->eCodigo.text(), "10000");
    lote->userKey(Key::Esc);
    EXPECT_FALSE(lote->Panel2.visible());
    lote->userClick(lote->Button8);
    lote->userClick(lote->Button9);
    EXPECT_FALSE(lote->Panel2.visible());
    lote->userClick(lote->Button8);
    // Besides Esc and Button9, moving the focus out to the grid is a third way of closing the
    // panel.
    lote->userFocus(lote->DBGrid1);
    EXPECT_FALSE(lote->Panel2.visible());
}

// The new second price is Preco2 * p * 0.01 + Preco2, so 100 with 10 becomes 110. Each round
// starts again from Preco2 and not from the last NovoPreco2: after the 10, a -5 gives 95 and a 0
// gives 100 back. An empty Preco2 counts as 0.
TEST_F(LoteDb, TodosRaisesTheSecondPriceOfEveryLine) {
    BatchList& l = lote->csDados;
    l.append(linha(l, 1000001, 100, 55));
    l.append(linha(l, 1000002, 19.9, 0));
    l.append(linha(l, 1000003, -1, 10)); // added by hand: no Preco2
    l.setCurrent(2);
    struct Case {
        const char* p;
        bool percVisivel;
        std::vector<double> novo2;
    };
    // The expected values are computed with the same operations in the same order as the rule,
    // because they are compared exactly and another order could differ in the last bits of a
    // double.
    for (const Case& c : std::vector<Case>{{"10", true, {100 * 10 * 0.01 + 100, 19.9 * 10 * 0.01 + 19.9, 0}},
                                           {"-5", true, {100 * -5 * 0.01 + 100, 19.9 * -5 * 0.01 + 19.9, 0}},
                                           {"0", false, {100, 19.9, 0}}}) {
        SCOPED_TRACE(c.p);
        lote->eValor.setText(c.p);
        // Disabled before each click, so that every round shows the click enabling it again.
        lote->btCalcular.setEnabled(false);
        lote->userClick(lote->Button1111);
        EXPECT_TRUE(lote->btCalcular.enabled());
        // The Perc column appears for a raise or a reduction and is hidden again when the
        // percentage is 0.
        EXPECT_EQ(lote->DBGrid1.column("Perc")->visible, c.percVisivel);
        EXPECT_EQ(l.current(), 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(l.line(i).integer("Perc"), std::stoi(c.p));
            EXPECT_EQ(l.line(i).number("NovoPreco2"), c.novo2[i]);
            EXPECT_TRUE(l.line(i).isEmpty("CustoSaida"));
            EXPECT_TRUE(l.line(i).isEmpty("Lucro"));
        }
        EXPECT_EQ(l.line(0).number("NovoPreco1"), 55); // only the second level is raised
        EXPECT_EQ(lote->eQtd.caption(), "Qtd.: 3");
    }
    // On an empty list it still enables "Executar".
    l.clear();
    lote->btCalcular.setEnabled(false);
    lote->userClick(lote->Button1111);
    EXPECT_TRUE(lote->btCalcular.enabled());
}

TEST_F(LoteDb, DeletingAndClearingLines) {
    BatchList& l = lote->csDados;
    for (int c : {1, 2, 3}) l.append(linha(l, c, 1, 1));
    // Rows count from 0 here, so 1 selects the line with code 2, and codes 1 and 3 remain.
    lote->userSelectRow(lote->DBGrid1, 1);
    lote->userClick(lote->Button6);
    EXPECT_EQ(codigos(), (std::vector<int>{1, 3}));
    EXPECT_TRUE(lote->btCalcular.enabled());
    EXPECT_EQ(lote->eQtd.caption(), "Qtd.: 3"); // no line was stored

    // The answer "no" must leave both lines in place; only the second click, answered "yes",
    // clears the list.
    dialogs.queueAnswer(false);
    lote->userClick(lote->Button2);
    EXPECT_EQ(textos(), std::vector<std::string>{"confirm: Confirma limpar lista ativa?"});
    EXPECT_EQ(codigos().size(), 2u);
    dialogs.queueAnswer(true);
    lote->userClick(lote->Button2);
    EXPECT_TRUE(l.empty());
    EXPECT_FALSE(lote->btCalcular.enabled());
    // Clearing does not refresh the count either, so it still shows the three lines appended at
    // the start.
    EXPECT_EQ(lote->eQtd.caption(), "Qtd.: 3");
    // Discards the second confirmation, so that the next check counts only the message about the
    // empty list.
    textos();

    lote->userClick(lote->Button6); // nothing to delete: the list says so
    EXPECT_EQ(textos().size(), 1u);
    EXPECT_FALSE(lote->btCalcular.enabled());
}

// Follows the name typed into the input dialog to a file in the list folder, including an empty
// name, a cancelled dialog and names that could point elsewhere.
TEST_F(LoteDb, SalvarWritesTheNamedFileInTheListFolder) {
    BatchList& l = lote->csDados;
    l.append(linha(l, 1000001, 10, 12.5));
    BatchLine b = l.newLine();
    b.set("Codigo", 5000001);
    b.set("Calculado", "NÃO");
    l.append(b);

    dialogs.queueInput("março");
    lote->userClick(lote->Button3);
    EXPECT_EQ(textos(),
              (std::vector<std::string>{"input: Digite o nome do arquivo a ser salvo", "information: Lista Salva"}));
    EXPECT_EQ(dialogs.shown.size(), 0u);
    const QString arquivo = listas + "/março.xml";
    ASSERT_TRUE(QFileInfo::exists(arquivo)); // the folder was made with its parents
    BatchList lido;
    openListFile(arquivo, lido);
    // Both lists are turned into the bytes of a list file and compared, which covers every stored
    // field of both lines at once, the accented "NÃO" included.
    EXPECT_EQ(listFileBytes(lido), listFileBytes(l));

    dialogs.queueInput(""); // the empty name writes ".xml"
    lote->userClick(lote->Button3);
    EXPECT_TRUE(QFileInfo::exists(listas + "/.xml"));
    textos();

    dialogs.queueInput(std::nullopt); // cancelled: nothing
    lote->userClick(lote->Button3);
    EXPECT_EQ(textos(), std::vector<std::string>{"input: Digite o nome do arquivo a ser salvo"});

    // Names with a separator, a colon or a control character, and "..", are refused. Each gives
    // two texts, the input dialog and then the error, so the error is at index 1.
    for (const char* nome : {"../fora", "a/b", "..", "x\ty", "a:b"}) {
        SCOPED_TRACE(nome);
        dialogs.queueInput(nome);
        lote->userClick(lote->Button3);
        const auto t = textos();
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[1].rfind("error: O nome", 0), 0u) << t[1];
    }
    // Only março.xml and .xml may exist. The Hidden filter is needed because a name starting with
    // a dot is a hidden file on Unix and would not be listed otherwise.
    EXPECT_EQ(QDir(listas).entryList(QDir::Files | QDir::Hidden).size(), 2);
    EXPECT_FALSE(QFileInfo::exists(QDir(listas).filePath("../fora.xml")));
    EXPECT_EQ(dialogs.shown.size(), 0u);
}

TEST_F(LoteDb, AbrirReplacesTheListOnlyWhenTheFileWasRead) {
    BatchList& l = lote->csDados;
    BatchList salva;
    salva.append(linha(salva, 1000001, 10, 12.5));
    salva.append(linha(salva, 1000002, 20, 0));
    // This comes first because it also creates the list folder; the QFile below would not make it
    // and could not be opened.
    writeListFile(listas + "/salva.xml", salva);
    QFile ruim(listas + "/ruim.xml");
    ASSERT_TRUE(ruim.open(QIODevice::WriteOnly));
    // The first row is good and only the second has a code that is no number, so reading fails
    // after a row has already been seen. Nothing of that row may reach the screen's list.
    ruim.write("<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"Codigo\" fieldtype=\"i4\"/></FIELDS></METADATA>"
               "<ROWDATA><ROW Codigo=\"1\"/><ROW Codigo=\"dois\"/></ROWDATA></DATAPACKET>");
    // Closing flushes the text to disk before the screen reads the file.
    ruim.close();

    l.append(linha(l, 7, 1, 1));
    // These switches are turned off, and the count caption is remembered, to show further down
    // that opening a file replaces the lines but touches none of them.
    lote->btCalcular.setEnabled(false);
    module().CalculaPrecos = false;
    module().ExecutarLote = false;
    const std::string qtd = lote->eQtd.caption();

    dialogs.queueFile((listas + "/ruim.xml").toStdString());
    lote->userClick(lote->Button4);
    const auto t = textos();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_NE(t[0].find("ruim.xml"), std::string::npos) << t[0];
    EXPECT_EQ(codigos(), std::vector<int>{7}); // the list stays

    // A cancelled file dialog leaves the list as it was.
    dialogs.queueFile(std::nullopt);
    lote->userClick(lote->Button4);
    EXPECT_EQ(codigos(), std::vector<int>{7});

    dialogs.queueFile((listas + "/salva.xml").toStdString());
    lote->userClick(lote->Button4);
    EXPECT_EQ(listFileBytes(l), listFileBytes(salva));
    EXPECT_FALSE(lote->btCalcular.enabled());
    EXPECT_FALSE(module().CalculaPrecos);
    EXPECT_EQ(lote->eQtd.caption(), qtd);
    // The file dialogs are kept in a record of their own, which textos() does not clear.
    ASSERT_FALSE(dialogs.fileDialogs.empty());
    EXPECT_EQ(dialogs.fileDialogs.back().filter, "Listas (*.xml)");
    EXPECT_EQ(dialogs.fileDialogs.back().initialDir, listas.toStdString());
}

// Closes the screen by its two buttons and by the close box. Each way must write the current lines
// to CalcTemp.xml, but only btCalcular sets ExecutarLote, the flag that asks for the run.
TEST_F(LoteDb, EveryCloseWritesTheWorkFile) {
    struct Case {
        const char* como;
        bool executar;
    };
    for (const Case& c : std::vector<Case>{{"btFechar", false}, {"btCalcular", true}, {"close box", false}}) {
        SCOPED_TRACE(c.como);
        // Each round needs a screen of its own, because the one before has been closed.
        TFrmLote t(*s);
        t.csDados.append(linha(t.csDados, 1000001, 10, 12.5));
        module().ExecutarLote = false;
        // Removed so that the file left by the round before cannot pass for this one's.
        QFile::remove(listas + "/CalcTemp.xml");
        if (std::string(c.como) == "close box") t.guarded([&] { t.closeByUser(); });
        else t.userClick(*static_cast<Button*>(t.find(c.como)));
        EXPECT_TRUE(t.closed());
        EXPECT_EQ(module().ExecutarLote, c.executar);
        BatchList lido;
        openListFile(listas + "/CalcTemp.xml", lido);
        EXPECT_EQ(listFileBytes(lido), listFileBytes(t.csDados));
    }
    // A folder that cannot be made: said, and the screen closes all the same.
    QFile bloqueio(tmp.path() + "/bloqueio");
    // An ordinary file now has the name that the list folder's parent would need, so no folder can
    // be created below it.
    ASSERT_TRUE(bloqueio.open(QIODevice::WriteOnly));
    bloqueio.close();
    TFormPrincipal outra(dialogs, clock, Folders{tmp.path(), tmp.path() + "/bloqueio/listas"});
    TFrmLote t(outra);
    // Drops what building the second main form and screen may have shown, so that the single
    // dialog counted below is the one about the work file.
    dialogs.shown.clear();
    t.userClick(t.btFechar);
    EXPECT_TRUE(t.closed());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].text.find("CalcTemp.xml"), std::string::npos) << dialogs.shown[0].text;
}

// Edits cells as typed text, with the decimal comma. A value that fits is stored in the line at
// once; one that does not gives a message and leaves the field as it was.
TEST_F(LoteDb, GridEditsStoreTheLineAndRefuseWhatDoesNotFit) {
    BatchList& l = lote->csDados;
    l.append(linha(l, 1000001, 10, 12.5));
    l.append(linha(l, 1000002, 10, 12.5));
    lote->userEditCell(lote->DBGrid1, 1, "NovoPreco3", "19,9");
    // The text is cut to what the field holds, not refused, so "SIMX" is stored as "SIM" without a
    // message.
    lote->userEditCell(lote->DBGrid1, 1, "Flag1", "SIMX");
    lote->userEditCell(lote->DBGrid1, 1, "Flag6", "7");
    EXPECT_EQ(l.line(1).number("NovoPreco3"), 19.9);
    EXPECT_EQ(l.line(1).text("Flag1"), "SIM");
    EXPECT_EQ(l.line(1).integer("Flag6"), 7);
    EXPECT_EQ(lote->eQtd.caption(), "Qtd.: 2");
    // The cell shows two decimals, but the editor starts from the shortest form, so 19.9 reads
    // "19,90" in one and "19,9" in the other.
    EXPECT_EQ(lote->grade.cellText(1, "NovoPreco3"), "19,90");
    EXPECT_EQ(lote->grade.editText(1, "NovoPreco3"), "19,9");
    EXPECT_TRUE(textos().empty());
    // "abc" is no number and "1,5" is no whole number for Flag6, so each gives one message.
    lote->userEditCell(lote->DBGrid1, 0, "NovoPreco3", "abc");
    lote->userEditCell(lote->DBGrid1, 0, "Flag6", "1,5");
    EXPECT_EQ(textos().size(), 2u);
    EXPECT_TRUE(l.line(0).isEmpty("NovoPreco3"));
    lote->userEditCell(lote->DBGrid1, 0, "Produto", "x"); // read-only in the grid
    EXPECT_EQ(textos().size(), 1u);
}

TEST_F(LoteDb, NaoCalcularEnablesTheNegativeProfitOptionWhenUnticked) {
    // The box starts disabled, so it has to be enabled before a click can tick it.
    lote->eNaoCalcular.setEnabled(true);
    lote->userClick(lote->eNaoCalcular);
    EXPECT_FALSE(lote->eLucroNegativo.enabled());
    lote->userClick(lote->eNaoCalcular);
    EXPECT_TRUE(lote->eLucroNegativo.enabled());
}

TEST_F(LoteDb, OcultarColunasShowsWhatTheConfigurationAndThePriceModeAskFor) {
    // Joins the names of the visible columns in grid order, so the comparisons below check the
    // order of the columns as well as the choice.
    auto visiveis = [&] {
        std::string v;
        for (const GridColumn& c : lote->DBGrid1.columns())
            if (c.visible) v += (v.empty() ? "" : " ") + c.field;
        return v;
    };
    const std::string sempre = "Codigo CodRef Produto Empresa Calculado";
    lote->OcultarColunas(false);
    EXPECT_EQ(visiveis(), sempre + " PrecoMinimo2");
    lote->OcultarColunas(true);
    EXPECT_EQ(visiveis(),
              "Codigo CodRef Produto Empresa Perc CustoSaida Lucro Calculado Mensagem Gravado1 Gravado2 Gravado3 "
              "Gravado4 Gravado5 Gravado6 Preco1 Preco2 Preco3 Preco4 "
              "Preco5 Preco6 NovoPreco1 NovoPreco2 NovoPreco3 NovoPreco4 NovoPreco5 NovoPreco6 PrecoMinimo "
              "PrecoMinimo2");
    ConfigColunas& c = lote->configColunas;
    // A setting that is filled in makes its column visible. The arrays count from 0 and the
    // columns from 1, so Flag[1] shows Flag2 and Compras[2] shows Compras3.
    c.Origem = "D";
    c.Flag[1] = "F";
    c.Flag[5] = "J";
    c.Compras[2] = "M";
    c.Obs = "N";
    lote->OcultarColunas(false);
    // Ten characters are taken off the end, the space and "Calculado", because Origem and the flag
    // columns stand before Calculado in the grid.
    EXPECT_EQ(visiveis(),
              sempre.substr(0, sempre.size() - 10) + " Origem Flag2 Flag6 Calculado Compras3 Obs PrecoMinimo2");
    struct Tabela {
        int tabela;
        const char* o_que;
        bool tabelaVisivel, quantidadeVisivel;
    };
    // A table or price setting shows the Tabela column for k50000 and k70000 but not for k60000 or
    // k80000. A quantity setting shows Quantidade and leaves Tabela hidden.
    for (const Tabela& t : std::vector<Tabela>{{k50000, "tabela", true, false},
                                               {k70000, "preco", true, false},
                                               {k50000, "quantidade", false, true},
                                               {k60000, "tabela", false, false},
                                               {k80000, "preco", false, false},
                                               {k70000, "quantidade", false, true}}) {
        SCOPED_TRACE(std::to_string(t.tabela) + " " + t.o_que);
        // Clears the setting of the round before, so that each case has just one in force.
        c.tabelas = {};
        std::string o = t.o_que;
        if (o == "tabela") c.tabelas[t.tabela].EntraSaiTabela = "P";
        else if (o == "preco") c.tabelas[t.tabela].Preco[3] = "Q";
        else c.tabelas[t.tabela].Quantidade = "R";
        lote->OcultarColunas(false);
        EXPECT_EQ(lote->DBGrid1.column("Tabela")->visible, t.tabelaVisivel);
        EXPECT_EQ(lote->DBGrid1.column("Quantidade")->visible, t.quantidadeVisivel);
    }
}

TEST_F(LoteDb, AutomaticoOpensTheListScreenForTheSelectedStore) {
    // Has to come before the clicks on Button5, which then open the list screen.
    instalaLote();
    struct Visto {
        std::string empresa;
        bool executar, lote, calcula, emExecucao;
    } visto{};
    // Runs while the modal screen is open. What it finds is copied into visto, because the checks
    // come after the screen has closed, and btFechar then ends it.
    dialogs.onModal = [&](Form& f) {
        // A cast to a reference throws when the form is of another type, so a wrong screen cannot
        // pass unnoticed.
        auto& t = dynamic_cast<TFrmLote&>(f);
        visto = {t.EmpresaLote, t.btCalcular.enabled(), !t.csDados.empty(), module().CalculaPrecos,
                 module().LoteEmExecucao};
        t.userClick(t.btFechar);
        return false;
    };
    // The company is not always the store's name: "PELÚVA" loses its accent and "DORVALEG" its
    // last letter.
    for (const auto& [loja, empresa] : std::vector<std::pair<std::string, std::string>>{{"KORVANE", "KORVANE"},
                                                                                        {"PELÚVA", "PELUVA"},
                                                                                        {"DORVALEG", "DORVALE"}}) {
        SCOPED_TRACE(loja);
        s->eLojas.setText(loja);
        // Starts as true, so that the false seen inside the screen shows that opening it resets
        // the flag.
        module().CalculaPrecos = true;
        module().ExecutarLote = true;
        // Moves the focus away from eCodigo, so that finding it there afterwards proves that
        // closing the list screen put it back.
        s->userFocus(s->eLucro);
        s->userClick(s->Button5);
        EXPECT_EQ(visto.empresa, empresa);
        EXPECT_FALSE(visto.executar);
        EXPECT_FALSE(visto.lote);
        EXPECT_FALSE(visto.calcula);
        EXPECT_TRUE(visto.emExecucao);
        // The flag holds only while the list screen is open: true inside the callback, false once
        // the click has returned.
        EXPECT_FALSE(module().LoteEmExecucao);
        EXPECT_EQ(s->focused(), &s->eCodigo);
        EXPECT_TRUE(QFileInfo::exists(listas + "/CalcTemp.xml"));
    }
}

TEST_F(LoteDb, AReplayBuildsTheListInTheModalScreen) {
    // The list's own file to open, then the whole screen driven through the replay tool.
    BatchList salva;
    BatchLine x = salva.newLine();
    x.set("Codigo", 1000002);
    x.set("Preco2", 20.0);
    x.set("Calculado", "NÃO");
    salva.append(x);
    writeListFile(listas + "/salva.xml", salva);

    Simulator::Options o;
    o.home = tmp.path();
    o.database = veldra;
    o.user = testUser();
    o.password = testPassword();
    o.lists = listas;
    std::ostringstream out, err;
    Simulator sim(o, out);
    ASSERT_TRUE(sim.start());
    // The first code comes key by key, the second is set as text. Rows count from 1 here, unlike
    // in userSelectRow: row 2 gets the price 45,5 and row 1 is the line deleted, so lista1 keeps
    // only 5000001. The last Button4 has no file queued and ends as a cancelled dialog.
    const std::string script = R"({"modal": {"form": "TFrmLote", "steps": [
      {"click": "Button8"}, {"key": "1"}, {"key": "0"}, {"key": "0"}, {"key": "0"}, {"key": "0"}, {"key": "0"}, {"key": "1"},
      {"key": "Enter"}, {"set": {"eCodigo": "5000001"}}, {"key": "Enter"},
      {"cell": {"row": 2, "field": "NovoPreco1", "value": "45,5"}},
      {"dump": ["csDados", "eQtd", "btCalcular:enabled"]},
      {"row": 1}, {"click": "Button6"},
      {"input": "lista1"}, {"click": "Button3"},
      {"file": "LISTAS/salva.xml"}, {"click": "Button4"},
      {"set": {"eValor": "10"}}, {"click": "Button1111"},
      {"dump": ["csDados", "DBGrid1.Perc:visible", "DBGrid1.Codigo"]},
      {"click": "Button4"},
      {"click": "btFechar"}]}})";
    std::string linha = script;
    // The replay reads one command per line, so the line breaks of the raw string are taken out to
    // make the whole modal script a single command.
    for (auto p = linha.find('\n'); p != std::string::npos; p = linha.find('\n')) linha.erase(p, 1);
    // The word in the script is replaced by the real list folder, whose path is known only at run
    // time.
    linha.replace(linha.find("LISTAS"), 6, listas.toStdString());
    // The modal command stands first and waits with its steps; the click on Button5 in the next
    // line then opens the screen that runs them.
    std::istringstream in(linha +
                          "\n{\"click\": \"Button5\"}\n{\"dump\": [\"eCodigo:focused\", \"eProgressBar:visible\"]}\n");
    ASSERT_EQ(sim.runAll(in, err), 0) << err.str();
    // Only dumps and dialogs write output. Fields without a value are left out of a dumped line,
    // and the raise by 10 turns the opened line's Preco2 of 20 into a NovoPreco2 of 22.
    EXPECT_EQ(
        out.str(),
        "{\"csDados\": [{\"Codigo\": 1000001, \"Produto\": \"PNEU 90/90-18 TRASEIRO PRETO\", \"Valor\": 49.9, "
        "\"Perc\": 0, \"Empresa\": \"VELDRA\", \"ABC\": \"-\", \"Obs\": \"-\"}, {\"Codigo\": 5000001, "
        "\"Produto\": \"PNEU 90/90-18 TRASEIRO PRETO\", \"Valor\": 39.9, \"Perc\": 0, \"NovoPreco1\": 45.5, "
        "\"Empresa\": \"VELDRA\", \"ABC\": \"-\", \"Obs\": \"-\"}], \"eQtd\": \"Qtd.: 2\", "
        "\"btCalcular:enabled\": true}\n"
        "{\"dialog\": \"input\", \"caption\": \"Salvar Arquivo\", \"text\": \"Digite o nome do arquivo a ser salvo\"}\n"
        "{\"dialog\": \"information\", \"caption\": \"Informação\", \"text\": \"Lista Salva\"}\n"
        "{\"csDados\": [{\"Codigo\": 1000002, \"Perc\": 10, \"NovoPreco2\": 22, \"Preco2\": 20, \"Calculado\": "
        "\"NÃO\"}], \"DBGrid1.Perc:visible\": true, \"DBGrid1.Codigo\": \"Código\"}\n"
        "{\"dialog\": \"file\", \"closed\": \"cancel\"}\n"
        "{\"eCodigo:focused\": true, \"eProgressBar:visible\": false}\n");
    // lista1 was saved after the deletion and before salva.xml was opened, so it holds one line.
    // CalcTemp.xml was written on closing and holds the opened line with its raised price.
    BatchList lista1, temp;
    openListFile(listas + "/lista1.xml", lista1);
    ASSERT_EQ(lista1.count(), 1);
    EXPECT_EQ(lista1.line(0).integer("Codigo"), 5000001);
    openListFile(listas + "/CalcTemp.xml", temp);
    EXPECT_EQ(listFileBytes(temp).size() > 0, true);
    EXPECT_EQ(temp.line(0).number("NovoPreco2"), 22.0);
}

// Puts one impossible step after two ordinary ones and expects the whole replay to report failure,
// with an error that names the modal screen it happened in.
TEST_F(LoteDb, AReplayStepThatCannotRunFailsItsLine) {
    Simulator::Options o;
    o.noDb = true;
    o.lists = listas;
    // No line has been added, so rows 1 and 3 do not exist; "Nada" is no column of the grid; and
    // the answer to an input dialog has to be text, not the number 5.
    for (const char* passo : {R"({"cell": {"row": 1, "field": "Codigo", "value": "1"}})",
                              R"({"cell": {"row": 1, "field": "Nada", "value": "1"}})", R"({"row": 3})",
                              R"({"dump": ["DBGrid1.Nada:visible"]})", R"({"input": 5})"}) {
        SCOPED_TRACE(passo);
        std::ostringstream out, err;
        // A simulator for each case, so that a failed step leaves nothing behind for the next.
        Simulator sim(o, out);
        sim.start();
        std::istringstream in(std::string(R"({"modal": {"form": "TFrmLote", "steps": [{"click": "Button8"}, )") +
                              R"({"set": {"eCodigo": "1"}}, )" + passo + "]}}\n{\"click\": \"Button5\"}\n");
        EXPECT_EQ(sim.runAll(in, err), 2);
        EXPECT_NE(err.str().find("in the modal TFrmLote"), std::string::npos) << err.str();
    }
}

} // namespace
