#include "engine/Engine.h"
#include "record/Numeric.h"
#include "data/Stores.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace tarvelo;

namespace {

// A standard-price list of the usual shape: a few small prices, then every 5,00 less 0,10.
std::vector<double> listaPadrao() {
    std::vector<double> l = {0.49, 0.99, 1.49, 1.99, 2.99, 3.99};
    for (int k = 1; k <= 2000; ++k) l.push_back(roundField(k * 5 - 0.1, 2));
    return l;
}

struct ProdutoCaso {
    const char* nome;
    long long codigo;
    const char* filo;
    int origem;
    long long classe;
    double ipiSaida;
};

// Ordinary, tyre, oil, imported line-M part, used bicycle, and promotional codes.
const ProdutoCaso kProdutos[] = {
    {"GUIDAO", 1234567, "A", 0, 1, 0},
    {"PNEU 90/90-18", 1234568, "M", 0, 1, 0},
    {"OLEO 2T", 1234569, "A", 0, 1, 0},
    {"CORRENTE", 1234570, "M", 1, 1, 10},
    {"BICICLETA ARO 26", 1234571, "A", 0, kClasseBikeUsada, 0},
    {"MANETE", 5234567, "A", 0, 1, 0},
    {"PEDAL", 6234567, "A", 0, 1, 0},
    {"SELIM", 9234567, "A", 0, 1, 0},
};

// A record as the screen holds it, with the calculation reactions wired.
struct Tela {
    ScriptedDialogs dialogs;
    Clock clock;
    Registro r{dialogs, clock};
    Tela(const std::string& loja, const ProdutoCaso& c, double nf, bool padrao = true) {
        ligaCalculo(r);
        r.eLojas.setText(loja);
        r.LojaBalcaoPorFaixa = isBandStore(loja);
        Produto p;
        p.Codigo = c.codigo;
        p.Codigo_Referencia = c.codigo;
        p.Nome = c.nome;
        p.Fabricante = "FAB";
        p.Filo = c.filo;
        p.Origem = c.origem;
        p.Classe_id = c.classe;
        p.Ipi_Saida = c.ipiSaida;
        r.MostraProduto(p);
        const std::string v = formatFixed(nf, 2, true);
        for (auto [campo, texto] : std::map<std::string, std::string>{{"eNF", v},
                                                                      {"ePedido", v},
                                                                      {"eIPI_Entrada", "5"},
                                                                      {"ePIS_Entrada", "1,65"},
                                                                      {"eCofins_Entrada", "7,6"},
                                                                      {"eFrete", "2"},
                                                                      {"eICMS_Entrada", "12"},
                                                                      {"VlCalculado1", "1,00"}})
            r.edit(campo)->setText(texto);
        r.precosPadrao = listaPadrao();
        r.chPrecoPadrao.setChecked(padrao);
        Calcular(r);
    }
    // The margin before any snapping: the price written into "A Vista" and calculated.
    double lucroNoPreco(double vista) {
        r.VlCalculado1.setValue(vista);
        Calcular(r);
        return r.eLucro.value();
    }
    // What the clerk sees after typing the price into "A Vista" and leaving the field.
    std::string lucroDigitado(double vista) {
        r.VlCalculado1.setText(formatFixed(vista, 2, true));
        r.VlCalculado1.OnExit();
        return r.eLucro.text();
    }
};

} // namespace

TEST(PrecoPelaMargem, EveryStoreGivesThePriceOfTheWantedMarginAndTheNeighboursItsScreenShows) {
    int resolvidos = 0, impossiveis = 0;
    for (const std::string& loja : storeNames())
        for (const ProdutoCaso& c : kProdutos)
            for (double nf : {3.0, 47.5, 1234.56})
                for (double alvo : {-8.0, 0.0, 12.5, 30.0, 41.37, 95.0}) {
                    Tela t(loja, c, nf);
                    ScriptedDialogs silencio;
                    Registro rascunho(silencio, t.clock);
                    const std::string ctx = loja + " " + c.nome + " nf " + std::to_string(nf) + " alvo " +
                                            std::to_string(alvo);
                    const std::string antes = t.r.VlCalculado1.text();
                    const SolucaoMargem s = resolvePrecoPelaMargem(t.r, rascunho, alvo);
                    EXPECT_EQ(t.r.VlCalculado1.text(), antes) << ctx; // the screen's record is untouched
                    if (!s.ok) {
                        // Only a margin beyond what any price gives: even the widest price falls short.
                        ++impossiveis;
                        EXPECT_FALSE(s.motivo.empty()) << ctx;
                        EXPECT_LT(t.lucroNoPreco(99999999.99), alvo + 0.01) << ctx << " " << s.motivo;
                        continue;
                    }
                    ++resolvidos;
                    const double m = t.lucroNoPreco(s.exato);
                    EXPECT_DOUBLE_EQ(m, s.lucroExato) << ctx;
                    // Within 0,01 where a cent moves the margin by less than that; never a cent
                    // away from a nearer one.
                    const double erro = std::abs(m - alvo);
                    if (s.exato >= 0.02) EXPECT_LE(erro, std::abs(t.lucroNoPreco(s.exato - 0.01) - alvo) + 1e-9) << ctx;
                    EXPECT_LE(erro, std::abs(t.lucroNoPreco(s.exato + 0.01) - alvo) + 1e-9) << ctx;
                    const double passo = std::abs(t.lucroNoPreco(s.exato + 0.01) - m);
                    if (passo <= 0.01) EXPECT_LE(erro, 0.01 + 1e-9) << ctx;
                    // The neighbours are the standard prices on either side, with the margin the
                    // screen shows when the clerk types them.
                    const auto& l = t.r.precosPadrao;
                    ASSERT_TRUE(s.temAcima || s.exato >= l.back()) << ctx;
                    if (s.temAbaixo) {
                        EXPECT_LT(s.abaixo, s.exato) << ctx;
                        EXPECT_EQ(t.lucroDigitado(s.abaixo), formatFixed(s.lucroAbaixo, 2, true)) << ctx;
                    }
                    if (s.temAcima) {
                        EXPECT_GT(s.acima, s.exato) << ctx;
                        EXPECT_EQ(t.lucroDigitado(s.acima), formatFixed(s.lucroAcima, 2, true)) << ctx;
                    }
                    if (s.temAbaixo && s.temAcima) {
                        // Nothing of the list lies between them but the exact price itself.
                        auto it = std::upper_bound(l.begin(), l.end(), s.abaixo);
                        EXPECT_TRUE(*it == s.acima || *it == s.exato) << ctx;
                    }
                }
    EXPECT_GT(resolvidos, 0);
    EXPECT_GT(impossiveis, 0);
}

TEST(PrecoPelaMargem, AMarginNoPriceCanGiveIsAnsweredWithItsReason) {
    struct Caso {
        const char* nome;
        const char* loja;
        double nf;
        double alvo;
        const char* trecho;
    };
    for (const Caso& c : {
             // KORVANE: 10 % ICMS, 17 % expenses and 2 % FGTS take 29 % of any price.
             Caso{"rates_take_the_share", "KORVANE", 100, 71, "já levam 29,00% do preço"},
             Caso{"beyond_the_limit", "KORVANE", 100, 90, "sempre abaixo de 71,00%"},
             Caso{"cost_zero", "KORVANE", 0, 30, "com custo zero, a margem é 71,00% em qualquer preço"},
             Caso{"no_profile", "LOJA NOVA", 100, 30, "Não foi definido cálculos para essa loja"},
         }) {
        Tela t(c.loja, kProdutos[0], c.nf);
        for (const char* campo : {"eIPI_Entrada", "ePIS_Entrada", "eCofins_Entrada", "eFrete", "eICMS_Entrada"})
            t.r.edit(campo)->setText("0");
        ScriptedDialogs silencio;
        Registro rascunho(silencio, t.clock);
        const SolucaoMargem s = resolvePrecoPelaMargem(t.r, rascunho, c.alvo);
        EXPECT_FALSE(s.ok) << c.nome;
        EXPECT_NE(s.motivo.find(c.trecho), std::string::npos) << c.nome << ": " << s.motivo;
        EXPECT_TRUE(silencio.shown.empty()) << c.nome; // the scratch record shows no box
    }
    // Just inside the limit the price is large but found.
    Tela t("KORVANE", kProdutos[0], 100);
    for (const char* campo : {"eIPI_Entrada", "ePIS_Entrada", "eCofins_Entrada", "eFrete", "eICMS_Entrada"})
        t.r.edit(campo)->setText("0");
    ScriptedDialogs silencio;
    Registro rascunho(silencio, t.clock);
    const SolucaoMargem s = resolvePrecoPelaMargem(t.r, rascunho, 70.9);
    ASSERT_TRUE(s.ok) << s.motivo;
    EXPECT_NEAR(s.exato, 100 * 100 / 0.1, 1); // 100,00 of cost at 71 % − 70,9 %
    EXPECT_DOUBLE_EQ(s.lucroExato, 70.9);
}

TEST(PrecoPelaMargem, StandardNeighboursFollowTheListAndNotTheSnappingSwitch) {
    // Snapping off: the exact price is kept by the screen, and the neighbours are still the
    // standard prices around it.
    Tela t("VELDRA", kProdutos[0], 100, false);
    ScriptedDialogs silencio;
    Registro rascunho(silencio, t.clock);
    const SolucaoMargem s = resolvePrecoPelaMargem(t.r, rascunho, 25);
    ASSERT_TRUE(s.ok) << s.motivo;
    EXPECT_TRUE(s.temAbaixo && s.temAcima);
    EXPECT_EQ(t.lucroDigitado(s.exato), formatFixed(s.lucroExato, 2, true));
    EXPECT_NEAR(std::fmod(s.acima + 0.1, 5), 0, 1e-9);
    EXPECT_NEAR(s.acima - s.abaixo, 5, 1e-9);
    // No list: no neighbours.
    t.r.precosPadrao.clear();
    const SolucaoMargem sem = resolvePrecoPelaMargem(t.r, rascunho, 25);
    ASSERT_TRUE(sem.ok);
    EXPECT_DOUBLE_EQ(sem.exato, s.exato);
    EXPECT_FALSE(sem.temAbaixo || sem.temAcima);
}
