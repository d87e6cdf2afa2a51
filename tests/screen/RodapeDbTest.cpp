/*
 * Runs the product footer of the main form against real databases and compares what its labels
 * then show. Helpers insert sales, stock and arrivals by SQL straight into one store's database,
 * dbconfig.ini tells the form where each store's database lies, and a simulated click on a store's
 * radio button or on Button7 makes the form read them. The databases are created once for the
 * suite and keep their rows from test to test, so each test that inserts a family uses reference
 * codes of its own. The form, its home folder and its dialogs are new for every test. Many tests
 * end by checking that the connection is back on the selected store, because showing another
 * store's footer moves it for a while.
 */
#include "data/Stores.h"
#include "UTarvelo/TFormPrincipal.h"
#include "support/TestDb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <map>

using namespace tarvelo;
using namespace tarvelo::test;

namespace {

// Sales ages come from the server's current_date, so order dates are set from the real date.
QString diasAtras(int dias) { return "'" + QDate::currentDate().addDays(-dias).toString(Qt::ISODate) + "'"; }

// One order with a single product line. valor and custo are per unit: 2 units at 100 with cost 60
// show as 200,00 sold and 80,00 profit. A pag of 1 is what the tests expect in the cash column;
// they use 2 for the other sales.
struct Venda {
    long long codigo; // the code sold (the family's reference code is given apart)
    int idade;        // days before today
    const char* tipo;
    int pag;
    int quant;
    double valor;
    double custo;
};

// The counter is shared by every database and lasts for the whole run, so no two orders get the
// same number, whichever test or store they belong to.
int proximoPedido() {
    static int n = 0;
    return ++n;
}

// Each Venda becomes an order of its own, so two entries with the same age are two orders on one
// day. The codes must already be full product codes, not offsets.
void vende(const QString& db, long long referencia, const std::vector<Venda>& vendas) {
    for (const Venda& v : vendas) {
        const int pedido = proximoPedido();
        // The date and the kind of order go in the header, the payment and the figures in the
        // product line, and the order number joins the two. The date's place has no quotes in the
        // SQL because diasAtras returns them with the date.
        execSql(db, {QString("insert into pedidos_mestre (Pedido, Data, Tipo_Pedido) values (%1, %2, '%3')")
                         .arg(pedido)
                         .arg(diasAtras(v.idade), v.tipo),
                     QString("insert into pedidos_produtos (Cod_Pedido, Codigo, Codigo_Referencia, Quantidade, "
                             "Valor_Unitario, Custo, Tipo_Pagamento) values (%1, %2, %3, %4, %5, %6, %7)")
                         .arg(pedido)
                         .arg(v.codigo)
                         .arg(referencia)
                         .arg(v.quant)
                         .arg(v.valor)
                         .arg(v.custo)
                         .arg(v.pag)});
    }
}

// The family's normal product with its stock.
void cadastra(const QString& db, long long codigo, int estoque) {
    // The first place is used twice: a product whose code equals its reference code is the
    // family's normal one, while variants have a code of their own and share the reference.
    execSql(db,
            {QString(
                 "insert into Produtos (Codigo, Codigo_Referencia, Nome, Estoque_Atual) values (%1, %1, 'PECA', %2)")
                 .arg(codigo)
                 .arg(estoque)});
}

// The last receipt of a code, with its matching line in entradas.
void chegou(const QString& db, long long referencia, int idade, int quant, int estoqueAnterior,
            const QString& fornecedor, const QString& obs = "LANCAMENTO NF") {
    // entradaresumo takes the reference code as its ID, so this is meant to be called once per
    // family and database, while entradas can hold many lines of one code. Estoque_Anterior goes
    // only into entradaresumo. A null fornecedor is written as SQL null, not as empty text, which
    // lets a test ask for an arrival without a supplier's name.
    execSql(db, {QString("insert into entradaresumo (ID, Data, Quantidade, Estoque_Anterior) values (%1, %2, %3, %4)")
                     .arg(referencia)
                     .arg(diasAtras(idade))
                     .arg(quant)
                     .arg(estoqueAnterior),
                 QString("insert into entradas (Codpro, Data, Quant, Obs, Fornecedor, Cod_Fornecedor) "
                         "values (%1, %2, %3, '%4', %5, 1)")
                     .arg(referencia)
                     .arg(diasAtras(idade))
                     .arg(quant)
                     .arg(obs, fornecedor.isNull() ? QString("null") : "'" + fornecedor + "'")});
}

using Grade = std::array<std::array<std::string, 7>, 4>;
// Rows of gradeQuantidades. The three periods overlap: a sale of 10 days ago counts in T30, T90
// and T366, one of 45 days ago in the last two. Transfers appear only in TRANSF.
constexpr int T30 = 0, T90 = 1, T366 = 2, TRANSF = 3;
// Columns of gradeQuantidades. NORMAL to C80 split the units by price table. AVISTA repeats those
// paid in cash, so TOTAL is the sum of the first five columns and not of six.
constexpr int NORMAL = 0, C50 = 1, C60 = 2, C70 = 3, C80 = 4, AVISTA = 5, TOTAL = 6;

// Cells that are not listed are expected to be "0". A comparison with the whole grid therefore
// also fails when a figure turns up in a cell where it does not belong. With an empty list all 28
// cells are zero.
Grade gradeCom(std::initializer_list<std::tuple<int, int, const char*>> cells) {
    Grade g;
    for (auto& row : g) row.fill("0");
    for (auto& [r, c, v] : cells) g[r][c] = v;
    return g;
}

// Real databases: five stores of the purchase panel, one database shared by the other eight
// stores, and the support database.
class RodapeDb : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, since the databases are shared by all of
    // them.
    static void SetUpTestSuite() {
        dbs = new DbFolder;
        for (const char* loja : {"VELDRA", "PELUVA", "ZAMBRELO", "DORVALEG", "FARLO", "OUTRAS"}) {
            const QString db = dbs->create(QString(loja).toLower() + ".fdb");
            // Product 1 carries the name of its database. connectedStore reads it back to tell
            // which database the connection is really on, so no test may change or reuse code 1.
            execSql(db,
                    {QString("insert into Produtos (Codigo, Codigo_Referencia, Nome) values (1, 1, '%1')").arg(loja)});
            base[loja] = db;
        }
        suporte = dbs->create("suporte.fdb");
    }
    static void TearDownTestSuite() {
        delete dbs;
        dbs = nullptr;
    }

    // Where each store's database lies: the panel's five by name, the others shared.
    static QString baseDaLoja(const StoreInfo& st) {
        for (const char* loja : {"VELDRA", "ZAMBRELO", "FARLO"})
            if (QString(st.iniKey) == loja) return base[loja];
        if (QString(st.iniKey) == "PELUVA") return base["PELUVA"];
        // The two keys differ for this store: DORVALE in the ini file, DORVALEG in the map of
        // databases.
        if (QString(st.iniKey) == "DORVALE") return base["DORVALEG"];
        return base["OUTRAS"];
    }

    RodapeDb() : s(dialogs, clock, {home.path(), {}}) {}

    // The form starts on VELDRA, so a test that chooses no other store expects to be back on
    // VELDRA at its end. A failed start stops the test before its body runs.
    void SetUp() override {
        writeConfig();
        ASSERT_TRUE(s.start("Tarvelo", 7, base["VELDRA"].toStdString(), testUser().toStdString(),
                            testPassword().toStdString()));
        s.LeConfiguracaoBases();
    }

    // Stores named in `ausentes` point at a database file that does not exist.
    void writeConfig(std::initializer_list<const char*> ausentes = {}) {
        // Writes the whole file again and makes the form reread it, so a test can call this
        // halfway to make a store vanish. Rows are still inserted through the paths in base, which
        // this does not touch.
        QString ini = "[DB]\n";
        for (const StoreInfo& st : stores()) {
            QString loc = baseDaLoja(st);
            // Stores are matched by their display name, accents included, as in "PELÚVA" or
            // "XRN-1". The missing file is named after the ini key instead, so FARLO gives
            // ausente-FARLO.fdb, the text that tests look for in the message and the log.
            for (const char* a : ausentes)
                if (QString(st.name) == QString::fromUtf8(a))
                    loc = dbs->location(QString("ausente-%1.fdb").arg(st.iniKey));
            ini += QString("%1=%2\n").arg(st.iniKey, loc);
        }
        ini += "SUPORTE=" + suporte + "\n";
        QFile f(QDir(home.path()).filePath("dbconfig.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(ini.toUtf8());
        f.close();
        s.LeConfiguracaoBases();
    }

    // The product on the screen, as a load leaves it.
    void produto(long long referencia) {
        // Only puts the code in place and enables Button7; the footer is read by the click that
        // follows. The label ends in a space and the edit does not.
        s.lblCodigo.setCaption(std::to_string(referencia) + " ");
        s.eCodigo.setText(std::to_string(referencia));
        s.Button7.setEnabled(true);
    }
    // The name has to be that of an existing radio button: the result of find is dereferenced and
    // cast without a check.
    RadioButton& radio(const std::string& nome) { return static_cast<RadioButton&>(*s.find(nome)); }
    // The default is the button of VELDRA, the store SetUp connects to.
    void mostra(long long referencia, const std::string& radioName = "cVeldra") {
        produto(referencia);
        s.userClick(radio(radioName));
    }

    // Takes the captions as text, so a blank cell differs from a "0" and the thousands dot is
    // compared too.
    Grade grade() const {
        Grade g;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 7; ++c) g[r][c] = s.gradeQuantidades[r][c]->caption();
        return g;
    }
    // A control that does not exist gives a text with its name, so the failed comparison says
    // which one is missing and the test can go on.
    std::string cell(const std::string& name) const {
        Control* c = s.find(name);
        return c ? c->caption() : "<no " + name + ">";
    }
    // The database the connection is on, told by the one product each database holds.
    QString connectedStore() { return s.Qry_Geral.open("select Nome from Produtos where Codigo = 1").text(0, "NOME"); }
    QString errorLog() { return readErrorLog(home.path()); }
    // Joins the texts of all dialogs for the failure message of checks that expect none.
    std::string shownTexts() const {
        std::string t;
        for (const auto& d : dialogs.shown) t += d.text + "\n";
        return t;
    }

    // Static because the suite's set-up fills these before any fixture exists.
    static inline DbFolder* dbs = nullptr;
    static inline std::map<QString, QString> base;
    static inline QString suporte;
    // The members from here to s must stay in this order. The form is built last from the home
    // path, the dialogs and the clock, and is destroyed first, while they still exist.
    QTemporaryDir home;
    ScriptedDialogs dialogs;
    // Only the hour is fixed. The day has to be the real one, because the inserted dates are
    // counted back from it and the server compares them with its own current date.
    FixedClock clock{QDateTime(QDate::currentDate(), QTime(9, 0))};
    TFormPrincipal s;
};

// The same day as diasAtras gives, but written as the screen shows it and without quotes.
std::string emDias(int dias) { return QDate::currentDate().addDays(-dias).toString("dd/MM/yyyy").toStdString(); }

} // namespace

TEST_F(RodapeDb, AProductWithoutSalesOrArrivalsShowsZerosAndTheMessage) {
    // A date set beforehand, so that the check further down can tell an entry date left alone from
    // one that was changed.
    s.eDataEntrada.setDate(QDate(2026, 1, 2));
    mostra(1000001);
    EXPECT_EQ(grade(), gradeCom({}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.vendas[i]->caption(), "0");
        // Without sales the value and the profit are a bare "0". A profit that was worked out and
        // came to zero shows as "0,00", as in the test of the money block.
        EXPECT_EQ(s.lucros[i]->caption(), "0");
        EXPECT_EQ(s.margens[i]->caption(), "0,0");
    }
    // The message takes the place of the supplier in this label, while the date and stock labels
    // stay empty.
    EXPECT_EQ(s.LblUltimaChegada->caption(), "Não houve lançamentos desse código");
    EXPECT_EQ(s.Label12->caption(), "");
    EXPECT_EQ(s.Label13->caption(), "");
    EXPECT_EQ(s.Label44->caption(), "");
    EXPECT_EQ(s.eDataEntrada.text(), "02/01/2026"); // no arrival leaves the entry date alone
    // A footer that was read: its zeros are sales of zero, and the arrivals name their store.
    EXPECT_TRUE(s.rodapeLido);
    EXPECT_EQ(s.lblRodape.caption(), "");
    EXPECT_EQ(s.grpChegadas.caption(), "Chegadas em VELDRA");
    EXPECT_FALSE(s.Panel1.visible());
    EXPECT_TRUE(dialogs.shown.empty()) << shownTexts();
    EXPECT_EQ(connectedStore(), "VELDRA");
}

// One family per case, each with its own sales; the grid must hold exactly the cells listed.
TEST_F(RodapeDb, EachSaleGoesToTheCellsOfItsAgeTableAndKind) {
    // esperado describes the whole grid, so each case also states where its sales must not appear.
    struct Caso {
        const char* nome;
        std::vector<Venda> vendas; // codes are offsets from the family's reference code
        Grade esperado;
    };
    // A sale reads as offset, days, kind, payment, units, price and cost: {4000000, 10, "VENDA",
    // 2, 5, 10, 5} is five units of the 50 000 variant sold ten days ago. The offsets 4000000 to
    // 7000000 lead to the columns C50 to C80. At 8000000 there is no column, and the units are not
    // in the total either.
    const std::vector<Caso> casos = {
        {"normal, 10 days",
         {{0, 10, "VENDA", 2, 3, 10, 5}},
         gradeCom({{T30, NORMAL, "3"},
                   {T30, TOTAL, "3"},
                   {T90, NORMAL, "3"},
                   {T90, TOTAL, "3"},
                   {T366, NORMAL, "3"},
                   {T366, TOTAL, "3"}})},
        {"normal, 45 days: not in the 30-day row",
         {{0, 45, "VENDA", 2, 2, 10, 5}},
         gradeCom({{T90, NORMAL, "2"}, {T90, TOTAL, "2"}, {T366, NORMAL, "2"}, {T366, TOTAL, "2"}})},
        {"normal, 200 days", {{0, 200, "VENDA", 2, 4, 10, 5}}, gradeCom({{T366, NORMAL, "4"}, {T366, TOTAL, "4"}})},
        {"older than 366 days: nowhere", {{0, 400, "VENDA", 2, 4, 10, 5}}, gradeCom({})},
        {"transfer: only in its row",
         {{0, 10, "TRANSFERENCIA", 2, 6, 10, 5}},
         gradeCom({{TRANSF, NORMAL, "6"}, {TRANSF, TOTAL, "6"}})},
        {"cash transfer is no cash sale",
         {{0, 10, "TRANSFERENCIA", 1, 6, 10, 5}},
         gradeCom({{TRANSF, NORMAL, "6"}, {TRANSF, TOTAL, "6"}})},
        {"cash sale: normal and cash, the total leaves cash out",
         {{0, 10, "VENDA", 1, 2, 10, 5}},
         gradeCom({{T30, NORMAL, "2"},
                   {T30, AVISTA, "2"},
                   {T30, TOTAL, "2"},
                   {T90, NORMAL, "2"},
                   {T90, AVISTA, "2"},
                   {T90, TOTAL, "2"},
                   {T366, NORMAL, "2"},
                   {T366, AVISTA, "2"},
                   {T366, TOTAL, "2"}})},
        {"50 000 variant",
         {{4000000, 10, "VENDA", 2, 5, 10, 5}},
         gradeCom({{T30, C50, "5"},
                   {T30, TOTAL, "5"},
                   {T90, C50, "5"},
                   {T90, TOTAL, "5"},
                   {T366, C50, "5"},
                   {T366, TOTAL, "5"}})},
        {"60 000 and 70 000 variants with the normal code, 60 days",
         {{0, 60, "VENDA", 2, 1, 10, 5}, {5000000, 60, "VENDA", 2, 2, 10, 5}, {6000000, 60, "VENDA", 2, 3, 10, 5}},
         gradeCom({{T90, NORMAL, "1"},
                   {T90, C60, "2"},
                   {T90, C70, "3"},
                   {T90, TOTAL, "6"},
                   {T366, NORMAL, "1"},
                   {T366, C60, "2"},
                   {T366, C70, "3"},
                   {T366, TOTAL, "6"}})},
        {"80 000 variant sold cash",
         {{7000000, 20, "VENDA", 1, 7, 10, 5}},
         gradeCom({{T30, C80, "7"},
                   {T30, AVISTA, "7"},
                   {T30, TOTAL, "7"},
                   {T90, C80, "7"},
                   {T90, AVISTA, "7"},
                   {T90, TOTAL, "7"},
                   {T366, C80, "7"},
                   {T366, AVISTA, "7"},
                   {T366, TOTAL, "7"}})},
        {"90 000 variant has no column", {{8000000, 10, "VENDA", 2, 7, 10, 5}}, gradeCom({})},
        {"transfers of two tables add up in their total",
         {{0, 10, "TRANSFERENCIA", 2, 2, 10, 5}, {4000000, 100, "TRANSFERENCIA", 2, 3, 10, 5}},
         gradeCom({{TRANSF, NORMAL, "2"}, {TRANSF, C50, "3"}, {TRANSF, TOTAL, "5"}})},
        {"same day, two orders add up; thousands get a dot",
         {{0, 5, "VENDA", 2, 1200, 10, 5}, {0, 5, "VENDA", 2, 34, 10, 5}},
         gradeCom({{T30, NORMAL, "1.234"},
                   {T30, TOTAL, "1.234"},
                   {T90, NORMAL, "1.234"},
                   {T90, TOTAL, "1.234"},
                   {T366, NORMAL, "1.234"},
                   {T366, TOTAL, "1.234"}})},
    };
    // Raised before each use, so the families run from 1100001 upwards and no case sees the sales
    // of another.
    long long referencia = 1100000;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        ++referencia;
        std::vector<Venda> vendas = caso.vendas;
        // Turns the offsets into real codes, on a copy because the cases are const: offset 4000000
        // in the family 1100008 becomes 5100008.
        for (Venda& v : vendas) v.codigo += referencia;
        vende(base["VELDRA"], referencia, vendas);
        mostra(referencia);
        // The same form serves every case, so a figure left over from the case before would fail
        // here as well.
        EXPECT_EQ(grade(), caso.esperado);
    }
    EXPECT_TRUE(dialogs.shown.empty()) << shownTexts();
}

TEST_F(RodapeDb, SalesValueProfitAndMarginByPeriod) {
    const long long r = 1200001;
    vende(base["VELDRA"], r,
          {{r, 10, "VENDA", 2, 2, 100, 60},                  // 200,00 / 80,00
           {r, 45, "VENDA", 1, 1, 50, 40},                   // 50,00 / 10,00
           {r + 4000000, 200, "VENDA", 2, 1000, 12.5, 10}}); // 12.500,00 / 2.500,00
    mostra(r);
    EXPECT_EQ(s.vendas[0]->caption(), "200,00");
    EXPECT_EQ(s.lucros[0]->caption(), "80,00");
    EXPECT_EQ(s.margens[0]->caption(), "40,0");
    // The period takes in the one before it: 200 + 50 = 250 sold and 80 + 10 = 90 profit, which is
    // 36 % of the sales value.
    EXPECT_EQ(s.vendas[1]->caption(), "250,00");
    EXPECT_EQ(s.lucros[1]->caption(), "90,00");
    EXPECT_EQ(s.margens[1]->caption(), "36,0");
    // The variant's 1000 units at 12,50 join the normal code's 250,00, so the money block covers
    // the whole family.
    EXPECT_EQ(s.vendas[2]->caption(), "12.750,00");
    EXPECT_EQ(s.lucros[2]->caption(), "2.590,00");
    EXPECT_EQ(s.margens[2]->caption(), "20,3"); // 2 590 / 12 750 = 20,31 %

    // Sold at cost: there is a sales value but no profit, so no margin; a loss gives a negative one.
    const long long semLucro = 1200002;
    // The last 30 days hold 3 units sold for 60 at a cost of 60. The 90 days add one sold at 10
    // that cost 15, which makes 70 sold and a loss of 5.
    vende(base["VELDRA"], semLucro, {{semLucro, 10, "VENDA", 2, 3, 20, 20}, {semLucro, 50, "VENDA", 2, 1, 10, 15}});
    mostra(semLucro);
    EXPECT_EQ(s.vendas[0]->caption(), "60,00");
    EXPECT_EQ(s.lucros[0]->caption(), "0,00");
    EXPECT_EQ(s.margens[0]->caption(), "0,0");
    EXPECT_EQ(s.lucros[1]->caption(), "-5,00");
    EXPECT_EQ(s.margens[1]->caption(), "-7,1"); // -5 / 70
}

TEST_F(RodapeDb, ClickingTheGroupRecomputesTheMarginsFromTheLabels) {
    s.userClick(s.Grupo);
    EXPECT_EQ(s.margens[0]->caption(), ""); // no footer read: no margins either
    // The flag and the captions are set by hand, so the click has only the labels to work from:
    // 125 of 1.000 is 12,5 %.
    s.rodapeLido = true;
    s.vendas[0]->setCaption("1.000,00");
    s.lucros[0]->setCaption("125,00");
    // A profit beside a sales value of zero must give "0,0" and not a division by zero.
    s.vendas[1]->setCaption("0");
    s.lucros[1]->setCaption("10,00");
    // Empty captions count as zero once a footer is marked as read; before that the margin stayed
    // blank.
    s.vendas[2]->setCaption("");
    s.lucros[2]->setCaption("");
    s.userClick(s.Grupo);
    EXPECT_EQ(s.margens[0]->caption(), "12,5"); // thousands separator read as such
    EXPECT_EQ(s.margens[1]->caption(), "0,0");
    EXPECT_EQ(s.margens[2]->caption(), "0,0");
}

TEST_F(RodapeDb, TheLastArrivalAndTheTwoBeforeIt) {
    const long long r = 1300001;
    const QString v = base["VELDRA"];
    // In id order: A and B count as earlier arrivals; C (no quantity) and D (no supplier code)
    // do not, although newer; E is the last arrival.
    execSql(v, {QString("insert into entradas (Codpro, Data, Quant, Obs, Fornecedor, Cod_Fornecedor) values "
                        "(%1, %2, 5, 'LANCAMENTO NF', 'A', 1)")
                    .arg(r)
                    .arg(diasAtras(90)),
                QString("insert into entradas (Codpro, Data, Quant, Obs) values (%1, %2, 7, 'MONTAGEM - ENTRADA')")
                    .arg(r)
                    .arg(diasAtras(60)),
                QString("insert into entradas (Codpro, Data, Quant, Obs, Cod_Fornecedor) values "
                        "(%1, %2, 0, 'LANCAMENTO NF', 1)")
                    .arg(r)
                    .arg(diasAtras(40)),
                QString("insert into entradas (Codpro, Data, Quant, Obs) values (%1, %2, 9, 'LANCAMENTO NF')")
                    .arg(r)
                    .arg(diasAtras(30))});
    // Inserted after the other four, so it has the highest id. The stock of 3 before the arrival
    // is found only in the entradaresumo row that this call adds.
    chegou(v, r, 12, 10, 3, "MOTOPECAS SUL LTDA");
    s.eDataEntrada.setDate(QDate(2026, 1, 2));
    mostra(r);
    EXPECT_EQ(s.Label12->caption(), emDias(12));
    // An arrival moves the entry date to its own day, unlike a product without arrivals, where the
    // date is left as it was.
    EXPECT_EQ(s.eDataEntrada.date(), QDate::currentDate().addDays(-12));
    EXPECT_EQ(s.Label13->caption(), "3");
    EXPECT_EQ(s.Label17->caption(), "10");
    EXPECT_EQ(s.LblUltimaChegada->caption(), "MOTOPECAS SUL LTDA");
    // This is B. It has no supplier code, like the skipped D, but its note is 'MONTAGEM - ENTRADA'
    // and not 'LANCAMENTO NF', and it counts.
    EXPECT_EQ(s.Label44->caption(), emDias(60));
    EXPECT_EQ(s.Label48->caption(), "7");
    // This is A, the older of the two, reached by passing over C and D.
    EXPECT_EQ(s.Label56->caption(), emDias(90));
    EXPECT_EQ(s.Label58->caption(), "5");

    // Without a supplier the receipt's note is shown; with no earlier arrival those labels stay empty.
    const long long semFornecedor = 1300002;
    // QString() is null and becomes SQL null in the supplier's column, though the row still has a
    // supplier code.
    chegou(v, semFornecedor, 3, 4, 0, QString(), "LANCAMENTO AJUSTE");
    mostra(semFornecedor);
    EXPECT_EQ(s.LblUltimaChegada->caption(), "LANCAMENTO AJUSTE");
    EXPECT_EQ(s.Label12->caption(), emDias(3));
    EXPECT_EQ(s.Label13->caption(), "0");
    // The form showed the previous family's earlier arrivals a moment ago, so empty labels also
    // prove that they were cleared.
    EXPECT_EQ(s.Label44->caption(), "");
    EXPECT_EQ(s.Label56->caption(), "");
}

TEST_F(RodapeDb, StoreRadioButtonsShowThatStoreAndReturnToTheSelectedOne) {
    const long long r = 1400001;
    // The two stores get different units and stock, so each caption tells which database it was
    // read from.
    vende(base["PELUVA"], r, {{r, 10, "VENDA", 2, 8, 10, 5}});
    vende(base["VELDRA"], r, {{r, 10, "VENDA", 2, 1, 10, 5}});
    cadastra(base["PELUVA"], r, 1234);
    cadastra(base["VELDRA"], r, 7);
    // Marks the button of the selected store without a click, as a starting point for the clicks
    // below.
    s.MarcaRodapeDaLoja();
    EXPECT_TRUE(radio("cVeldra").checked());

    mostra(r, "cPeluva");
    EXPECT_EQ(s.gradeQuantidades[T30][NORMAL]->caption(), "8");
    EXPECT_EQ(s.Label15.caption(), "1.234");
    // Exactly one button may be checked, so the mark on cVeldra has to go when cPeluva is clicked.
    for (const auto& rb : s.footerStores) EXPECT_EQ(rb->checked(), rb->name() == "cPeluva") << rb->name();
    // The footer shown is PELUVA's, but both the connection and the database name kept by AIBZEB
    // must be those of the selected store again.
    EXPECT_EQ(connectedStore(), "VELDRA");
    EXPECT_EQ(s.AIBZEB.databaseName(), s.BaseAtual);

    // Back on the selected store's own footer; the figures are not added to the other store's.
    s.userClick(radio("cVeldra"));
    // The sum of both stores would be 9.
    EXPECT_EQ(s.gradeQuantidades[T30][NORMAL]->caption(), "1");
    EXPECT_EQ(s.Label15.caption(), "7");
    EXPECT_FALSE(radio("cPeluva").checked());

    // The selected store's radio button follows eLojas.
    s.eLojas.setText("ZAMBRELO");
    // Here the text of eLojas was set directly, without chooseStore, and the mark must still move
    // to ZAMBRELO.
    s.MarcaRodapeDaLoja();
    for (const auto& rb : s.footerStores) EXPECT_EQ(rb->checked(), rb->name() == "cZambrelo") << rb->name();
    EXPECT_TRUE(dialogs.shown.empty()) << shownTexts();
}

TEST_F(RodapeDb, AStoreThatCannotBeReachedIsReportedAndTheConnectionComesBack) {
    // Done after the form has started, so the connection to VELDRA is good and only the visit to
    // FARLO fails.
    writeConfig({"FARLO"});
    mostra(1400002, "cFarlo");
    // One failure gives one dialog. The assertion is a fatal one because the next line reads the
    // first entry.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].text.find("ausente-FARLO.fdb"), std::string::npos) << dialogs.shown[0].text;
    EXPECT_TRUE(errorLog().contains("ausente-FARLO.fdb"));
    EXPECT_FALSE(s.Panel1.visible());
    EXPECT_EQ(connectedStore(), "VELDRA");
    // Nothing read: the figures are blank, not zeros.
    EXPECT_FALSE(s.rodapeLido);
    EXPECT_EQ(s.gradeQuantidades[T30][NORMAL]->caption(), "");
    EXPECT_EQ(s.margens[0]->caption(), "");
    // Without a footer the caption names no store, so old arrivals cannot be taken for those of
    // FARLO.
    EXPECT_EQ(s.grpChegadas.caption(), "Chegadas");
}

TEST_F(RodapeDb, EmptyingTheFooterNeverWritesThroughAnArmedPromotionPanel) {
    int escritas = 0;
    // The counter stands in for the real click handler and is in place before the box is checked,
    // so the expected 0 covers the setChecked below as well as the emptying of the footer.
    s.cb50000.OnClick = [&] { ++escritas; };
    // The box starts checked, so that unchecking it by a simulated click during the emptying would
    // be counted.
    s.cb50000.setChecked(true);
    s.painelArmado = true;
    mostra(1400003);
    EXPECT_EQ(escritas, 0);
    EXPECT_TRUE(s.painelArmado); // still armed for the clerk's own clicks
}

TEST_F(RodapeDb, EnterOnTheGeneralFooterButtonPressesIt) {
    s.eCodigo.setText("1500001");
    s.Button7.setEnabled(true);
    // The key goes to the focused control, so the button needs the focus first.
    s.focus(s.Button7);
    s.userKey(Key::Enter);
    // The visible purchase panel is the sign that Enter pressed the button. The focus must then
    // still be there and not have moved on to the next control.
    EXPECT_TRUE(s.panCompras.visible());
    EXPECT_EQ(s.focused(), &s.Button7);
}

TEST_F(RodapeDb, GeneralFooterFillsThePurchasePanelRowsOfTheFiveStores) {
    const long long r = 1500001;
    // Maps the prefix of a row's controls to its database and a number q from which all the row's
    // figures come, so a row filled from another store fails. For ZAMBRELO q is 3: 3 units sold,
    // an arrival 3 days ago of 30 units with 3 in stock before it, and a stock of 3000 shown as
    // 3.000.
    const std::map<std::string, std::pair<QString, int>> lojas = {{"compVELDRA", {"VELDRA", 1}},
                                                                  {"compPELUVA", {"PELUVA", 2}},
                                                                  {"compZAMBRELO", {"ZAMBRELO", 3}},
                                                                  {"compDORVALEG", {"DORVALEG", 4}},
                                                                  {"compFARLO", {"FARLO", 5}}};
    for (const auto& [prefixo, loja] : lojas) {
        const auto& [nome, q] = loja;
        // Forty days lie outside the 30-day row and inside the other two. A price of 10 and a cost
        // of 6 give the margin of 40,0.
        vende(base[nome], r, {{r, 40, "VENDA", 2, q, 10, 6}});
        chegou(base[nome], r, q, 10 * q, q, "FORNECEDOR " + nome);
        cadastra(base[nome], r, 1000 * q);
    }
    // These units belong to stores without a row in the panel. They serve the check of the footer
    // left on screen at the end.
    vende(base["OUTRAS"], r, {{r, 5, "VENDA", 2, 50, 10, 9}});

    // Without a code nothing is read.
    s.eCodigo.setText("");
    // Enabled by hand, so that it is the click itself that has to refuse an empty code, not a
    // disabled button.
    s.Button7.setEnabled(true);
    s.userClick(s.Button7);
    EXPECT_FALSE(s.panCompras.visible());

    s.chooseStore("PELÚVA"); // the connection belongs to PELÚVA from now on
    produto(r);
    s.userClick(s.Button7);
    EXPECT_TRUE(dialogs.shown.empty()) << shownTexts();
    EXPECT_TRUE(s.panCompras.visible());
    EXPECT_EQ(s.panCompras.left(), 1);
    EXPECT_EQ(s.panCompras.top(), 2);
    for (const auto& [prefixo, loja] : lojas) {
        SCOPED_TRACE(prefixo);
        const auto& [nome, q] = loja;
        // The controls are looked up by name on the form, so their parent is checked to be sure
        // that they lie on the panel.
        EXPECT_EQ(s.find(prefixo + "_Chegada")->parent(), &s.panCompras);
        EXPECT_EQ(cell(prefixo + "_Chegada"), emDias(q));
        EXPECT_EQ(cell(prefixo + "_EstoqueAnterior"), std::to_string(q));
        EXPECT_EQ(cell(prefixo + "_Quantidade"), std::to_string(10 * q));
        EXPECT_EQ(cell(prefixo + "_Fornecedor"), "FORNECEDOR " + nome.toStdString());
        EXPECT_EQ(cell(prefixo + "_Estoque"), std::to_string(q) + ".000");
        EXPECT_EQ(cell(prefixo + "_30_Normal"), "0");
        EXPECT_EQ(cell(prefixo + "_90_Normal"), std::to_string(q));
        EXPECT_EQ(cell(prefixo + "_366_Total"), std::to_string(q));
        EXPECT_EQ(cell(prefixo + "_366_AVista"), "0");
        // No sale falls within 30 days, so the margin is "0,0". It is not blank, because the store
        // was read.
        EXPECT_EQ(cell(prefixo + "_Margem30"), "0,0");
        EXPECT_EQ(cell(prefixo + "_Margem90"), "40,0");
    }
    // The footer left on screen is the last store visited, XRM-1, with its own figures only.
    EXPECT_TRUE(radio("cXRM1").checked());
    EXPECT_EQ(s.gradeQuantidades[T30][NORMAL]->caption(), "50");
    // 50 units at 10 with a cost of 9. Units carried over from the five stores visited before
    // would change both figures.
    EXPECT_EQ(s.margens[0]->caption(), "10,0");
    // PELUVA and not VELDRA, where the form started: the round over the stores returns to the one
    // chosen by then.
    EXPECT_EQ(connectedStore(), "PELUVA");
    EXPECT_EQ(s.AIBZEB.databaseName(), s.BaseAtual);

    // Another family: rows show its figures, none of the previous one.
    const long long outra = 1500002;
    // A cash sale in one store only. The other four rows must lose the previous family's figures
    // and show zeros.
    vende(base["ZAMBRELO"], outra, {{outra, 3, "VENDA", 1, 9, 10, 6}});
    produto(outra);
    s.userClick(s.Button7);
    EXPECT_EQ(cell("compZAMBRELO_30_Normal"), "9");
    EXPECT_EQ(cell("compZAMBRELO_30_AVista"), "9");
    EXPECT_EQ(cell("compVELDRA_90_Normal"), "0");
    EXPECT_EQ(cell("compVELDRA_Fornecedor"), "Não houve lançamentos desse código");
    EXPECT_EQ(cell("compVELDRA_Chegada"), "");
    // The row's store name is fixed and survives the clearing.
    EXPECT_EQ(cell("compVELDRA_Loja"), "VELDRA");
}

TEST_F(RodapeDb, GeneralFooterGoesOnPastAStoreThatCannotBeReachedAndSaysWhich) {
    const long long r = 1500003;
    vende(base["FARLO"], r, {{r, 5, "VENDA", 2, 4, 10, 6}});
    // The sale was already written to FARLO, and only the form's view of ZAMBRELO is broken.
    writeConfig({"ZAMBRELO"});
    produto(r);
    s.userClick(s.Button7);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].text.find("ZAMBRELO"), std::string::npos) << dialogs.shown[0].text;
    EXPECT_TRUE(errorLog().contains("ausente-ZAMBRELO.fdb"));
    EXPECT_EQ(cell("compFARLO_30_Normal"), "4"); // visited after the store that failed
    // Blank and not "0": nothing was read for this store, while a store without sales shows zeros.
    EXPECT_EQ(cell("compZAMBRELO_30_Normal"), "");
    EXPECT_EQ(connectedStore(), "VELDRA");
}

TEST_F(RodapeDb, GrandTotalAddsEveryStoreDatabaseAndReturnsToTheSelectedStore) {
    const long long r = 1600001;
    // Five stores with their own database, eight sharing one: that one counts once per store.
    const std::map<QString, int> quant = {{"VELDRA", 1},   {"PELUVA", 2}, {"ZAMBRELO", 3},
                                          {"DORVALEG", 4}, {"FARLO", 5},  {"OUTRAS", 10}};
    // Thirteen stores are visited, so the shared database is read eight times: 1 + 2 + 3 + 4 + 5 +
    // 8 × 10 = 95 units sold. Each visit also finds one transferred unit of the 50 000 variant,
    // which makes 13.
    for (const auto& [nome, q] : quant) {
        vende(base[nome], r, {{r, 10, "VENDA", 2, q, 10, 8}, {r + 4000000, 100, "TRANSFERENCIA", 2, 1, 10, 8}});
        cadastra(base[nome], r, 100 * q);
    }
    // A variant's stock is not the family's.
    execSql(base["FARLO"], {QString("insert into Produtos (Codigo, Codigo_Referencia, Nome, Estoque_Atual) "
                                    "values (%1, %2, 'PECA 50', 77)")
                                .arg(r + 4000000)
                                .arg(r)});
    // ZAMBRELO has the newer arrival, but DORVALEG is visited after it. Keeping the last one read
    // would show "ANTIGO FORNECEDOR".
    chegou(base["ZAMBRELO"], r, 20, 30, 7, "ULTIMO FORNECEDOR");
    chegou(base["DORVALEG"], r, 50, 60, 9, "ANTIGO FORNECEDOR");

    // Neither the store the form started on nor the last one visited, so the check of the
    // connection at the end means something.
    s.chooseStore("DORVALEG");
    produto(r);
    s.userClick(radio("cTotal"));
    EXPECT_TRUE(dialogs.shown.empty()) << shownTexts();
    EXPECT_EQ(s.gradeQuantidades[T30][NORMAL]->caption(), "95");
    EXPECT_EQ(s.gradeQuantidades[T30][TOTAL]->caption(), "95");
    EXPECT_EQ(s.gradeQuantidades[TRANSF][C50]->caption(), "13");
    EXPECT_EQ(s.gradeQuantidades[TRANSF][TOTAL]->caption(), "13");
    EXPECT_EQ(s.vendas[0]->caption(), "950,00");
    // Each of the 95 units sold at 10 cost 8, so 190 of 950 is profit and the margin is 20 %.
    EXPECT_EQ(s.lucros[0]->caption(), "190,00");
    EXPECT_EQ(s.margens[0]->caption(), "20,0");
    // 95 units sold plus 13 transferred, at 10 each. The transfers are left out of the sales rows
    // of the grid but not out of this sum.
    EXPECT_EQ(s.vendas[2]->caption(), "1.080,00"); // the transfers' value counts in the money block
    // The latest arrival of the chain, whichever store comes later in the list.
    EXPECT_EQ(s.Label12->caption(), emDias(20));
    EXPECT_EQ(s.LblUltimaChegada->caption(), "ULTIMO FORNECEDOR");
    EXPECT_EQ(s.grpChegadas.caption(), "Chegadas: a última foi em ZAMBRELO");
    EXPECT_EQ(s.Label17->caption(), "30");
    // 100 × 15 from the five stores and 8 × 1.000 from the shared database. The 77 of FARLO's
    // variant would make it 9.577.
    EXPECT_EQ(s.Label15.caption(), "9.500"); // the stock of every store
    for (const auto& rb : s.footerStores) EXPECT_EQ(rb->checked(), rb->name() == "cTotal") << rb->name();
    EXPECT_EQ(connectedStore(), "DORVALEG");
    EXPECT_EQ(s.AIBZEB.databaseName(), s.BaseAtual);

    // Again: the total is built afresh, not added to the one shown.
    s.userClick(radio("cTotal"));
    // Adding to the figures already on screen would give 190.
    EXPECT_EQ(s.gradeQuantidades[T30][NORMAL]->caption(), "95");
}

TEST_F(RodapeDb, GrandTotalLeavesOutAStoreThatCannotBeReachedAndSaysSo) {
    const long long r = 1600002;
    for (const char* nome : {"VELDRA", "PELUVA", "ZAMBRELO", "DORVALEG", "FARLO", "OUTRAS"})
        vende(base[nome], r, {{r, 10, "VENDA", 2, 1, 10, 8}});
    // One store with its own database and one of the eight that share theirs. XRN-1 gets a missing
    // file of its own, so the other seven can still be read.
    writeConfig({"FARLO", "XRN-1"});
    s.chooseStore("ZAMBRELO");
    produto(r);
    s.userClick(radio("cTotal"));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    const std::string& msg = dialogs.shown[0].text;
    EXPECT_NE(msg.find("TOTAL GERAL"), std::string::npos) << msg;
    // Both stores are named in a single message, separated by a comma, instead of in one dialog
    // each.
    EXPECT_NE(msg.find("FARLO, XRN-1"), std::string::npos) << msg;
    EXPECT_TRUE(errorLog().contains("ausente-FARLO.fdb"));
    // Thirteen stores less the two: four with their own database and seven sharing one.
    EXPECT_EQ(s.gradeQuantidades[T30][NORMAL]->caption(), "11");
    // Compare a single store that cannot be reached, where the flag stays false and the figures go
    // blank.
    EXPECT_TRUE(s.rodapeLido); // a total said to lack two stores is still shown
    EXPECT_FALSE(s.Panel1.visible());
    EXPECT_EQ(connectedStore(), "ZAMBRELO");
    EXPECT_EQ(s.AIBZEB.databaseName(), s.BaseAtual);
}

TEST_F(RodapeDb, ALoadWithTheFooterSwitchOnShowsTheSelectedStoresFooter) {
    const long long r = 1700001;
    cadastra(base["ZAMBRELO"], r, 12);
    vende(base["ZAMBRELO"], r, {{r, 10, "VENDA", 2, 6, 10, 5}});
    chegou(base["ZAMBRELO"], r, 8, 20, 4, "FORNECEDOR ZAMBRELO");
    s.chooseStore("ZAMBRELO");
    // With this on, the load itself has to show the footer; the test clicks no radio button.
    s.eRodape.setChecked(true);
    s.userFocus(s.eCodigo);
    s.eCodigo.setText(std::to_string(r));
    // The focus leaving eCodigo is what sets off the load, so the code has to be typed in between
    // the two changes of focus.
    s.userFocus(s.eData);
    EXPECT_TRUE(dialogs.shown.empty()) << shownTexts();
    // The form started on VELDRA, so the mark has to follow the chosen store.
    EXPECT_TRUE(radio("cZambrelo").checked());
    EXPECT_FALSE(radio("cVeldra").checked());
    EXPECT_EQ(s.gradeQuantidades[T30][NORMAL]->caption(), "6");
    EXPECT_EQ(s.Label15.caption(), "12");
    EXPECT_EQ(s.LblUltimaChegada->caption(), "FORNECEDOR ZAMBRELO");
    EXPECT_EQ(connectedStore(), "ZAMBRELO");
}

TEST_F(RodapeDb, ThePromotionPanelKeepsTheSelectedStoresRowsWhateverFooterIsShown) {
    const long long r = 1800001;
    // Each database has the family at its own prices, its 50 000 variant in the table; the
    // selected store ZAMBRELO alone has its 70 000 variant in the table, PELÚVA alone an 80 000.
    const std::map<QString, int> preco = {{"VELDRA", 10},   {"PELUVA", 20}, {"ZAMBRELO", 30},
                                          {"DORVALEG", 40}, {"FARLO", 50},  {"OUTRAS", 60}};
    // Writes the prices with a point and two decimals, as SQL needs them, while the screen shows a
    // comma: 30.90 becomes "30,90". The second price is the first plus one.
    auto variante = [&](const QString& db, long long codigo, double v1) {
        execSql(db, {QString("insert into Produtos (Codigo, Codigo_Referencia, Nome, Veldra1, Veldra2, Quant1) "
                             "values (%1, %2, 'PECA PROMO', %3, %4, 3)")
                         .arg(codigo)
                         .arg(r)
                         .arg(v1, 0, 'f', 2)
                         .arg(v1 + 1, 0, 'f', 2)});
    };
    // A product alone does not put a variant in the panel; this row in Tabela does. The 70 000
    // variant is created in every database, but only ZAMBRELO gets the row for it.
    auto naTabela = [&](const QString& db, long long codigo, const char* promocao) {
        execSql(db, {QString("insert into Tabela (Codigo, Promocao, Loja, CodRef) values (%1, '%2', 'BRESSAL', %3)")
                         .arg(codigo)
                         .arg(promocao)
                         .arg(r)});
    };
    for (const auto& [nome, p] : preco) {
        cadastra(base[nome], r, p);
        // The prices follow the store's base number, so those of two stores cannot be confused:
        // ZAMBRELO has 30,90 where PELUVA has 20,90.
        variante(base[nome], r + 4000000, p + 0.9);
        variante(base[nome], r + 6000000, p + 1.9);
        naTabela(base[nome], r + 4000000, "50000");
    }
    naTabela(base["ZAMBRELO"], r + 6000000, "70000");
    // A variant that only another store has. Should its row or price show up in the panel, the
    // panel was filled from PELUVA.
    variante(base["PELUVA"], r + 7000000, 99);
    naTabela(base["PELUVA"], r + 7000000, "80000");

    s.chooseStore("ZAMBRELO");
    produto(r);
    s.CarregaPainelPromocoes();
    // Turns the panel into a list of texts with each control's name, content and state, so that
    // one comparison covers it all and a failure names the control that changed.
    auto painel = [&] {
        std::vector<std::string> v;
        for (const auto& t : s.tabelas) {
            v.push_back(t.caixa->name() + (t.caixa->checked() ? " x" : " -"));
            v.push_back(t.rotulo->name() + " " + t.rotulo->caption() + (t.rotulo->enabled() ? "" : " (off)"));
            for (Edit* e : t.precos) v.push_back(e->name() + " " + e->text() + (e->enabled() ? "" : " (off)"));
            for (Edit* e : t.quantidades) v.push_back(e->name() + " " + e->text() + (e->enabled() ? "" : " (off)"));
        }
        return v;
    };
    // Taken before any footer is shown; every later state of the panel is compared with it.
    const std::vector<std::string> daLoja = painel();
    EXPECT_EQ(s.eVlr50.text(), "30,90");
    EXPECT_EQ(s.eVlr70.text(), "31,90");
    EXPECT_TRUE(s.eVlr70.enabled());
    EXPECT_EQ(s.Label118.caption(), "");
    // PELUVA has 99 here, and the selected store has no such variant.
    EXPECT_EQ(s.eVlr80.text(), "0,00");

    // Each store's footer, the grand total and the general footer: the footer's figures are that
    // store's, the panel stays the selected store's.
    const std::map<std::string, std::string> estoque = {{"cVeldra", "10"},  {"cPeluva", "20"}, {"cZambrelo", "30"},
                                                        {"cDorvale", "40"}, {"cFarlo", "50"},  {"cFerune", "60"},
                                                        {"cPentiro", "60"}, {"cTotal", "630"}};
    for (const auto& rb : s.footerStores) {
        SCOPED_TRACE(rb->name());
        // The loop also clicks cTotal, which visits every store in a single click.
        s.userClick(*rb);
        EXPECT_EQ(painel(), daLoja);
        // Stores without an entry in the map have only their panel checked. The total is 150 from
        // the five own databases and 8 × 60 from the shared one, which is 630.
        if (auto e = estoque.find(rb->name()); e != estoque.end()) { EXPECT_EQ(s.Label15.caption(), e->second); }
    }
    // Button7 visits the stores by another route, and the panel must come through that unchanged
    // too.
    s.userClick(s.Button7);
    EXPECT_EQ(painel(), daLoja);
    EXPECT_EQ(cell("compPELUVA_Estoque"), "20");
    EXPECT_TRUE(dialogs.shown.empty()) << shownTexts();

    // A footer store that cannot be read leaves the panel as the selected store has it too.
    writeConfig({"PELÚVA"});
    s.userClick(radio("cPeluva"));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    // The failed visit may blank the footer, but the promotion rows belong to the selected store
    // and have to stay.
    EXPECT_EQ(painel(), daLoja);
    EXPECT_EQ(connectedStore(), "ZAMBRELO");
}
