#include "record/Numeric.h"
#include "data/Stores.h"
#include "UTarvelo/TFormPrincipal.h"
#include "saving/Gravacao.h"
#include "support/TestDb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace tarvelo;
using namespace tarvelo::test;

namespace {

QString produto(long long codigo, long long ref, const QString& nome, double v1) {
    return QString("insert into Produtos (Codigo, Codigo_Referencia, Nome, Fabricante, Classe, Filo, Obs, Veldra1, "
                   "Veldra2, Veldra3, Veldra4, Veldra5, Veldra6, Custo_Saida, Cat) values (%1, %2, '%3', 'FAB', "
                   "'ACESSORIOS', 'A', 'guardar', %4, %4, %4, %4, %4, %4, 50, 100)")
        .arg(codigo)
        .arg(ref)
        .arg(nome)
        .arg(v1);
}

// A store with a plain product and a family with 50 000, 70 000, 80 000 and 90 000 variants.
class GravacaoDb : public ::testing::Test {
protected:
    void SetUp() override {
        veldra = dbs.create("veldra.fdb");
        loja = dbs.create("korvane.fdb");
        const QString u = testUser();
        suporte = createSuporte(dbs, u);
        execSql(suporte, {permissao(2, "PERMISSAO_CALCULO_50000", u)});
        execSql(loja, {produto(1000001, 1000001, "GUIDAO", 100), produto(1000002, 1000002, "MANETE", 100),
                       produto(5000002, 1000002, "MANETE 50", 90), produto(7000002, 1000002, "MANETE 70", 90),
                       produto(8000002, 1000002, "MANETE 80", 90), produto(9000002, 1000002, "MANETE 90", 90),
                       produto(5000003, 5000003, "SOLO 50", 90), produto(8000004, 8000004, "SOLO 80", 90),
                       "insert into Tabela (Codigo, Promocao, Loja) values (1, '90000', 'X')",
                       "insert into Tabela (Codigo, Promocao, Loja) values (2, 'NULO', 'X')",
                       "insert into Tabela (Codigo, Promocao, Loja) values (3, '50000', 'X')"});
        writeDbConfig(home.path(), dbs,
                      {{"VELDRA", veldra}, {"KORVANE", loja}, {"XRM-1", loja}, {"DORVALEG", loja}, {"FARLO", loja}},
                      suporte);
        ASSERT_TRUE(s.start("Tarvelo", 1, veldra.toStdString(), u.toStdString(), testPassword().toStdString()));
        s.activate();
        s.chooseStore("KORVANE");
    }

    // Loads a code the user's way and types a cash price, with snapping off.
    void carrega(const std::string& codigo, const char* vista = "100,00") {
        s.chPrecoPadrao.setChecked(false);
        s.userFocus(s.eCodigo);
        s.eCodigo.setText(codigo);
        s.userKey(Key::Enter);
        s.userFocus(s.VlCalculado1);
        s.VlCalculado1.setText(vista);
        s.userFocus(s.VlCalculado2);
    }
    Rows q(const QString& sql) { return s.Qry_Geral.open(sql); }

    DbFolder dbs;
    QString veldra, loja, suporte;
    QTemporaryDir home;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 12, 22), QTime(14, 5, 6))};
    TFormPrincipal s{dialogs, clock, {home.path(), {}}};
};

} // namespace

TEST_F(GravacaoDb, ANormalProductWritesItsPricesItsLogRowAndClearsThePlaceholders) {
    carrega("1000001");
    ASSERT_TRUE(s.CalculoAlterado);
    const double lucro = s.eLucro.value();
    s.userKey(Key::F5);
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    EXPECT_EQ(dialogs.beeps, 1);
    EXPECT_EQ(s.Panel1.caption(), "Final de Gravação");
    EXPECT_FALSE(s.Panel1.visible());
    EXPECT_EQ(s.focused(), &s.eCodigo);
    Rows p = q("select * from Produtos where Codigo = 1000001");
    EXPECT_DOUBLE_EQ(p.number(0, "Veldra1"), 100);
    EXPECT_DOUBLE_EQ(p.number(0, "Veldra2"), 103.09);
    EXPECT_DOUBLE_EQ(p.number(0, "VeldraAnt1"), 100);
    EXPECT_DOUBLE_EQ(p.number(0, "Despesa"), 17);
    EXPECT_DOUBLE_EQ(p.number(0, "Comissao"), 5);
    EXPECT_EQ(p.text(0, "Site"), "N");
    EXPECT_EQ(p.text(0, "Obs"), "guardar"); // the observation survives a price save
    Rows c = q("select * from Calculo where Codigo = 1000001");
    ASSERT_EQ(c.size(), 1);
    EXPECT_EQ(c.text(0, "Usuario"), testUser());
    EXPECT_EQ(c.text(0, "novo_calculo"), "S");
    EXPECT_EQ(c.text(0, "calculo_lote"), "");
    EXPECT_EQ(c.value(0, "dola_dt_pago").toDate(), QDate(1900, 1, 1));
    EXPECT_DOUBLE_EQ(c.number(0, "dola_pago"), 0);
    EXPECT_DOUBLE_EQ(c.number(0, "Vlr_AVista"), 100);
    EXPECT_DOUBLE_EQ(c.number(0, "Lucro"), lucro);
    EXPECT_EQ(c.value(0, "Hora").toTime(), QTime(14, 5, 6));
    Rows t = q("select Promocao from Tabela order by Codigo");
    ASSERT_EQ(t.size(), 1);
    EXPECT_EQ(t.text(0, "Promocao"), "50000");
    // Saving again keeps one log row for the code, with the later values.
    s.userFocus(s.eCodigo);
    carrega("1000001", "200,00");
    s.userClick(s.btGravar);
    c = q("select Vlr_AVista from Calculo where Codigo = 1000001");
    ASSERT_EQ(c.size(), 1);
    EXPECT_DOUBLE_EQ(c.number(0, "Vlr_AVista"), 200);
}

TEST_F(GravacaoDb, TheFamilysVariantsGetTheirDerivedPrices) {
    carrega("1000002");
    s.eAutomatico.setText("SIM");
    for (auto [campo, texto] : std::initializer_list<std::pair<Edit*, const char*>>{{&s.eQde501, "4"},
                                                                                    {&s.eQde502, "5"},
                                                                                    {&s.eQde503, "6"},
                                                                                    {&s.eQde701, "2"},
                                                                                    {&s.eQde702, "3"},
                                                                                    {&s.eQde703, "7"},
                                                                                    {&s.eQde704, "8"},
                                                                                    {&s.eQde80, "9"}})
        campo->setText(texto);
    s.userKey(Key::F5);
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    // The prices a cash price of 100,00 gives the variants of an ordinary product (snapping
    // off, so they are stored unrounded).
    auto confere = [&](long long codigo, std::vector<double> esperado) {
        const std::vector<double> v = productPrices(s.Qry_Geral, codigo);
        for (size_t i = 0; i < esperado.size(); ++i)
            EXPECT_NEAR(v[i], esperado[i], 5e-6) << codigo << " price " << i + 1;
    };
    const std::vector<double> v50 = {90.21, 93.0, 95.384615, 97.894737, 100.831579, 105.726316};
    confere(5000002, v50);
    confere(8000002, v50); // the 80 000 variant carries the 50 000 prices
    confere(7000002, {93, 93.93, 94.8693, 95.817993, 98.692533, 103.483432});
    confere(9000002, {100});
    // Costs: the 80 000 variant uses the 70 000 expense rate (15 % instead of 13 % of 90,21).
    Rows c50 = q("select Custo_Saida, Despesa from Produtos where Codigo = 5000002");
    Rows c80 = q("select Custo_Saida, Despesa from Produtos where Codigo = 8000002");
    EXPECT_DOUBLE_EQ(c80.number(0, "Despesa"), 16);
    EXPECT_NEAR(c80.number(0, "Custo_Saida") - c50.number(0, "Custo_Saida"), 1.8042, 1e-9);
    // One log row per written product; the 70 000 row enters its promotion table.
    EXPECT_EQ(q("select count(*) n from Calculo").integer(0, "n"), 5);
    Rows t = q("select * from Tabela where Codigo = 7000002");
    ASSERT_EQ(t.size(), 1);
    EXPECT_EQ(t.text(0, "Promocao"), "70000");
    EXPECT_EQ(t.integer(0, "CodRef"), 1000002);
    const double valores70[] = {93, 93.93, 94.8693, 95.817993}; // its first four prices
    const long long quantidades70[] = {2, 3, 7, 8};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(t.number(0, ("Valor" + std::to_string(i + 1)).c_str()), valores70[i], 5e-6) << i + 1;
        EXPECT_EQ(t.integer(0, ("Quant" + std::to_string(i + 1)).c_str()), quantidades70[i]) << i + 1;
    }
    // Each variant's quantities (the 50 000 variant's third twice, the 80 000 one's four times, the
    // 90 000 one's 1), and the expense rate of its own table in its log row.
    struct Variante {
        long long codigo;
        std::vector<long long> quantidades;
        double despesa;
    };
    for (const Variante& v : {Variante{5000002, {4, 5, 6, 6}, 13}, Variante{7000002, {2, 3, 7, 8}, 15},
                              Variante{8000002, {9, 9, 9, 9}, 16}, Variante{9000002, {1, 1, 1, 1}, 17}}) {
        Rows p = q(QString("select Quant1, Quant2, Quant3, Quant4 from Produtos where Codigo = %1").arg(v.codigo));
        std::vector<long long> qs;
        for (const char* c : {"Quant1", "Quant2", "Quant3", "Quant4"}) qs.push_back(p.integer(0, c));
        EXPECT_EQ(qs, v.quantidades) << v.codigo;
        EXPECT_DOUBLE_EQ(q(QString("select Despesa from Calculo where Codigo = %1").arg(v.codigo)).number(0, "Despesa"),
                         v.despesa)
            << v.codigo;
    }
}

// A tyre family takes the reduced-margin divisors in its 50 000 variant, and the counter
// prices of a store without bands.
TEST_F(GravacaoDb, ATyreFamilysVariantGetsTheReducedMarginPrices) {
    execSql(loja, {"insert into Produtos (Codigo, Codigo_Referencia, Nome, Fabricante, Classe, Filo, Veldra1, Cat) "
                   "values (1000020, 1000020, 'PNEU 90/90-18 CITY', 'VIPAL', 'PNEUS', 'M', 100, 100)",
                   "insert into Produtos (Codigo, Codigo_Referencia, Nome, Fabricante, Classe, Filo, Veldra1, Cat) "
                   "values (5000020, 1000020, 'PNEU 90/90-18 CITY', 'VIPAL', 'PNEUS', 'M', 90, 100)"});
    carrega("1000020");
    ASSERT_TRUE(s.tipo.ProdutoPneu);
    s.userKey(Key::F5);
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    Rows r = q("select Veldra1, Veldra2, Veldra3, Veldra4, Veldra5, Veldra6, Despesa, Comissao from Produtos "
               "where Codigo = 5000020");
    ASSERT_EQ(r.size(), 1);
    const double esperado[] = {90.21, 91.121212, 92.508845, 92.980829, 95.770254, 100.419295};
    const char* colunas[] = {"Veldra1", "Veldra2", "Veldra3", "Veldra4", "Veldra5", "Veldra6"};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(r.number(0, colunas[i]), esperado[i], 5e-6) << colunas[i];
    EXPECT_DOUBLE_EQ(r.number(0, "Despesa"), 10); // the reduced 50 000 rate
    EXPECT_DOUBLE_EQ(r.number(0, "Comissao"), 0.5);
    Rows n = q("select Veldra2, Despesa, Comissao from Produtos where Codigo = 1000020");
    EXPECT_DOUBLE_EQ(n.number(0, "Despesa"), 15);
    EXPECT_DOUBLE_EQ(n.number(0, "Comissao"), 3);
}

TEST_F(GravacaoDb, TheFamilysPricesBeforeTheSaveAreTheRowsTheSaveWrites) {
    carrega("1000002", "123,45");
    s.chPrecoPadrao.setChecked(true); // snapped to the standard prices, as the save does
    s.precosPadrao = {9.9, 49.9, 99.9, 104.9, 109.9, 114.9, 119.9, 124.9, 129.9, 199.9};
    s.userFocus(s.VlCalculado1);
    s.VlCalculado1.setText("118,00");
    s.userFocus(s.VlCalculado2); // leaving the cash price derives and recalculates
    const std::vector<Grid::Row> antes = s.gridFamilia.rows();
    ASSERT_EQ(antes.size(), 4u);
    std::vector<std::string> tabelas;
    for (const Grid::Row& r : antes) tabelas.push_back(r[0].text);
    EXPECT_EQ(tabelas, (std::vector<std::string>{"50.000", "80.000", "70.000", "90.000"}));

    s.userKey(Key::F5);
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    auto dinheiro = [](double v) { return formatFixed(v, 2, true); };
    for (const Grid::Row& r : antes) {
        SCOPED_TRACE(r[1].text);
        Rows p = q("select p.Veldra1, p.Veldra2, p.Veldra3, p.Veldra4, p.Veldra5, p.Veldra6, p.Custo_Saida, c.Lucro "
                   "from Produtos p join Calculo c on c.Codigo = p.Codigo where p.Codigo = " +
                   QString::fromStdString(r[1].text));
        ASSERT_EQ(p.size(), 1);
        const char* colunas[] = {"Veldra1", "Veldra2", "Veldra3",     "Veldra4",
                                 "Veldra5", "Veldra6", "Custo_Saida", "Lucro"};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(r[2 + i].text, dinheiro(p.number(0, colunas[i]))) << colunas[i];
    }
    // The save's reset empties the band and marks no price; once loaded again, a new cash price is
    // followed at once. Esc's reset empties it too.
    EXPECT_TRUE(s.gridFamilia.rows().empty());
    for (Edit* e : s.calculados) EXPECT_EQ(e->color(), color::White) << e->name();
    carrega("1000002", "123,45");
    ASSERT_FALSE(s.gridFamilia.rows().empty());
    s.userKey(Key::Esc);
    EXPECT_TRUE(s.gridFamilia.rows().empty());
    for (Edit* e : s.calculados) EXPECT_EQ(e->color(), color::White) << e->name();
    carrega("1000002", "123,45");
    s.userFocus(s.VlCalculado1);
    s.VlCalculado1.setText("60,00");
    s.userFocus(s.VlCalculado2);
    EXPECT_NE(s.gridFamilia.rows()[0][2].text, antes[0][2].text);
    // A product without variants has no rows.
    carrega("1000001");
    EXPECT_TRUE(s.gridFamilia.rows().empty());
}

TEST_F(GravacaoDb, TheCodeInTheOtherStoresIsReadOnRequestAndAStoreOutOfReachIsNamed) {
    carrega("1000002");
    s.userKey(Key::F5);
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    EXPECT_TRUE(s.gridLojas.rows().empty()); // nothing is read until asked
    s.userClick(s.btOutrasLojas);
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    const std::vector<Grid::Row>& rows = s.gridLojas.rows();
    ASSERT_EQ(rows.size(), storeNames().size());
    auto linha = [&](const std::string& loja) -> const Grid::Row& {
        for (const Grid::Row& r : rows)
            if (r[0].text == loja) return r;
        throw std::runtime_error("no row for " + loja);
    };
    const double lucro = q("select Lucro from Calculo where Codigo = 1000002").number(0, "Lucro");
    for (const char* loja : {"KORVANE", "XRM-1"}) { // two stores on the same database
        const Grid::Row& r = linha(loja);
        EXPECT_EQ(r[1].text, "100,00") << loja;
        EXPECT_EQ(r[2].text, formatFixed(lucro, 2, true)) << loja;
        EXPECT_EQ(r[3].text, "22/12/2026") << loja;
        EXPECT_EQ(r[4].text, "0") << loja;
    }
    EXPECT_EQ(linha("VELDRA")[1].text, "sem cadastro");
    const Grid::Row& fora = linha("PELÚVA");
    EXPECT_EQ(fora[1].text.rfind("não foi possível ler: ", 0), 0u) << fora[1].text;
    EXPECT_TRUE(fora[1].marked);
    // The connection is back at the selected store, and the screen goes on there.
    EXPECT_EQ(s.connectedStore(), loja);
    carrega("1000001");
    EXPECT_TRUE(s.gridLojas.rows().empty()); // another code: the table of the last one goes
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
}

TEST_F(GravacaoDb, RefusalsWriteNothing) {
    struct Case {
        const char* codigo;
        std::string texto;
    };
    auto semEscrita = [&] { return q("select count(*) n from Calculo").integer(0, "n") == 0; };
    carrega("5000003");
    s.Pode50000 = false;
    s.userKey(Key::F5);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, Dialogs::Kind::Information);
    EXPECT_EQ(dialogs.shown[0].text, "Usuário não tem permissão para calcular essa tabela");
    EXPECT_TRUE(semEscrita());

    dialogs.shown.clear();
    s.userFocus(s.eCodigo);
    s.eCodigo.setText("7000000");
    s.btGravar.setEnabled(true);
    s.GravarCalculo();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].caption, "Erro...... ");
    EXPECT_EQ(dialogs.shown[0].text,
              "Código de tabela inexistentes....\nTabelas promocionais 70000 e 90000 não existem mais");

    dialogs.shown.clear();
    carrega("8000004");
    s.userKey(Key::F5);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].text.find("80.000"), std::string::npos);
    EXPECT_TRUE(semEscrita());

    dialogs.shown.clear();
    carrega("1000001", "40,00");
    s.ePedido.setText("100,00"); // a cost above the cash price: no positive margin
    s.userFocus(s.ePedido);
    s.userFocus(s.VlCalculado2);
    ASSERT_LE(s.eLucro.value(), 0);
    s.userKey(Key::F5);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Usuário não tem permissão para gravar cálculo com lucro negativo.");
    EXPECT_EQ(s.focused(), &s.VlCalculado2);
    EXPECT_TRUE(semEscrita());
    // Before its checks the save marks the code label of every variant the product lacks with "0".
    for (Label* l : {&s.Label84, &s.Label90, &s.Label106, &s.Label118, &s.Label121})
        EXPECT_EQ(l->caption(), "0") << l->name();

    dialogs.shown.clear();
    carrega("1000001");
    s.btGravar.setEnabled(false);
    s.GravarCalculo();
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(semEscrita());
}

TEST_F(GravacaoDb, APriceOfZeroOrBelowIsRefusedBeforeAnyWrite) {
    struct Caso {
        const char* codigo;
        Edit* campo;
        const char* texto;
        std::string mensagem;
    };
    const std::vector<Caso> casos = {
        {"1000001", &s.VlCalculado2, "", "O preço 2 (30 dias) da tabela NORMAL deve ser maior que zero: 0,00"},
        {"1000002", &s.VlCalculado1, "0,00", "O preço 1 (A Vista) da tabela NORMAL deve ser maior que zero: 0,00"},
        {"1000001", &s.VlBalcao6, "-1,50", "O preço 6 (Balcão I I) da tabela NORMAL deve ser maior que zero: -1,50"},
        {"5000003", &s.VlCalculado4, "0,00",
         "O preço 4 (30 60 90 dias) da tabela 50.000 deve ser maior que zero: 0,00"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.codigo) + " " + c.campo->name());
        dialogs.shown.clear();
        carrega(c.codigo);
        // The clerk's way: the field selected, then Backspace (which empties it) or a typed value.
        s.userFocus(*c.campo);
        if (*c.texto) c.campo->setText(c.texto);
        else s.userKey(Key::Backspace);
        s.userKey(Key::F5);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].kind, Dialogs::Kind::Message);
        EXPECT_EQ(dialogs.shown[0].text, c.mensagem);
        EXPECT_EQ(s.focused(), c.campo);
        EXPECT_EQ(q("select count(*) n from Calculo").integer(0, "n"), 0);
        EXPECT_EQ(q("select count(*) n from Produtos where Veldra1 <> 100 and Veldra1 <> 90").integer(0, "n"), 0);
    }
    // A variant's derived price is checked the same way, naming the variant's table.
    carrega("1000002");
    std::vector<LinhaGravacao> linhas = s.LinhasGravacao();
    ASSERT_EQ(linhas.size(), 5u);
    linhas[3].p[2] = 0; // the 70 000 variant's third price
    dialogs.shown.clear();
    EXPECT_FALSE(gravacao(s).ValidaPrecosPositivos(linhas));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "O preço 3 (30 60 dias) da tabela 70.000 deve ser maior que zero: 0,00");
    EXPECT_EQ(s.focused(), &s.VlCalculado1);
    // A variant that does not exist writes nothing and is not checked.
    linhas[3].codigo = 0;
    EXPECT_TRUE(gravacao(s).ValidaPrecosPositivos(linhas));
}

TEST_F(GravacaoDb, ValuesNoCalculationCanHaveAreRefusedBeforeAnyWrite) {
    struct Caso {
        Edit TFormPrincipal::*campo;
        const char* texto;
        std::string mensagem;
    };
    const std::string limite = " passa do maior valor que se pode gravar (99.999.999.999,99): ";
    const std::vector<Caso> casos = {
        {&TFormPrincipal::eNF, "-99999999999999999",
         "O valor da Nota Fiscal não pode ser negativo: -100.000.000.000.000.000,00"},
        {&TFormPrincipal::eNF, "-0,01", "O valor da Nota Fiscal não pode ser negativo: -0,01"},
        {&TFormPrincipal::ePedido, "-5,00", "O valor do Pedido não pode ser negativo: -5,00"},
        {&TFormPrincipal::eIPI_Entrada, "-2,00", "A taxa de IPI de entrada não pode ser negativa: -2,00"},
        {&TFormPrincipal::eFrete, "-1", "A taxa de Frete não pode ser negativa: -1,00"},
        {&TFormPrincipal::eCAT, "-3,5", "O CAT não pode ser negativo: -3,50"},
        {&TFormPrincipal::eICMS_Saida, "-1,00", "A taxa de ICMS de saída não pode ser negativa: -1,00"},
        {&TFormPrincipal::eFGTS, "-0,01", "A taxa de FGTS não pode ser negativa: -0,01"},
        {&TFormPrincipal::VlCalculado1, "99999999999999999999",
         "O preço 1 (A Vista) da tabela NORMAL" + limite + "100.000.000.000.000.000.000,00"},
        {&TFormPrincipal::VlBalcao6, "100.000.000.000,00",
         "O preço 6 (Balcão I I) da tabela NORMAL" + limite + "100.000.000.000,00"},
        {&TFormPrincipal::eCusto, "-100000000000",
         "O custo de saída da tabela NORMAL" + limite + "-100.000.000.000,00"},
        {&TFormPrincipal::eFilial, "123456789012,00", "O Valor Filial" + limite + "123.456.789.012,00"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string((s.*c.campo).name()) + " " + c.texto);
        dialogs.shown.clear();
        carrega("1000002");
        s.PodeNegativo = true;
        (s.*c.campo).setText(c.texto);
        s.userKey(Key::F5);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text, c.mensagem);
        EXPECT_EQ(q("select count(*) n from Calculo").integer(0, "n"), 0);
        EXPECT_EQ(q("select count(*) n from Produtos where Veldra1 <> 100 and Veldra1 <> 90").integer(0, "n"), 0);
        s.userFocus(s.eCodigo);
    }
    // Large prices below the bound, and rates of zero, are saved.
    dialogs.shown.clear();
    carrega("1000001", "50.000.000.000,00");
    s.eFrete.setText("0,00");
    s.userKey(Key::F5);
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    EXPECT_DOUBLE_EQ(q("select Veldra1 from Produtos where Codigo = 1000001").number(0, "Veldra1"), 50000000000.0);
}

TEST_F(GravacaoDb, ADateThatIsNoDateIsRefusedBeforeAnyWriteAndTheNextLoadPutsTodayBack) {
    execSql(loja, {"update Produtos set Origem_Produto = 1 where Codigo = 1000001"});
    auto precos = [&] {
        return q("select sum(Veldra1 + Veldra2 + Veldra3 + Veldra4 + Veldra5 + Veldra6) s from Produtos")
            .number(0, "s");
    };
    struct Caso {
        const char* codigo;
        Edit TFormPrincipal::*campo;
        const char* texto;
        std::string mensagem;
    };
    const std::vector<Caso> casos = {
        {"1000002", &TFormPrincipal::eDataEntrada, "99/99/9999",
         "A Data de Entrada não é uma data válida (dd/mm/aaaa): 99/99/9999"},
        {"1000002", &TFormPrincipal::eDataEntrada, "",
         "A Data de Entrada não é uma data válida (dd/mm/aaaa): está em branco"},
        {"1000002", &TFormPrincipal::eDataEntrada, "31/02/2026",
         "A Data de Entrada não é uma data válida (dd/mm/aaaa): 31/02/2026"},
        // An imported product writes its quotations' dates too.
        {"1000001", &TFormPrincipal::eDtDolarPago, "12/13/2026",
         "A data do dólar Pago não é uma data válida (dd/mm/aaaa): 12/13/2026"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string((s.*c.campo).name()) + " " + c.texto);
        dialogs.shown.clear();
        carrega(c.codigo);
        (s.*c.campo).setText(c.texto);
        const double antes = precos();
        s.userKey(Key::F5);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].kind, Dialogs::Kind::Message);
        EXPECT_EQ(dialogs.shown[0].text, c.mensagem);
        EXPECT_EQ(s.focused(), &(s.*c.campo));
        EXPECT_TRUE((s.*c.campo).selected());
        EXPECT_EQ(q("select count(*) n from Calculo").integer(0, "n"), 0);
        EXPECT_EQ(precos(), antes);
        // The next load starts from a date that reads, and saves it.
        dialogs.shown.clear();
        carrega(c.codigo);
        EXPECT_EQ((s.*c.campo).text(), "22/12/2026");
        s.userKey(Key::F5);
        ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
        EXPECT_EQ(
            q("select Dt_Entrada from Calculo where Codigo = " + QString(c.codigo)).value(0, "Dt_Entrada").toDate(),
            QDate(2026, 12, 22));
        execSql(loja, {"delete from Calculo"});
    }
    // A quotation's date is not written for a national product, so it is not checked.
    dialogs.shown.clear();
    carrega("1000002");
    s.eDtDolarPago.setText("99/99/9999");
    s.userKey(Key::F5);
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    // Esc resets the record, and the entry date with it when it does not read.
    s.userFocus(s.VlCalculado2);
    s.eDataEntrada.setText("99/99/9999");
    s.userKey(Key::Esc);
    EXPECT_EQ(s.eDataEntrada.text(), "22/12/2026");
}

TEST_F(GravacaoDb, AQuantityThatIsNotA32BitIntegerStopsTheSaveBeforeAnyWrite) {
    struct Case {
        Edit TFormPrincipal::*campo;
        const char* texto;
        std::string mensagem;
    };
    const std::string faixa = " não cabe num número inteiro (de -2.147.483.648 a 2.147.483.647): ";
    for (const Case& c : std::initializer_list<Case>{
             {&TFormPrincipal::eQuantMaxima, "4294967297", "O valor de Qde. Máxima de Venda" + faixa + "4294967297"},
             {&TFormPrincipal::eQuantMaxima, "2147483648", "O valor de Qde. Máxima de Venda" + faixa + "2147483648"},
             {&TFormPrincipal::eQde80, "-2147483649", "O valor de Qde. da tabela 80.000" + faixa + "-2147483649"},
             {&TFormPrincipal::eQde701, "12x", "O valor de Qde. 1 da tabela 70.000 não é um número: 12x"}}) {
        dialogs.shown.clear();
        carrega("1000002");
        (s.*c.campo).setText(c.texto);
        s.userKey(Key::F5);
        ASSERT_EQ(dialogs.shown.size(), 1u) << c.texto;
        EXPECT_EQ(dialogs.shown[0].text, c.mensagem);
        // The field said is the one with the focus, its text selected to be typed again.
        if ((s.*c.campo).canFocus()) {
            EXPECT_EQ(s.focused(), &(s.*c.campo));
            EXPECT_TRUE((s.*c.campo).selected());
        }
        EXPECT_EQ(q("select count(*) n from Calculo").integer(0, "n"), 0) << c.texto;
        EXPECT_EQ(q("select Quant1 from Produtos where Codigo = 1000002").integer(0, "Quant1"), 0) << c.texto;
        (s.*c.campo).setText("");
        s.userFocus(s.eCodigo);
    }
    // The largest that fits is written as typed.
    dialogs.shown.clear();
    carrega("1000002");
    s.eQuantMaxima.setText("2147483647");
    s.userKey(Key::F5);
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    EXPECT_EQ(q("select Quant1 from Produtos where Codigo = 1000002").integer(0, "Quant1"), 2147483647);
}

TEST_F(GravacaoDb, ACodeThatDoesNotFitIn32BitsLoadsNothing) {
    execSql(loja, {produto(1000100, 1000100, "SELIM", 100)});
    carrega("4295967396"); // its low 32 bits are 1000100
    EXPECT_EQ(s.lblProduto.caption(), "");
    EXPECT_FALSE(s.btGravar.enabled());
    s.userKey(Key::F5);
    EXPECT_EQ(q("select count(*) n from Calculo").integer(0, "n"), 0);
}

// With no second minimum, prices 2 to 4 are held to the first one; the normal product with a
// 50 000 variant also holds that variant's derived prices to the family's minimums.
TEST_F(GravacaoDb, MinimumPricesNameTheFirstPriceBelowTheirFloor) {
    struct Caso {
        const char* codigo;
        const char* minimos; // valor, valor2
        std::vector<std::pair<Edit TFormPrincipal::*, const char*>> precos;
        std::string mensagem; // empty: saved
    };
    const std::string abaixo = " não pode ser menor que o preço mínimo: ";
    const std::vector<Caso> casos = {
        {"1000001",
         "10, null",
         {{&TFormPrincipal::VlCalculado1, "9,99"}},
         "O preço 1 da tabela NORMAL" + abaixo + "9,99 < 10,00"},
        {"1000001",
         "10, null",
         {{&TFormPrincipal::VlCalculado1, "10,00"}, {&TFormPrincipal::VlCalculado2, "9,99"}},
         "O preço 2 da tabela NORMAL" + abaixo + "9,99 < 10,00"},
        {"1000001",
         "10, 0",
         {{&TFormPrincipal::VlCalculado1, "10,00"}, {&TFormPrincipal::VlCalculado4, "9,99"}},
         "O preço 4 da tabela NORMAL" + abaixo + "9,99 < 10,00"},
        {"1000001",
         "10, 12",
         {{&TFormPrincipal::VlCalculado1, "10,00"}, {&TFormPrincipal::VlCalculado2, "11,99"}},
         "O preço 2 da tabela NORMAL" + abaixo + "11,99 < 12,00"},
        {"1000001",
         "10, 12",
         {{&TFormPrincipal::VlCalculado1, "10,00"},
          {&TFormPrincipal::VlCalculado2, "12,00"},
          {&TFormPrincipal::VlCalculado3, "11,99"}},
         "O preço 3 da tabela NORMAL" + abaixo + "11,99 < 12,00"},
        {"1000001",
         "0, 12",
         {{&TFormPrincipal::VlCalculado1, "5,00"}, {&TFormPrincipal::VlCalculado2, "11,99"}},
         "O preço 2 da tabela NORMAL" + abaixo + "11,99 < 12,00"},
        // Cash price 100,00: the 50 000 variant's first price is (100 − 7 %) − 3 % = 90,21.
        {"1000002",
         "95, null",
         {{&TFormPrincipal::VlCalculado1, "100,00"}},
         "O preço 1 da tabela 50.000" + abaixo + "90,21 < 95,00"},
        {"5000003",
         "95, null",
         {{&TFormPrincipal::VlCalculado1, "94,99"}},
         "O preço 1 da tabela 50.000" + abaixo + "94,99 < 95,00"},
        // A family with a 70 000 variant only: its first price is 100 − 7 % = 93,00 (above the
        // floor 92,07 = 93 × 0,99).
        {"1000010",
         "95, null",
         {{&TFormPrincipal::VlCalculado1, "100,00"}},
         "O preço 1 da tabela 70.000" + abaixo + "93,00 < 95,00"},
        // Exactly the minimum passes.
        {"1000001",
         "10, null",
         {{&TFormPrincipal::VlCalculado1, "10,00"}, {&TFormPrincipal::VlCalculado4, "10,00"}},
         ""},
        {"1000001",
         "10, 12",
         {{&TFormPrincipal::VlCalculado1, "10,00"},
          {&TFormPrincipal::VlCalculado2, "12,00"},
          {&TFormPrincipal::VlCalculado3, "12,00"},
          {&TFormPrincipal::VlCalculado4, "12,00"}},
         ""},
    };
    execSql(loja, {produto(1000010, 1000010, "CUBO", 100), produto(7000010, 1000010, "CUBO 70", 90)});
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.codigo) + " mínimos " + c.minimos + " " + c.mensagem);
        execSql(loja, {"delete from produtos_preco_minimo", "delete from Calculo",
                       QString("insert into produtos_preco_minimo (produto, valor, valor2) values (%1, %2)")
                           .arg(c.codigo)
                           .arg(c.minimos)});
        dialogs.shown.clear();
        carrega(c.codigo, c.precos.front().second);
        s.PodeNegativo = true;
        for (const auto& [campo, texto] : c.precos) (s.*campo).setText(texto);
        s.userKey(Key::F5);
        if (c.mensagem.empty()) {
            EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
            EXPECT_GE(q("select count(*) n from Calculo").integer(0, "n"), 1);
        } else {
            ASSERT_EQ(dialogs.shown.size(), 1u);
            EXPECT_EQ(dialogs.shown[0].kind, Dialogs::Kind::Message);
            EXPECT_EQ(dialogs.shown[0].text, c.mensagem);
            EXPECT_EQ(q("select count(*) n from Calculo").integer(0, "n"), 0);
        }
        s.userFocus(s.eCodigo);
    }
}

// Only a margin above zero is saved without the right; with it, any margin is.
TEST_F(GravacaoDb, AMarginThatIsNotPositiveIsSavedOnlyWithTheRight) {
    struct Caso {
        const char* lucro;
        bool direito;
        bool grava;
    };
    for (const Caso& c : {Caso{"0,00", false, false}, Caso{"-0,01", false, false}, Caso{"0,01", false, true},
                          Caso{"0,00", true, true}, Caso{"-25,00", true, true}}) {
        SCOPED_TRACE(std::string(c.lucro) + (c.direito ? " with the right" : " without the right"));
        execSql(loja, {"delete from Calculo"});
        dialogs.shown.clear();
        carrega("1000001");
        s.PodeNegativo = c.direito;
        s.eLucro.setText(c.lucro);
        s.userKey(Key::F5);
        EXPECT_EQ(q("select count(*) n from Calculo").integer(0, "n"), c.grava ? 1 : 0);
        if (c.grava) {
            EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
        } else {
            ASSERT_EQ(dialogs.shown.size(), 1u);
            EXPECT_EQ(dialogs.shown[0].text, "Usuário não tem permissão para gravar cálculo com lucro negativo.");
            EXPECT_EQ(s.focused(), &s.VlCalculado2);
        }
        s.userFocus(s.eCodigo);
    }
}

// The product row and its log row take the branch value, the factory value and the exit cost
// each from its own field, and the previous prices from the prices the product was loaded with.
TEST_F(GravacaoDb, TheBranchValueTheFactoryValueTheExitCostAndThePreviousPricesGoToTheirOwnColumns) {
    carrega("1000001", "120,00"); // stored prices 100,00
    for (Edit* e : {&s.eNF, &s.ePedido}) {
        s.userFocus(*e);
        e->setText("40,00");
    }
    s.userFocus(s.VlCalculado2);
    // KORVANE, no previous calculation (entry ICMS 6), cash price 120,00: entry ICMS 6 % of 40,00 =
    // 2,4000; factory 40 + 2,4 = 42,400; exit ICMS 12,0000, expenses 20,4000, FGTS 2,4000;
    // cost 42,40 + 12 + 20,40 + 2,40 = 77,20; branch 42,400 + (12 + 2,4 + 5 % of 120) / 2 = 52,60;
    // margin 100 − 77,20 × 100 / 120 = 35,67.
    ASSERT_EQ(s.eValorFabrica.text(), "42,400");
    ASSERT_EQ(s.eCusto.text(), "77,20");
    ASSERT_EQ(s.eFilial.text(), "52,60");
    s.userKey(Key::F5);
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    Rows p = q("select * from Produtos where Codigo = 1000001");
    EXPECT_DOUBLE_EQ(p.number(0, "Custo_Filial"), 52.6);
    EXPECT_DOUBLE_EQ(p.number(0, "Preco_Fabrica"), 42.4);
    EXPECT_DOUBLE_EQ(p.number(0, "Custo_Saida"), 77.2);
    // 120 / 0,97 = 123,71; 123,71 / 0,95 = 130,22 (both); × 1,03 = 134,13; × 1,08 = 140,64.
    const double precos[] = {120, 123.71, 130.22, 130.22, 134.13, 140.64};
    for (int i = 0; i < 6; ++i) {
        EXPECT_DOUBLE_EQ(p.number(0, ("Veldra" + std::to_string(i + 1)).c_str()), precos[i]) << i + 1;
        if (i < 4) EXPECT_DOUBLE_EQ(p.number(0, ("VeldraAnt" + std::to_string(i + 1)).c_str()), 100) << i + 1;
    }
    Rows c = q("select Vlr_Filial, Valor_Fabrica, Custo_Saida, Lucro from Calculo where Codigo = 1000001");
    EXPECT_DOUBLE_EQ(c.number(0, "Vlr_Filial"), 52.6);
    EXPECT_DOUBLE_EQ(c.number(0, "Valor_Fabrica"), 42.4);
    EXPECT_DOUBLE_EQ(c.number(0, "Custo_Saida"), 77.2);
    EXPECT_DOUBLE_EQ(c.number(0, "Lucro"), 35.67);
}

// At FARLO an imported product's exit IPI below its entry credit is negative; the log keeps the sign.
TEST_F(GravacaoDb, ANegativeAmountIsLoggedWithItsSign) {
    execSql(loja, {"update Produtos set Origem_Produto = 1, Ipi = 10 where Codigo = 1000001"});
    s.chooseStore("FARLO");
    carrega("1000001", "200,00");
    for (auto [campo, texto] : std::initializer_list<std::pair<Edit*, const char*>>{{&s.eNF, "100,00"},
                                                                                    {&s.ePedido, "100,00"},
                                                                                    {&s.eIPI_Entrada, "12"}}) {
        s.userFocus(*campo);
        campo->setText(texto);
    }
    s.userFocus(s.VlCalculado2);
    // Exit IPI: 5 % of 200,00 = 10,0000, less the entry credit 12,0000. Cost: factory 100 + 12 +
    // 6 % of 112 = 118,72, expenses 34, FGTS 4, exit ICMS 19 % of 50 % of 200 = 19, IPI −2: 173,72.
    ASSERT_EQ(s.vIPI_Saida.text(), "-2,0000");
    ASSERT_EQ(s.eCusto.text(), "173,72");
    s.userKey(Key::F5);
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    Rows c = q("select IPI_Saida, Vlr_IPI_Saida, Vlr_ICME, Vlr_ICMS, Custo_Saida from Calculo where Codigo = 1000001");
    ASSERT_EQ(c.size(), 1);
    EXPECT_DOUBLE_EQ(c.number(0, "IPI_Saida"), 5);
    EXPECT_DOUBLE_EQ(c.number(0, "Vlr_IPI_Saida"), -2);
    EXPECT_DOUBLE_EQ(c.number(0, "Vlr_ICME"), 6.72);
    EXPECT_DOUBLE_EQ(c.number(0, "Vlr_ICMS"), 19);
    EXPECT_DOUBLE_EQ(c.number(0, "Custo_Saida"), 173.72);
}

// The family's CAT follows the screen's: a share of 0 is a full share, a code that is not normal
// changes nothing; the product and its log row hold the integer part of the field.
TEST_F(GravacaoDb, TheCatIsWrittenWholeAndAZeroShareIsAFullOne) {
    auto cats = [&](long long ref) {
        std::vector<long long> v;
        Rows r = q(QString("select Cat from Produtos where Codigo_Referencia = %1 order by Codigo").arg(ref));
        for (int i = 0; i < r.size(); ++i) v.push_back(r.integer(i, "Cat"));
        return v;
    };
    gravacao(s).AtualizaCat(1000002, 50);
    EXPECT_EQ(cats(1000002), (std::vector<long long>{50, 50, 50, 50, 50}));
    gravacao(s).AtualizaCat(1000002, 0);
    EXPECT_EQ(cats(1000002), (std::vector<long long>{100, 100, 100, 100, 100}));
    gravacao(s).AtualizaCat(5000003, 50);
    EXPECT_EQ(cats(5000003), std::vector<long long>{100});
    // A save at FARLO (taxed share 50) gives the whole family its CAT, the 60 000 variant that the
    // save does not write included.
    execSql(loja, {produto(6000002, 1000002, "MANETE 60", 90)});
    s.chooseStore("FARLO");
    carrega("1000002");
    s.userKey(Key::F5);
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    EXPECT_EQ(cats(1000002), (std::vector<long long>{50, 50, 50, 50, 50, 50}));
    s.chooseStore("KORVANE");
    carrega("1000001");
    s.eCAT.setText("99,60");
    gravacao(s).AtualizaProduto(1000001, 1, 1, 1, 1, 10, 10, 10, 10, 10, 10, 5);
    gravacao(s).GravaLogCalculo(1000001, "NORMAL", 10, 10, 10, 10, 10, 10, 5);
    EXPECT_EQ(q("select Cat from Produtos where Codigo = 1000001").integer(0, "Cat"), 99);
    EXPECT_EQ(q("select CAT from Calculo where Codigo = 1000001").integer(0, "CAT"), 99);
}

// With snapping on, each variant's price is the standard price above its derived value and above
// the price before it, so the steps of each derivation show: a list without 124,90, the cash price
// typed 100,00 (snapped 99,90) and the 30/60/90 price typed 112,00 (off the list).
TEST_F(GravacaoDb, SnappedVariantPricesFollowTheStandardPriceList) {
    auto confere = [&](long long codigo, std::vector<double> esperado) {
        EXPECT_EQ(productPrices(s.Qry_Geral, codigo), esperado) << codigo;
    };
    // With a minimum price (here one every price passes), the 70 000 cash price also has the floor
    // of the minimum check: 92,91 × 0,99 = 91,98 → 99,90.
    for (bool minimo : {false, true}) {
        SCOPED_TRACE(minimo ? "with a minimum price" : "without one");
        if (minimo)
            execSql(loja, {"insert into produtos_preco_minimo (produto, valor, valor2) values (1000002, 1, null)"});
        carrega("1000002");
        s.chPrecoPadrao.setChecked(true);
        s.precosPadrao = {9.9, 49.9, 99.9, 104.9, 109.9, 114.9, 119.9, 129.9, 999.9};
        s.userFocus(s.VlCalculado1);
        s.VlCalculado1.setText("100,00");
        s.userFocus(s.VlCalculado2);
        // 99,90 / 0,97 → 104,90; / 0,95 → 109,90; 104,90 / 0,95 = 110,42 → 109,90 is the floor → 114,90;
        // × 1,03 = 118,35 → 119,90; × 1,08 = 124,09 → 119,90 is the floor → 129,90.
        ASSERT_EQ(s.VlCalculado4.text(), "114,90");
        ASSERT_EQ(s.VlBalcao6.text(), "129,90");
        s.VlCalculado4.setText("112,00");
        s.userKey(Key::F5);
        ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
        confere(1000002, {99.9, 104.9, 109.9, 112, 119.9, 129.9}); // the screen's prices as they are
        // 50 000: 99,90 less 7 % less 3 % = 90,12 → 99,90; / 0,97 → 104,90; / 0,975 = 107,59 → 109,90;
        // 104,90 / 0,95 → 114,90; × 1,03 → 119,90; × 1,08 = 124,09 → 119,90 (its floor is 114,90).
        confere(5000002, {99.9, 104.9, 109.9, 114.9, 119.9, 119.9});
        confere(8000002, {99.9, 104.9, 109.9, 114.9, 119.9, 119.9});
        if (!minimo) {
            // 70 000: 92,91 → 99,90; then each × 1,01 lands on its floor and goes one up; × 1,08 =
            // 124,09 → 119,90 is its floor (the fifth price) → 129,90.
            confere(7000002, {99.9, 104.9, 109.9, 114.9, 119.9, 129.9});
        } else {
            // 92,91 with the floor 99,90 → 99,90 is the floor → 104,90; then 105,95 → 109,90;
            // 111,00 → 114,90; 116,05 → 119,90; 123,50 → 129,90; 129,49 with the floor 129,90 → 999,90.
            confere(7000002, {104.9, 109.9, 114.9, 119.9, 129.9, 999.9});
        }
        // 90 000: the screen's prices snapped above each other: 112,00 → 109,90 is the floor → 114,90.
        confere(9000002, {99.9, 104.9, 109.9, 114.9, 119.9, 129.9});
        s.userFocus(s.eCodigo);
    }
}

TEST_F(GravacaoDb, AtXrm1ThePromotionRowsOf90000RemainAndTheSecondCounterPriceTakesTheBandFactor) {
    s.chooseStore("XRM-1");
    carrega("1000002");
    s.userKey(Key::F5);
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    EXPECT_EQ(q("select count(*) n from Tabela where Promocao = '90000'").integer(0, "n"), 1);
    EXPECT_EQ(q("select count(*) n from Tabela where Promocao = 'NULO'").integer(0, "n"), 0);
    // The fourth prices of the 50 000 and 70 000 variants (97,894737 and 95,817993 for a cash price
    // of 100,00) × 1,13 instead of 1,08.
    EXPECT_NEAR(productPrices(s.Qry_Geral, 5000002)[5], 110.621053, 5e-6);
    EXPECT_NEAR(productPrices(s.Qry_Geral, 7000002)[5], 108.274332, 5e-6);
}

TEST_F(GravacaoDb, BatchSavesAreMarkedAndSkipTheBeepAndTheMinimumPrices) {
    execSql(loja, {"insert into produtos_preco_minimo (produto, valor, valor2) values (1000001, 200, null)"});
    carrega("1000001");
    module().LoteEmExecucao = true;
    module().GravacaoLote = true;
    module().ArquivoLote = "/home/ana/lista.xlsx";
    s.GravarCalculo();
    module().LoteEmExecucao = false;
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    EXPECT_DOUBLE_EQ(q("select Veldra1 from Produtos where Codigo = 1000001").number(0, "Veldra1"), 100);
    execSql(loja, {"delete from produtos_preco_minimo"});
    Rows c = q("select calculo_lote, arquivo from Calculo where Codigo = 1000001");
    EXPECT_EQ(c.text(0, "calculo_lote"), "S");
    EXPECT_EQ(c.text(0, "arquivo"), "/home/ana/lista.xlsx");
    EXPECT_EQ(dialogs.beeps, 0);
    // A manual save afterwards is not a batch save.
    s.userFocus(s.eCodigo);
    carrega("1000001");
    s.userClick(s.btGravar);
    c = q("select calculo_lote, arquivo from Calculo where Codigo = 1000001");
    EXPECT_EQ(c.text(0, "calculo_lote"), "");
    EXPECT_EQ(c.text(0, "arquivo"), "");
}

TEST_F(GravacaoDb, AFailurePartWayWritesNothingAndTheRetryIsACleanSave) {
    execSql(loja,
            {"create exception falha 'falha provocada'", "create trigger falha_80 for Produtos before update as begin "
                                                         "if (new.Codigo = 8000002) then exception falha; end"});
    carrega("1000002", "120,00");
    s.userKey(Key::F5);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text.rfind("A gravação foi desfeita: nada foi gravado.\n", 0), 0u)
        << dialogs.shown[0].text;
    EXPECT_NE(dialogs.shown[0].text.find("falha provocada"), std::string::npos);
    EXPECT_TRUE(readErrorLog(home.path()).contains("nada foi gravado"));
    EXPECT_FALSE(s.Panel1.visible());
    // The product and its 50 000 variant, written before the failing statement, are undone too.
    EXPECT_EQ(q("select count(*) n from Calculo").integer(0, "n"), 0);
    EXPECT_EQ(q("select count(*) n from Produtos where Veldra1 <> 100 and Veldra1 <> 90").integer(0, "n"), 0);
    EXPECT_EQ(q("select count(*) n from Tabela").integer(0, "n"), 3); // placeholders still there
    execSql(loja, {"drop trigger falha_80"});
    // A retry after a reload is a clean save: the previous prices are the real ones.
    dialogs.shown.clear();
    s.userFocus(s.eCodigo);
    carrega("1000002", "120,00");
    EXPECT_EQ(s.vlAtual1.text(), "100,00");
    s.userKey(Key::F5);
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    EXPECT_EQ(q("select count(*) n from Calculo").integer(0, "n"), 5);
    Rows p = q("select Veldra1, VeldraAnt1 from Produtos where Codigo = 1000002");
    EXPECT_DOUBLE_EQ(p.number(0, "Veldra1"), 120);
    EXPECT_DOUBLE_EQ(p.number(0, "VeldraAnt1"), 100);
}

TEST_F(GravacaoDb, ARowHeldByAnotherProgramIsWaitedForBrieflyAndNothingIsSaved) {
    gravacao(s).saveLockTimeout = 1;
    // Another program holds the 80 000 variant's row in a transaction it has not ended.
    Connection outro("outro programa");
    connectTest(outro, loja);
    QSqlDatabase db = outro.database();
    ASSERT_TRUE(db.transaction());
    QSqlQuery trava(db);
    ASSERT_TRUE(trava.exec("update Produtos set Nome = 'MANETE 80 (outro)' where Codigo = 8000002"));
    carrega("1000002", "120,00");
    QElapsedTimer relogio;
    relogio.start();
    s.userKey(Key::F5);
    EXPECT_LT(relogio.elapsed(), 30000);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text.rfind("Outro programa está alterando este produto. A gravação foi desfeita: "
                                          "nada foi gravado. Tente gravar de novo em instantes.",
                                          0),
              0u)
        << dialogs.shown[0].text;
    EXPECT_EQ(q("select count(*) n from Calculo").integer(0, "n"), 0);
    EXPECT_DOUBLE_EQ(q("select Veldra1 from Produtos where Codigo = 1000002").number(0, "Veldra1"), 100);
    // Once the other program lets go, the same save goes through.
    trava.finish();
    db.rollback();
    dialogs.shown.clear();
    s.userFocus(s.eCodigo);
    carrega("1000002", "120,00");
    s.userKey(Key::F5);
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    EXPECT_EQ(q("select count(*) n from Calculo").integer(0, "n"), 5);
}

TEST_F(GravacaoDb, TextsDatesAndTimesKeepTheirValuesInTheSavesTransaction) {
    execSql(loja, {"update Produtos set Nome = 'CORRENTE AÇO Ñ', Classe = 'ÓLEO' where Codigo_Referencia = 1000002"});
    carrega("1000002");
    s.eAutomatico.setText("SIM");
    s.userKey(Key::F5);
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    Rows t = q("select nome, classe from Tabela where Codigo = 7000002");
    ASSERT_EQ(t.size(), 1);
    EXPECT_EQ(t.text(0, "nome"), QString::fromUtf8("CORRENTE AÇO Ñ"));
    EXPECT_EQ(t.text(0, "classe"), QString::fromUtf8("ÓLEO"));
    Rows c = q("select Data, Hora, Dt_Entrada, dola_dt_pago from Calculo where Codigo = 1000002");
    EXPECT_EQ(c.value(0, "Data").toDate(), QDate(2026, 12, 22));
    EXPECT_EQ(c.value(0, "Hora").toTime(), QTime(14, 5, 6));
    EXPECT_EQ(c.value(0, "Dt_Entrada").toDate(), s.eDataEntrada.date());
    EXPECT_EQ(c.value(0, "dola_dt_pago").toDate(), QDate(1900, 1, 1));
}

TEST_F(GravacaoDb, PaidFlagsWriteTheFamilyOnlyWhenEnabled) {
    carrega("1000002");
    s.userKey(Key::F5); // the family now has log rows
    carrega("1000002");
    ASSERT_TRUE(s.eSTPago.enabled());
    s.userClick(s.eSTPago);
    EXPECT_EQ(q("select count(*) n from Calculo where Codigo_Referencia = 1000002 and ST_Pago = 'S'").integer(0, "n"),
              q("select count(*) n from Calculo where Codigo_Referencia = 1000002").integer(0, "n"));
    s.eICMSPago.setEnabled(false);
    s.userClick(s.eICMSPago);
    EXPECT_EQ(q("select count(*) n from Calculo where ICMS_Pago = 'S'").integer(0, "n"), 0);
}

TEST(Percentuais, ExpenseAndCommissionTables) {
    ScriptedDialogs d;
    Clock c;
    TFormPrincipal s(d, c, {});
    struct Despesa {
        const char* tabela;
        bool reduzida;
        double taxa;
    };
    for (const Despesa& x : {Despesa{"NORMAL", false, 17}, Despesa{"70000", false, 15}, Despesa{"70000", true, 13},
                             Despesa{"80000", false, 16}, Despesa{"90000", true, 14}, Despesa{"outra", true, 17}}) {
        s.tipo = TipoProduto{};
        s.tipo.ProdutoPneu = x.reduzida;
        EXPECT_DOUBLE_EQ(gravacao(s).PercentualDespesa(x.tabela), x.taxa) << x.tabela;
    }
    s.tipo = TipoProduto{};
    s.tipo.ProdutoBikeUsada = true;
    EXPECT_DOUBLE_EQ(gravacao(s).PercentualDespesa("50000"), 10);
    EXPECT_TRUE(s.eDespesas.readOnly());
    s.tipo.ProdutoBikeOuKit = true; // a used bicycle is a bicycle too: the reduced rate wins
    EXPECT_DOUBLE_EQ(gravacao(s).PercentualDespesa("NORMAL"), 15);
    EXPECT_DOUBLE_EQ(gravacao(s).PercentualDespesa("50000"), 10);
    EXPECT_DOUBLE_EQ(gravacao(s).PercentualDespesa("80000"), 13);
    struct Comissao {
        long long codigo;
        const char* nome;
        const char* classe;
        double taxa;
    };
    for (const Comissao& x : {Comissao{5000123, "PNEU 18", "", 0.5}, Comissao{5000123, "CAMARA 18", "", 0.5},
                              Comissao{7000123, "CAMARA 18", "", 2}, Comissao{1000001, "BICICLETA X", "OUTROS", 5},
                              Comissao{1000001, "BICICLETA X", "KIT", 3}, Comissao{6500000, "GUIDAO", "", 3},
                              Comissao{9999999, "GUIDAO", "", 5}, Comissao{-1, "PNEU", "", 3}})
        EXPECT_DOUBLE_EQ(gravacao(s).PercentualComissao(x.codigo, x.nome, x.classe), x.taxa)
            << x.codigo << " " << x.nome;
}

// Every boundary of the commission bands, for each kind of product: tyres, bicycles sold with
// their class, inner tubes (which win over the name's other words) and ordinary products.
TEST(Percentuais, CommissionBandsAtEveryBoundary) {
    ScriptedDialogs d;
    Clock c;
    TFormPrincipal s(d, c, {});
    struct Faixa {
        long long codigo;
        double pneu, bicicleta, camara, comum;
    };
    const Faixa faixas[] = {
        {-1, 3, 3, 3, 5},        {999999, 3, 3, 3, 5},        {1000000, 3, 3, 3, 5},
        {4999999, 3, 3, 3, 5},   {5000000, 0.5, 0.5, 0.5, 1}, {5999999, 0.5, 0.5, 0.5, 1},
        {6000000, 1, 1, 1, 3},   {6999999, 1, 1, 1, 3},       {7000000, 1, 1, 2, 3},
        {7999999, 1, 1, 2, 3},   {8000000, 3, 3, 2, 5},       {8999999, 3, 3, 2, 5},
        {9000000, 3, 3, 2, 5},   {9999999, 3, 3, 2, 5},       {10000000, 3, 3, 2, 5},
        {123456789, 3, 3, 2, 5},
    };
    for (const Faixa& f : faixas) {
        SCOPED_TRACE(f.codigo);
        EXPECT_DOUBLE_EQ(gravacao(s).PercentualComissao(f.codigo, "PNEU 90/90-18", "PNEUS"), f.pneu);
        EXPECT_DOUBLE_EQ(gravacao(s).PercentualComissao(f.codigo, "BICICLETA ARO 29", "BICICLETA"), f.bicicleta);
        EXPECT_DOUBLE_EQ(gravacao(s).PercentualComissao(f.codigo, "CAMARA DE AR PNEU 18", "CAMARAS"), f.camara);
        EXPECT_DOUBLE_EQ(gravacao(s).PercentualComissao(f.codigo, "GUIDAO", "PECAS"), f.comum);
    }
}

// Factory value 80; exit ICMS 10 with an entry credit of 2, PIS 1,65 and Cofins 7,6 with credits
// 0,50 and 1,00, FGTS 2, IRPJ 1,9, CSLL 1,3, social security 2,2; expense of table 50 000: 13.
TEST(CustoPromocional, TaxesOnTheSharedPriceLessTheCreditsPlusTheExpenseAndAZeroPriceGivesAFiniteCost) {
    ScriptedDialogs d;
    Clock c;
    TFormPrincipal s(d, c, {});
    s.eValorFabrica.setValue(80);
    s.eICMS_Saida.setValue(10);
    s.vICMS_Entrada.setValue(2);
    s.ePIS_Saida.setValue(1.65);
    s.vPIS_Entrada.setValue(0.5);
    s.eCofins_Saida.setValue(7.6);
    s.vCofins_Entrada.setValue(1);
    s.eFGTS.setValue(2);
    s.eIRPJ.setValue(1.9);
    s.eCSLL.setValue(1.3);
    s.ePREVIDENCIA.setValue(2.2);
    struct Caso {
        double cat, nf, pedido, ipi, x, custo;
    };
    for (const Caso& k : {
             // f = 0,5 (order equals invoice): 80 + 13 + IPI 1,5 + ICMS 3 + PIS 0,325 + Cofins 2,8 +
             // FGTS 1 + IRPJ 0,95 + CSLL 0,65 + social security 1,1.
             Caso{50, 100, 100, 3, 100, 104.325},
             // f = 100 × 1,4 / 200 = 0,7: 80 + 26 + IPI 2,1 + ICMS 12 + PIS 1,81 + Cofins 9,64 + FGTS 2,8
             // + IRPJ 2,66 + CSLL 1,82 + social security 3,08.
             Caso{50, 100, 90, 3, 200, 141.91},
             // A full share, f = 1: 80 + 13 + IPI 3 + ICMS 8 + PIS 1,15 + Cofins 6,6 + 2 + 1,9 + 1,3 + 2,2.
             Caso{100, 100, 90, 3, 100, 119.15},
             // A negative exit IPI counts nothing.
             Caso{100, 100, 90, -2, 100, 116.15},
             // A derived price of 0 gives no share to scale by (f = 1) and a finite cost: 80 + IPI 3 +
             // PIS 0 − 0,50 + Cofins 0 − 1,00.
             Caso{50, 100, 90, 3, 0, 81.5},
         }) {
        SCOPED_TRACE(k.custo);
        s.eCAT.setValue(k.cat);
        s.eNF.setValue(k.nf);
        s.ePedido.setValue(k.pedido);
        s.vIPI_Saida.setValue(k.ipi);
        const double custo = gravacao(s).CustoPromocional("50000", k.x);
        EXPECT_TRUE(std::isfinite(custo));
        EXPECT_NEAR(custo, k.custo, 1e-9);
    }
}

TEST_F(GravacaoDb, AtDorvalegASubstitutionProductHandsOverToItsVariantsOutOfStatePrices) {
    execSql(loja, {"update Produtos set cst_icms = '60', cst_pis = '04' where Codigo = 1000002"});
    s.chooseStore("DORVALEG");
    carrega("1000002");
    // The out-of-state prices typed on the normal product go to every row of the family.
    ASSERT_FALSE(s.vlrFora2.readOnly());
    s.userFocus(s.vlrFora2);
    s.vlrFora2.setText("100,00");
    s.userFocus(s.VlCalculado2);
    s.userKey(Key::F5);
    for (const auto& d : dialogs.shown) EXPECT_EQ(d.text.rfind("ORIGEM DO PRODUTO", 0), 0u) << d.text; // hints only
    Rows fora = q("select Oltrena1, Oltrena2, Oltrena3, Oltrena4 from Produtos where Codigo = 1000002");
    const double esperado[] = {95.5, 100, 102.5, 105}; // 100,00 − 4,5 %, itself, + 2,5 %, + 5 %
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(fora.number(0, ("Oltrena" + std::to_string(i + 1)).c_str()), esperado[i]) << i + 1;
    EXPECT_EQ(s.eCodigo.text(), "5000002");
    EXPECT_EQ(s.lblCodigo.caption(), "1000002 ");
    EXPECT_EQ(s.VlCalculado1.text(), "95,50");
    EXPECT_EQ(s.VlCalculado4.text(), "105,00");
    EXPECT_EQ(s.eICMS_Saida.text(), "0,00");
    EXPECT_EQ(s.focused(), &s.VlCalculado1);
    EXPECT_TRUE(s.Panel1.visible());
    EXPECT_EQ(s.Panel1.caption(), "Valores para fora do Estado (UF)");
    EXPECT_EQ(dialogs.beeps, 0);
    // The second save writes the variant and ends normally: the hand-over runs once per entry.
    s.userKey(Key::F5);
    EXPECT_EQ(q("select Veldra1 from Produtos where Codigo = 5000002").number(0, "Veldra1"), 95.5);
    EXPECT_EQ(s.Panel1.caption(), "Final de Gravação");
    EXPECT_EQ(s.focused(), &s.eCodigo);
}

TEST_F(GravacaoDb, AtDorvalegAFamilyWithoutA50000VariantSavesAsAnyOther) {
    execSql(loja, {"update Produtos set cst_icms = '60', cst_pis = '01' where Codigo = 1000001"});
    s.chooseStore("DORVALEG");
    carrega("1000001");
    s.userKey(Key::F5);
    EXPECT_DOUBLE_EQ(q("select Veldra1 from Produtos where Codigo = 1000001").number(0, "Veldra1"), 100);
    EXPECT_EQ(s.eCodigo.text(), "1000001");
    EXPECT_EQ(s.Panel1.caption(), "Final de Gravação");
    EXPECT_FALSE(s.Panel1.visible());
    EXPECT_EQ(s.focused(), &s.eCodigo);
    EXPECT_EQ(dialogs.beeps, 1);
}

TEST_F(GravacaoDb, EveryLoadStartsFromTodaysEntryDateAndSavesIt) {
    // A product with a previous calculation, loaded after another one whose date was typed.
    carrega("1000001");
    s.userKey(Key::F5);
    carrega("1000002");
    s.eDataEntrada.setText("23/10/2026");
    clock.set(QDateTime(QDate(2026, 12, 23), QTime(8, 0)));
    carrega("1000001");
    EXPECT_EQ(s.eDataEntrada.text(), "23/12/2026");
    s.userKey(Key::F5);
    EXPECT_EQ(q("select Dt_Entrada from Calculo where Codigo = 1000001").value(0, "Dt_Entrada").toDate(),
              QDate(2026, 12, 23));
}

// The hand-over takes a product under substitution (CST ICMS 60) whose PIS/Cofins situation is 04 or
// 01; any other situation ends the save as usual.
TEST_F(GravacaoDb, AtDorvalegOnlyPisCofinsSituations04And01HandOver) {
    s.chooseStore("DORVALEG");
    for (auto [cst, passa] : std::initializer_list<std::pair<const char*, bool>>{{"06", false}, {"01", true}}) {
        SCOPED_TRACE(cst);
        execSql(loja, {QString("update Produtos set cst_icms = '60', cst_pis = '%1' where Codigo = 1000002").arg(cst)});
        dialogs.shown.clear();
        carrega("1000002");
        s.userFocus(s.eDataEntrada);
        s.userKey(Key::F5);
        EXPECT_EQ(s.eCodigo.text(), passa ? "5000002" : "1000002");
        EXPECT_EQ(s.Panel1.caption(), passa ? "Valores para fora do Estado (UF)" : "Final de Gravação");
        EXPECT_EQ(s.focused(), passa ? &s.VlCalculado1 : &s.eCodigo);
    }
}

TEST_F(GravacaoDb, ASecondSaveDoesNotStartWhileOneRuns) {
    carrega("1000002");
    const long antes = s.AIBZEB.statements;
    s.userKey(Key::F5);
    const long umaGravacao = s.AIBZEB.statements - antes;
    // The progress display lets the screen repaint; a save asked for meanwhile must not run.
    struct Insiste : FormObserver {
        TFormPrincipal& s;
        int pedidos = 0;
        explicit Insiste(TFormPrincipal& t) : s(t) {}
        void repaint() override {
            ++pedidos;
            s.GravarCalculo();
        }
    } insiste(s);
    carrega("1000002");
    s.setObserver(&insiste);
    const long depois = s.AIBZEB.statements;
    s.userKey(Key::F5);
    s.setObserver(nullptr);
    EXPECT_GT(insiste.pedidos, 0);
    EXPECT_EQ(s.AIBZEB.statements - depois, umaGravacao);
}

TEST_F(GravacaoDb, AServerStoppedMidSaveIsReportedAndTheNextSaveCompletes) {
    const QString script = qEnvironmentVariable("TARVELO_FBSERVER_SCRIPT");
    if (testServer().isEmpty() || script.isEmpty()) GTEST_SKIP() << "needs the test server and its control script";
    carrega("1000002");
    // The server goes down and comes back while the first product row is being written.
    struct Reinicia : FormObserver {
        QString script;
        TFormPrincipal& s;
        bool feito = false;
        Reinicia(QString sc, TFormPrincipal& t) : script(std::move(sc)), s(t) {}
        void repaint() override {
            if (feito || s.Panel1.caption().rfind("Retirando", 0) != 0) return;
            feito = true;
            ASSERT_EQ(std::system(("bash '" + script + "' restart >/dev/null 2>&1").toUtf8().constData()), 0);
        }
    } reinicia(script, s);
    s.setObserver(&reinicia);
    s.userKey(Key::F5);
    s.setObserver(nullptr);
    ASSERT_TRUE(reinicia.feito);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].text.find("nada foi gravado"), std::string::npos) << dialogs.shown[0].text;
    EXPECT_TRUE(readErrorLog(home.path()).contains("DatabaseError"));
    EXPECT_EQ(q("select count(*) n from Calculo").integer(0, "n"), 0); // the family's writes went with the server
    // The screen reconnected: saving again writes the whole family.
    s.userKey(Key::F5);
    EXPECT_EQ(dialogs.shown.size(), 1u) << dialogs.shown.back().text;
    EXPECT_EQ(q("select count(*) n from Calculo").integer(0, "n"), 5);
    EXPECT_EQ(s.Panel1.caption(), "Final de Gravação");
}

TEST_F(GravacaoDb, AfterAServerRestartTheFirstActivationLoadAndSaveWork) {
    const QString script = qEnvironmentVariable("TARVELO_FBSERVER_SCRIPT");
    if (testServer().isEmpty() || script.isEmpty()) GTEST_SKIP() << "needs the test server and its control script";
    carrega("1000002");
    // Every kept attachment (head store, support, store) now points at a server that is gone.
    ASSERT_EQ(std::system(("bash '" + script + "' restart >/dev/null 2>&1").toUtf8().constData()), 0);
    s.activate();
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    s.userFocus(s.eCodigo);
    carrega("1000002", "120,00");
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    EXPECT_EQ(s.lblProduto.caption(), "MANETE FAB");
    s.userKey(Key::F5);
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    EXPECT_EQ(q("select count(*) n from Calculo").integer(0, "n"), 5);
}

TEST_F(GravacaoDb, ALoadCutByAnErrorIsNeverSavedAndF5SaysWhy) {
    // The load stops at its look-up of the previous calculation, after the product's fields.
    struct Falha : FormObserver {
        TFormPrincipal& s;
        int vistas = 0;
        explicit Falha(TFormPrincipal& t) : s(t) {}
        void repaint() override {
            if (s.Panel1.caption() == "Verificando último cálculo do produto" && ++vistas == 2)
                throw DatabaseError("Error reading data from the connection.");
        }
    };
    const std::string recusa = "O produto não foi carregado por inteiro (a carga parou num erro): nada foi gravado. "
                               "Carregue o produto de novo antes de gravar.";
    for (bool tecla : {true, false}) {
        SCOPED_TRACE(tecla ? "F5" : "Gravar");
        Falha falha(s);
        dialogs.shown.clear();
        s.setObserver(&falha);
        carrega("1000002", "120,00");
        s.setObserver(nullptr);
        ASSERT_EQ(falha.vistas, 2);
        ASSERT_EQ(dialogs.shown.size(), 1u); // the load's error
        ASSERT_TRUE(s.CalculoAlterado);
        ASSERT_TRUE(s.btGravar.enabled());
        if (tecla) s.userKey(Key::F5);
        else s.userClick(s.btGravar);
        ASSERT_EQ(dialogs.shown.size(), 2u);
        EXPECT_EQ(dialogs.shown[1].text, recusa);
        // The half-loaded screen is left: entering the code starts over, and F5 has nothing to save.
        EXPECT_EQ(s.focused(), &s.eCodigo);
        EXPECT_FALSE(s.btGravar.enabled());
        s.userKey(Key::F5);
        EXPECT_EQ(dialogs.shown.size(), 2u);
        EXPECT_EQ(q("select count(*) n from Calculo").integer(0, "n"), 0);
    }
    // A load that completes saves as usual.
    dialogs.shown.clear();
    carrega("1000002", "120,00");
    s.userKey(Key::F5);
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    EXPECT_EQ(q("select count(*) n from Calculo").integer(0, "n"), 5);
}

// The log row holds each amount as the screen shows it, to four decimals, rounded: 0,7 over 0,0001
// is 6 999,999… in doubles, which a cut would log as 0,6999.
TEST_F(GravacaoDb, TheLogRowHoldsEachAmountRoundedToFourDecimals) {
    carrega("1000001");
    for (auto [campo, texto] : std::initializer_list<std::pair<Edit*, const char*>>{{&s.eNF, "10,00"},
                                                                                    {&s.ePedido, "10,00"},
                                                                                    {&s.eIPI_Entrada, "7"},
                                                                                    {&s.eFrete, "2,7"},
                                                                                    {&s.eICMS_Entrada, "12"}}) {
        s.userFocus(*campo);
        campo->setText(texto);
    }
    s.userFocus(s.VlCalculado1);
    s.userKey(Key::F5);
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    // The Calculo row, and the history row its trigger copies from it.
    Rows c = q("select * from Calculo where Codigo = 1000001");
    Rows h = q("select * from log_calculo where Codigo = 1000001");
    ASSERT_EQ(c.size(), 1);
    ASSERT_EQ(h.size(), 1);
    struct Caso {
        const char* coluna;
        double valor;
    };
    for (const Caso& k : {Caso{"Vlr_IPI", 0.7},      // 7 % of 10,00
                          Caso{"Vlr_Frete", 0.2889}, // 2,7 % of 10,00 + 0,70
                          Caso{"Vlr_ICME", 1.284},   // 12 % of 10,00 + 0,70
                          Caso{"Vlr_ICMS", 10},      // on the cash price 100,00
                          Caso{"Vlr_Despesa", 17}})
        for (const Rows* r : {&c, &h}) EXPECT_DOUBLE_EQ(r->number(0, k.coluna), k.valor) << k.coluna;
    // A cash price of 0 logs a margin of 0 (no division).
    gravacao(s).GravaLogCalculo(1000001, "NORMAL", 0, 0, 0, 0, 0, 0, 50);
    EXPECT_DOUBLE_EQ(q("select Lucro from Calculo where Codigo = 1000001").number(0, "Lucro"), 0);
}
