/*
 * Loads products into the TFormPrincipal screen from temporary databases and checks what the load
 * leaves in its fields, labels and locks. One set of databases is built for the whole suite, while
 * each test gets its own home folder, configuration, dialogs, clock and screen. Loads go through
 * the fixture's helper, which chooses the store, focuses the code field, types the code and
 * presses Enter; the expectations then read the controls directly. As the databases are shared, a
 * test that changes a row others depend on has to put it back.
 */
#include "data/Stores.h"
#include "UTarvelo/TFormPrincipal.h"
#include "support/TestDb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace {

// `extra` is one "column=value" pair split at its first '=': "Origem_Produto=1" adds the column to
// the list and 1 to the values, and an empty one adds nothing. Codes from 5000000 up get 90 as
// Veldra1 and the others 100, which lets a test tell a variant's price from its reference
// product's.
QString produto(long long codigo, long long ref, const QString& nome, const QString& extra = {}) {
    // QString::arg fills the lowest-numbered marker still open, so the calls below must keep the
    // order of the numbers: %1 the extra column, %2 to %5 the code, reference, name and first
    // price, %6 the extra value.
    return QString("insert into Produtos (Codigo, Codigo_Referencia, Nome, Fabricante, Filo, Tipo, Cor, Estoque_Atual, "
                   "Embalagem, cst_icms, cst_pis, Veldra1, Veldra2, Veldra3, Veldra4, Veldra5, Veldra6, Custo_Saida, "
                   "Cat, Despesa, Pis, Cofins, Quant1, Quant2, Quant3%1) values (%2, %3, '%4', 'VIPAL', 'M', 'PC', "
                   "'PRETO', 1234, 2, '00', '01', %5, 103.09, 108.52, 108.52, 111.78, 117.2, 80, 0, 16.6, 1.65, 7.6, "
                   "3, 6, 12%6)")
        .arg(extra.isEmpty() ? "" : ", " + extra.section('=', 0, 0))
        .arg(codigo)
        .arg(ref)
        .arg(nome)
        .arg(codigo >= 5000000 ? "90" : "100")
        .arg(extra.isEmpty() ? "" : ", " + extra.section('=', 1));
}

// A store with a tyre family (variants 50 000, 60 000, 80 000), an imported product, a
// product with NULLs everywhere; the head store knows the tyre; the support database holds
// the permissions.
class Carga : public ::testing::Test {
protected:
    // googletest runs this once, before the first test of the suite, so whatever a test writes to
    // these databases is still there for the next one.
    static void SetUpTestSuite() {
        dbs = new DbFolder;
        veldra = dbs->create("veldra.fdb");
        korvane = dbs->create("korvane.fdb");
        suporte = dbs->create("suporte.fdb");
        const QString u = testUser();
        // Row 1 lists the users who may calculate. Row 2 holds the locked numeric promotions after
        // "L:" and the users with the promotion right after "U:". The permission tests rewrite
        // both rows by ID.
        execSql(suporte, {"insert into Propriedade (ID, NOME, VALOR) values (1, 'PERMISSAO_CALCULO', '" + u + "')",
                          "insert into Propriedade (ID, NOME, VALOR) values (2, 'PERMISSAO_CALCULO_PROMOCOES', "
                          "'L: (12;34),U: ANA')",
                          "insert into VALORES_PADRAO (VALOR) values (99.9)"});
        // Both files get the same rows, so a difference between the two comes from the store's own
        // rules or from the single update to korvane below.
        for (const QString& db : {veldra, korvane}) {
            // The three variants carry 1000001 as their reference, and in this family only the
            // reference has rows in Calculo and N_Promocao; what a variant shows from those tables
            // has come through its reference. Flag1 = 3 ends up in ePromoComissao and Flag2 = 12
            // in ePromoNumerica.
            execSql(db,
                    {produto(1000001, 1000001, "PNEU 90/90-18"), produto(5000001, 1000001, "PNEU 90/90-18 50"),
                     produto(6000001, 1000001, "PNEU 90/90-18 60"), produto(8000001, 1000001, "PNEU 90/90-18 80"),
                     produto(1000002, 1000002, "GUIDAO IMPORTADO", "Origem_Produto=1"),
                     produto(1000004, 1000004, "CAMARA 18"), "update Produtos set Cat = 50 where Codigo = 1000004",
                     "insert into Produtos (Codigo, Codigo_Referencia) values (1000003, 1000003)",
                     produto(1000005, 1000005, "SELIM"),
                     "update Produtos set Veldra1 = 11.11, Veldra2 = 22.22, Veldra3 = 33.33, Veldra4 = 44.44, "
                     "Veldra5 = 55.55, Veldra6 = 66.66 where Codigo = 1000005",
                     "insert into Tabela (Codigo, Promocao, Loja, Valor1) values (5000001, '50000', 'BRESSAL', 90)",
                     "insert into N_Promocao (Produto, Flag1, Flag2) values (1000001, 3, 12)",
                     "insert into Calculo (Codigo, Data, Hora, Usuario, Novo_Calculo, Calculo_Lote, ST_Pago, "
                     "Nota_Fiscal, Pedido, IPI, ICM_Entrada, Valor_Fabrica, Vlr_Filial, CAT, ICM_Saida, Despesa, "
                     "Custo_Saida, Lucro) values (1000001, '2026-12-01', '10:20:30', 'ANA', 'S', 'S', 'S', 100, 95, "
                     "10, 12, 110, 0, 100, 10, 17, 184.7, 23.93)",
                     "insert into Calculo (Codigo, Dola_Negociado, Dola_Dt_Negociado, Dola_Pago) values "
                     "(1000002, 5.1, '2026-11-03', 5.3)"});
        }
        // The stored calculation of this product has Vlr_Filial 0, so a load at KORVANE that shows
        // 61,50 must have taken it from the product row.
        execSql(korvane, {"update Produtos set Custo_Filial = 61.5 where Codigo = 1000001"});
    }
    // Runs after the last fixture object is gone, so no screen of this suite is still using the
    // folder when it is deleted.
    static void TearDownTestSuite() {
        delete dbs;
        dbs = nullptr;
    }

    Carga() : s(dialogs, clock, {home.path(), {}}) {
        // KORVANE, FARLO and DORVALEG open the same database file: moving between them changes the
        // store's rules but not the data.
        writeDbConfig(home.path(), *dbs,
                      {{"VELDRA", veldra}, {"KORVANE", korvane}, {"FARLO", korvane}, {"DORVALEG", korvane}}, suporte);
        // The ASSERT macros return from the enclosing function and cannot be used in a
        // constructor. A failed start is therefore reported here, but the test body still runs.
        EXPECT_TRUE(
            s.start("Tarvelo", 1, veldra.toStdString(), testUser().toStdString(), testPassword().toStdString()));
        s.activate();
    }

    // Focusing the code field resets the screen, and Enter then loads what was typed. The store is
    // chosen again only when it differs, so a repeated load in one store goes straight to the
    // code.
    void carrega(const std::string& loja, const std::string& codigo) {
        if (s.eLojas.text() != loja) s.chooseStore(loja);
        s.userFocus(s.eCodigo);
        s.eCodigo.setText(codigo);
        s.userKey(Key::Enter);
    }
    // Counts in the database Qry_Geral is connected to, so two counts can be compared only while
    // the same store is chosen.
    long long tabelaRows() { return s.Qry_Geral.open("select count(*) as n from Tabela").integer(0, "n"); }

    // Static because SetUpTestSuite has no fixture object to fill, and so that the local clean-up
    // structs in the tests can reach the support database.
    static inline DbFolder* dbs = nullptr;
    static inline QString veldra, korvane, suporte;
    // Members are built in the order they are declared, and the screen takes the home folder, the
    // dialogs and the clock at construction, so it has to come last.
    QTemporaryDir home;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 12, 22), QTime(9, 0))};
    TFormPrincipal s;
};

} // namespace

// A variant mixes two sources: prices come from its own row (90,00), while the name, the previous
// calculation and the promotion flags come from reference 1000001.
TEST_F(Carga, AVariantShowsItsFamilyItsOwnPricesAndThePreviousCalculation) {
    s.chCalculado.setChecked(false); // leave the loaded figures as they are
    s.chooseStore("KORVANE");
    // Counted before the load, so that the same count afterwards shows that ticking the promotion
    // boxes added no row to Tabela.
    const long long antes = tabelaRows();
    carrega("KORVANE", "5000001");
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    EXPECT_EQ(s.focused(), &s.eData);
    EXPECT_EQ(s.lblProduto.caption(), "PNEU 90/90-18 VIPAL"); // the reference product's name
    EXPECT_EQ(s.lblCodigo.caption(), "1000001 ");
    EXPECT_EQ(s.VlCalculado1.text(), "90,00"); // the variant's own price
    EXPECT_EQ(s.vlAtual1.text(), "90,00");
    EXPECT_EQ(s.lblItens.caption(), "ESTOQUE: 1234  -  EMBALAGEM: 2  -  COR: PRETO  -  FILO: M  -  TIPO: PC  -  "
                                    "ORIGEM: 0  -  CST ICMS: 00  -  CST PIS/COFINS: 01  ");
    EXPECT_EQ(s.Label57.caption(), "Último Cálculo:  em "); // the variant itself was never logged
    EXPECT_TRUE(s.Label30.visible());
    EXPECT_EQ(s.Label30.caption(), "NOVO CÁLCULO - CÁLCULO EM LOTE");
    EXPECT_EQ(s.eNF.text(), "100,00");
    EXPECT_EQ(s.ePedido.text(), "95,00");
    EXPECT_EQ(s.eICMS_Entrada.text(), "12,00");
    EXPECT_EQ(s.eFilial.text(), "0,00"); // the variant's branch cost, since the stored one is 0
    EXPECT_TRUE(s.eSTPago.checked());
    EXPECT_TRUE(s.eSTPago.enabled());
    EXPECT_EQ(s.eCAT.text(), "100,00");
    EXPECT_EQ(s.eDespesas.text(), "17,00");
    // 17 % of the variant's own price: 90,00 x 0,17 = 15,3000. With the reference product's 100,00
    // it would be 17,0000.
    EXPECT_EQ(s.vDespesas.text(), "15,3000");
    EXPECT_EQ(s.ePromoNumerica.text(), "12");
    EXPECT_EQ(s.ePromoComissao.text(), "3");
    EXPECT_EQ(s.eQuantMaxima.text(), "3");
    // The head store's prices of the same code (the variant is not calculated there).
    EXPECT_EQ(s.LabelLucroVeldra.caption(), "Produtos não calculado na Veldra");
    EXPECT_EQ(s.vlVeldra1.text(), "0,00");
    // The promotion panel: ticked from Tabela, nothing written, armed once the load is done.
    EXPECT_TRUE(s.cb50000.checked());
    EXPECT_EQ(s.Label84.caption(), "5000001");
    EXPECT_EQ(s.eVlr50.text(), "90,00");
    EXPECT_TRUE(s.eVlr50.enabled());
    EXPECT_FALSE(s.cb60000.checked());
    EXPECT_EQ(s.Label90.caption(), "6000001");
    EXPECT_FALSE(s.eQde60.enabled());
    EXPECT_EQ(s.Label118.caption(), "8000001");
    // The same stock of 1234 as in lblItens above, but this label groups the thousands.
    EXPECT_EQ(s.Label15.caption(), "1.234");
    EXPECT_EQ(tabelaRows(), antes);
    EXPECT_TRUE(s.painelArmado);
    EXPECT_FALSE(s.btGravar.enabled()); // saving waits for the automatic calculation
    EXPECT_TRUE(s.Button5.enabled());
}

// Loading reads the head store's database and then has to return: a connection left on VELDRA
// would send the next reads and saves to the wrong store.
TEST_F(Carga, TheReferenceProductShowsItsLastCalculationAndTheHeadStoreMargin) {
    carrega("KORVANE", "1000001");
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    EXPECT_EQ(s.Label57.caption(), "Último Cálculo: ANA em 01/12/2026 10:20:30");
    EXPECT_EQ(s.LabelLucroVeldra.caption(), "Lucro Veldra: 23,93");
    EXPECT_EQ(s.vlVeldra1.text(), "100,00");
    EXPECT_EQ(s.VlVeldra6.text(), "117,20");
    EXPECT_EQ(s.connectedStore(), s.BaseAtual); // back on the store's database
    EXPECT_EQ(s.BaseAtual, korvane);
    EXPECT_FALSE(s.CalculoAlterado);
    // With the automatic calculation on, the load ends with a calculation of the stored price.
    EXPECT_EQ(s.eICMS_Saida.text(), "6,00"); // a tyre at KORVANE
    EXPECT_TRUE(s.btGravar.enabled());
    // The second load runs with the automatic calculation off, so eFilial still shows what the
    // load itself put there.
    s.chCalculado.setChecked(false);
    carrega("KORVANE", "1000001");
    EXPECT_EQ(s.eFilial.text(), "61,50"); // the product's branch cost stands in for a stored 0
}

// 1000004 has no Calculo row, so each field falls back to the product row, to a default or to the
// fixed clock's date.
TEST_F(Carga, AProductNeverCalculatedTakesTheDefaultEntryIcms) {
    s.chCalculado.setChecked(false);
    carrega("KORVANE", "1000004");
    EXPECT_FALSE(s.Label30.visible());
    EXPECT_EQ(s.eICMS_Entrada.text(), "6,00");
    EXPECT_EQ(s.eDataEntrada.text(), "22/12/2026");
    EXPECT_EQ(s.eCAT.text(), "100,00"); // a stored 50 shows 100 outside FARLO
    EXPECT_EQ(s.eCusto.text(), "80,00");
    EXPECT_EQ(s.eLucro.text(), "20,00");    // the stored cost on the stored cash price 100,00
    EXPECT_EQ(s.eDespesas.text(), "17,00"); // the product's 16,6 as a whole percentage
    // FARLO reads the same database file as KORVANE, so the stored 50 appearing here comes from
    // the store's rule alone.
    carrega("FARLO", "1000004");
    EXPECT_EQ(s.eCAT.text(), "50,00");
}

// The six prices are all different, so two levels swapped between column and field would show up;
// the other products repeat some values.
TEST_F(Carga, EachOfTheSixStoredPricesIsTheCurrentPriceAndTheStartingPriceOfItsLevel) {
    s.chCalculado.setChecked(false);
    carrega("KORVANE", "1000005");
    const char* const precos[] = {"11,11", "22,22", "33,33", "44,44", "55,55", "66,66"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(s.atuais[i]->text(), precos[i]) << s.atuais[i]->name();
        EXPECT_EQ(s.calculados[i]->text(), precos[i]) << s.calculados[i]->name();
    }
}

// The substitution and entry-ICMS rates typed for one load do not outlive it, even when the
// product is loaded again without passing through the code (the focus back on the date); a
// typed entry IPI rate does.
TEST_F(Carga, AReloadTakesThePreviousCalculationsRatesNotTheTypedOnes) {
    carrega("KORVANE", "1000001"); // previous calculation: entry IPI 10, no substitution, entry ICMS 12
    ASSERT_EQ(s.eICMS_Entrada.text(), "12,00");
    // Each pass enters a field and types in it; moving on to the next field is what makes the
    // screen accept the value.
    for (auto [campo, texto] : std::initializer_list<std::pair<Edit*, const char*>>{{&s.eIPI_Entrada, "5"},
                                                                                    {&s.eICMS_Entrada, "7"},
                                                                                    {&s.eSubstituicao, "3"}}) {
        s.userFocus(*campo);
        campo->setText(texto);
    }
    // Leaves eSubstituicao, the last field typed, so that its 3 is accepted and formatted before
    // the checks.
    s.userFocus(s.eNF);
    ASSERT_EQ(s.eSubstituicao.text(), "3,00");
    ASSERT_EQ(s.eICMS_Entrada.text(), "7,00"); // the typed rate wins over the substitution's zero
    s.userFocus(s.eData);                      // loads the product again
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    EXPECT_EQ(s.eSubstituicao.text(), "0,00");
    EXPECT_EQ(s.vSubstituicao.text(), "0,0000");
    EXPECT_EQ(s.eICMS_Entrada.text(), "12,00");
    EXPECT_EQ(s.vICMS_Entrada.text(), "12,6000"); // 12 % of the invoice 100,00 + its IPI 5,0000
    EXPECT_EQ(s.eIPI_Entrada.text(), "5,00");
    EXPECT_EQ(s.vIPI_Entrada.text(), "5,0000");
}

// The price rests at 0,01 after a failed lookup, whereas a row that exists but is full of NULLs
// loads as 0,00. The promotion panel stays unarmed.
TEST_F(Carga, ACodeThatDoesNotExistBeepsAndReturnsToTheCode) {
    carrega("KORVANE", "1999999");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, Dialogs::Kind::Error);
    EXPECT_EQ(dialogs.shown[0].text, "Código não encontrado");
    EXPECT_EQ(dialogs.beeps, 1);
    EXPECT_EQ(s.focused(), &s.eCodigo);
    EXPECT_EQ(s.VlCalculado1.text(), "0,01");
    EXPECT_FALSE(s.painelArmado);
}

TEST_F(Carga, NoStoreSelectedIsRefused) {
    s.userFocus(s.eCodigo);
    s.eCodigo.setText("1000001");
    // The store is cleared after the code is typed, so it is the Enter that meets the missing
    // selection.
    s.eLojas.setItemIndex(-1);
    s.userKey(Key::Enter);
    // Only the first dialog is checked; more may follow it.
    ASSERT_GE(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, Dialogs::Kind::Error);
    EXPECT_EQ(dialogs.shown[0].text, "Escolha uma loja");
    EXPECT_EQ(s.focused(), &s.eLojas);
}

TEST_F(Carga, EnterOnAnEmptyCodeComesBackToTheCode) {
    s.userFocus(s.eCodigo);
    s.eCodigo.setText("");
    s.userKey(Key::Enter);
    EXPECT_EQ(s.focused(), &s.eCodigo);
    EXPECT_TRUE(dialogs.shown.empty());
}

// The second load, of an ordinary product, checks that the dollar group is hidden and disabled
// again and does not linger from the imported one.
TEST_F(Carga, AnImportedProductShowsTheDollarGroupWithItsQuotations) {
    carrega("KORVANE", "1000002");
    EXPECT_TRUE(s.eDolar.visible());
    EXPECT_TRUE(s.eDolarEntrada.enabled());
    EXPECT_EQ(s.eDolarNegociado.text(), "5,10");
    EXPECT_EQ(s.eDolarPago.text(), "5,30");
    EXPECT_EQ(s.eDtDolarNegociado.text(), "03/11/2026");
    EXPECT_EQ(s.eCusto.color(), color::LightGrey);
    EXPECT_FALSE(s.eIPI_Saida.tabStop());
    carrega("KORVANE", "1000001");
    EXPECT_FALSE(s.eDolar.visible());
    EXPECT_FALSE(s.eDolarEntrada.enabled());
}

// Both conditions are needed. At DORVALEG the variant 5000001 stays read-only, and at KORVANE even
// the normal code does, although both stores read the same rows.
TEST_F(Carga, OutOfStatePricesOpenOnlyAtDorvalegForNormalCodes) {
    carrega("DORVALEG", "1000001");
    EXPECT_FALSE(s.vlrFora2.readOnly());
    carrega("DORVALEG", "5000001");
    EXPECT_TRUE(s.vlrFora2.readOnly());
    carrega("KORVANE", "1000001");
    EXPECT_TRUE(s.vlrFora2.readOnly());
}

// 1000003 was inserted with nothing but its code and reference. Most fields turn empty or zero,
// but packaging becomes 1 and CAT 100,00. The caption " " is the blank between an empty name and
// an empty maker.
TEST_F(Carga, AProductRowFullOfNullsLoadsAsEmptyAndZero) {
    carrega("KORVANE", "1000003");
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    EXPECT_EQ(s.lblProduto.caption(), " ");
    EXPECT_EQ(s.VlCalculado1.text(), "0,00");
    EXPECT_EQ(s.eLucro.text(), "0,00");
    EXPECT_EQ(s.eCAT.text(), "100,00");
    EXPECT_EQ(s.eAutomatico.text(), "SIM");
    // rfind with position 0 matches only at the start of the text, so a result of 0 means the
    // caption begins with this prefix.
    EXPECT_EQ(s.lblItens.caption().rfind("ESTOQUE: 0  -  EMBALAGEM: 1  -  COR:   -  FILO:   -  ", 0), 0u)
        << s.lblItens.caption();
}

// Two hints appear, the same but for the last rate: 28,67% in the first and 28,88% in the second.
// The same code at KORVANE raises none.
TEST_F(Carga, OriginHintsAtTheHeadStoreForATube) {
    carrega("VELDRA", "1000004");
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].kind, Dialogs::Kind::Information);
    EXPECT_EQ(dialogs.shown[0].text, "ORIGEM DO PRODUTO\n\nDentro UF - 0,00%\nN/NE - 18,73%\nS/SE - 24,94%\n"
                                     "Imp.Direta - 0,00%\nImp.Nacional - 28,67%");
    EXPECT_EQ(dialogs.shown[1].text, "ORIGEM DO PRODUTO\n\nDentro UF - 0,00%\nN/NE - 18,73%\nS/SE - 24,94%\n"
                                     "Imp.Direta - 0,00%\nImp.Nacional - 28,88%");
    // Emptied so that the check after the KORVANE load sees only that load's dialogs.
    dialogs.shown.clear();
    carrega("KORVANE", "1000004");
    EXPECT_TRUE(dialogs.shown.empty());
}

// Saving needs the calculation right: without it the save buttons stay disabled after a load.
TEST_F(Carga, WithoutTheCalculationRightTheLoadLeavesTheSaveButtonsDisabled) {
    // The support database is shared by the suite, so the destructor gives the test user the right
    // back however the test ends.
    struct Restaura {
        ~Restaura() { execSql(suporte, {"update Propriedade set VALOR = '" + testUser() + "' where ID = 1"}); }
    } restaura;
    for (bool direito : {true, false}) {
        SCOPED_TRACE(direito ? "with the right" : "without it");
        execSql(suporte,
                {"update Propriedade set VALOR = '" + (direito ? testUser() : QString("ANA")) + "' where ID = 1"});
        // Follows the change of the row, so that the screen works from the new right before the
        // load. With only 'ANA' in the list the test user has none.
        s.activate();
        carrega("KORVANE", "1000004");
        EXPECT_EQ(s.PodeCalcular, direito);
        EXPECT_EQ(s.btGravar.enabled(), direito);
        EXPECT_EQ(s.btRepetir.enabled(), direito);
        EXPECT_EQ(s.Button5.enabled(), direito);
    }
}

// The numeric promotions 12 and 34 are locked for every user without the promotion right.
TEST_F(Carga, ALockedNumericPromotionLocksThePriceFieldsOfAUserWithoutThePromotionRight) {
    // Restores NOME as well as VALOR, because the last case renames the setting.
    struct Restaura {
        ~Restaura() {
            execSql(suporte, {"update Propriedade set NOME = 'PERMISSAO_CALCULO_PROMOCOES', "
                              "VALOR = 'L: (12;34),U: ANA' where ID = 2"});
        }
    } restaura;
    // `sql` is the assignment applied to row 2 for the case, and `travado` says whether the price
    // and promotion fields should end up locked.
    struct Caso {
        const char* como;
        QString sql;
        const char* codigo;
        bool travado;
    };
    const QString u = testUser();
    // 1000001 has numeric promotion 12 and 1000004 has none, which counts as 0. In the last case
    // the setting cannot be found under its name, and then nothing is locked.
    const Caso casos[] = {
        {"promotion 12, right for ANA only", "VALOR = 'L: (12;34),U: ANA'", "1000001", true},
        {"promotion 0, right for ANA only", "VALOR = 'L: (12;34),U: ANA'", "1000004", false},
        {"promotion 12, the user has the right", "VALOR = 'L: (12;34),U: ANA;" + u + "'", "1000001", false},
        {"promotion 12, no setting", "NOME = 'SEM_PERMISSAO_PROMOCOES'", "1000001", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.como);
        // The row is first put back in full, since a case sets only one of its two columns and
        // would otherwise inherit the other from the case before.
        execSql(suporte, {"update Propriedade set NOME = 'PERMISSAO_CALCULO_PROMOCOES', "
                          "VALOR = 'L: (12;34),U: ANA' where ID = 2",
                          "update Propriedade set " + c.sql + " where ID = 2"});
        s.activate();
        carrega("KORVANE", c.codigo);
        ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
        for (Edit* e : {&s.VlCalculado1, &s.VlCalculado2, &s.VlCalculado3, &s.VlCalculado4, &s.VlBalcao5, &s.VlBalcao6,
                        &s.ePromoNumerica, &s.ePromoComissao})
            EXPECT_EQ(e->enabled(), !c.travado) << e->name();
    }
}

TEST_F(Carga, TheECommerceMarkIsWrittenOnlyByAClick) {
    carrega("KORVANE", "1000004");
    EXPECT_FALSE(s.eECommerce.checked());
    s.userClick(s.eECommerce);
    // Reads the column from the database on each call, so the checks compare what was stored and
    // not what the box shows.
    auto site = [&] { return s.Qry_Geral.open("select Site from Produtos where Codigo = 1000004").text(0, "Site"); };
    EXPECT_EQ(site(), "S");
    carrega("KORVANE", "1000004");
    EXPECT_TRUE(s.eECommerce.checked()); // ticked by the load, nothing written
    s.userFocus(s.eCodigo);              // the reset unticks it, nothing written
    EXPECT_EQ(site(), "S");
    carrega("KORVANE", "1000004");
    // The load has ticked the box again, so this click unticks it and stores 'N'.
    s.userClick(s.eECommerce);
    EXPECT_EQ(site(), "N");
}

// The label's caption is "1000001 " with a trailing blank, and the code field receives it without.
// Focus stays on the code, ready for Enter.
TEST_F(Carga, ClickingTheReferenceLabelOpensTheFamily) {
    carrega("KORVANE", "5000001");
    s.userClick(s.lblCodigo);
    EXPECT_EQ(s.eCodigo.text(), "1000001");
    EXPECT_EQ(s.focused(), &s.eCodigo);
}

TEST_F(Carga, AnUnreachableHeadStoreIsLoggedAndTheConnectionComesBack) {
    // The home folder belongs to this test alone and the constructor writes its configuration
    // anew, so the broken path reaches no other test.
    QFile f(QDir(home.path()).filePath("dbconfig.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString ini = QString::fromUtf8(f.readAll());
    f.close();
    ini.replace("VELDRA=" + veldra, "VELDRA=" + dbs->location("gone.fdb"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(ini.toUtf8());
    f.close();
    s.chooseStore("KORVANE");
    s.activate();
    carrega("KORVANE", "1000001");
    // One failure gives one dialog, naming the file that could not be opened, and the screen must
    // then be back on its own store's database.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].text.find("gone.fdb"), std::string::npos);
    EXPECT_EQ(s.connectedStore(), korvane);
    dialogs.shown.clear();
    s.userFocus(s.eNF); // the screen goes on
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(Carga, TheOutOfStateBoxSwitchesThePanelPricesWithoutWriting) {
    // The out-of-state prices differ from the normal ones at both levels checked: 77 against 90
    // for the first, 78 against 103,09 for the second.
    execSql(korvane, {"update Produtos set Oltrena1 = 77, Oltrena2 = 78 where Codigo in (5000001, 6000001)"});
    carrega("KORVANE", "1000001");
    EXPECT_EQ(s.eVlr50.text(), "90,00");
    s.userClick(s.chFora);
    EXPECT_EQ(s.eVlr50.text(), "77,00");
    EXPECT_EQ(s.eVlr602.text(), "78,00");
    EXPECT_EQ(s.Label84.caption(), "5000001");
    s.userClick(s.chFora);
    EXPECT_EQ(s.eVlr50.text(), "90,00");
    EXPECT_EQ(s.eVlr602.text(), "103,09");
    // Still 90 and not 77: showing the other prices in the panel must not store them in the
    // product.
    EXPECT_EQ(s.Qry_Geral.open("select Veldra1 from Produtos where Codigo = 5000001").number(0, "Veldra1"), 90);
    EXPECT_TRUE(dialogs.shown.empty());
    // Clears the prices for the tests that follow. The EXPECTs above do not end the test when they
    // fail, so this line is still reached.
    execSql(korvane, {"update Produtos set Oltrena1 = 0, Oltrena2 = 0 where Codigo in (5000001, 6000001)"});
}
