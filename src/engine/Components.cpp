/*
 * Computes the taxes, costs and margins of one product record, one component per function. The
 * functions pass values to each other only through the record's fields, so their order matters:
 * entry taxes and freight feed the factory value, exit taxes and charges are worked out on the
 * cash price VlCalculado1, ReduzPorCat scales part of them, and the cost total then feeds the
 * margins. Store differences come from the store's table row through regras, and rates the user
 * typed come back through aplicaMemoria.
 */
#include "record/CodeRanges.h"
#include "engine/Engine.h"
#include "record/Numeric.h"

#include <string_view>

namespace tarvelo {

namespace {

bool contains(const std::string& s, const char* w) { return s.find(w) != std::string::npos; }
bool startsWith(const std::string& s, const char* w) { return s.rfind(w, 0) == 0; }

// The typed-value memory: a rate typed by the user wins over the component's own defaults.
void aplicaMemoria(Edit& e, const Registro::Memoria& m) {
    // Equal entry and exit values mean the user left the rate alone, so the component's own value
    // stands. With 12 on entry and 15 on exit, 15 is put back on every recalculation.
    if (m.saida != m.entrada) e.setValue(m.saida);
}

// The selected store's row of the store table; a store without one follows no store rule.
const StoreInfo& regras(const Registro& r) {
    static const StoreInfo kNenhuma{.name = "",
                                    .iniKey = "",
                                    .sheetName = "",
                                    .defaultPath = "",
                                    .radio = "",
                                    .radioCaption = "",
                                    .perfil = Perfil::A};
    // The returned reference outlives the call even when no store matches, because the fallback
    // row is static.
    const StoreInfo* s = findStore(r.loja());
    return s ? *s : kNenhuma;
}

// A social charge: rate by store, 0 for a used bicycle, value on the cash price.
void encargo(Registro& r, Edit& taxa, Edit& valor, double Encargos::*campo) {
    // The member pointer picks the charge, so four components share this code. The value uses the
    // rate as read back from the field: 1.5 on a cash price of 1000 gives 15.
    taxa.setValue(0);
    valor.setValue(0);
    taxa.setValue(regras(r).encargos.*campo);
    if (r.tipo.ProdutoBikeUsada) taxa.setValue(0);
    valor.setValue(r.VlCalculado1.value() * taxa.value() * 0.01);
}

} // namespace

// The forced zero comes before the memory, so a rate the user typed wins even over it. The value
// is taken on eNF: 10 percent of 200 is 20.
void CalculaIpiEntrada(Registro& r) {
    r.LiberaCampo(r.eIPI_Entrada);
    r.vIPI_Entrada.setValue(0);
    if (r.tipo.ProdutoBikeUsada || (r.tipo.ProdutoGraxaOleo && regras(r).ipiEntradaZeroGraxaOleo)) {
        r.BloqueiaCampo(r.eIPI_Entrada);
        r.eIPI_Entrada.setValue(0);
    }
    aplicaMemoria(r.eIPI_Entrada, r.memIPI);
    const double taxa = r.eIPI_Entrada.value();
    if (taxa > 0) r.vIPI_Entrada.setValue(taxa / 100 * r.eNF.value());
}

void CalculaSubstituicao(Registro& r) {
    if (r.tipo.ProdutoBikeUsada) r.eSubstituicao.setValue(0);
    // The word may stand anywhere in the description; electric bicycles keep their rate. A typed
    // rate, applied next, still overrides this zero.
    if (regras(r).stZeroBicicleta && contains(r.descricao(), "BICICLETA") && !r.tipo.ProdutoBikeEletrica)
        r.eSubstituicao.setValue(0);
    aplicaMemoria(r.eSubstituicao, r.memSubstituicao);
    const double taxa = r.eSubstituicao.value();
    if (taxa > 0) r.vSubstituicao.setValue(taxa / 100 * r.eNF.value());
    else r.vSubstituicao.setValue(0);
}

// Must run after CalculaIpiEntrada and CalculaSubstituicao, whose values are part of the base.
// With eNF 200, IPI 20 and substitution 30 the base is 250, and a rate of 4 gives 10.
void CalculaPisCofinsEntrada(Registro& r) {
    r.vPIS_Entrada.setValue(0);
    r.vCofins_Entrada.setValue(0);
    if (r.tipo.ProdutoBikeUsada) {
        r.ePIS_Entrada.setValue(0);
        r.eCofins_Entrada.setValue(0);
    }
    const double base = r.eNF.value() + r.vIPI_Entrada.value() + r.vSubstituicao.value();
    const double pis = r.ePIS_Entrada.value();
    if (pis > 0) r.vPIS_Entrada.setValue(pis / 100 * base);
    const double cofins = r.eCofins_Entrada.value();
    if (cofins > 0) r.vCofins_Entrada.setValue(base * (cofins / 100));
}

void CalculaFrete(Registro& r) {
    if (r.tipo.ProdutoBikeUsada) r.eFrete.setValue(0);
    // Freight is charged on the order value, not on eNF. These reads lie outside the try, so an
    // unreadable order value still throws; only the freight rate is forgiven.
    const double base = r.ePedido.value() + r.vSubstituicao.value() + r.vIPI_Entrada.value();
    try {
        r.vFrete.setValue(r.eFrete.value() / 100 * base);
    } catch (const ConversionError&) {
        r.vFrete.setValue(0); // a freight rate that does not read counts as no freight
    }
}

void CalculaIcmsEntrada(Registro& r) {
    r.vICMS_Entrada.setValue(0);
    const StoreInfo& loja = regras(r);
    // The store's rate replaces only a rate above 0; a product that came in with 0 stays at 0.
    if (loja.icmsEntradaForaLinhaM > 0 && r.produto.Filo != "M" && !r.tipo.ProdutoGraxaOleo &&
        r.eICMS_Entrada.value() > 0)
        r.eICMS_Entrada.setValue(loja.icmsEntradaForaLinhaM);
    if (loja.icmsEntradaZeroGraxaOleo && r.tipo.ProdutoGraxaOleo) r.eICMS_Entrada.setValue(0);
    // A substitution rate other than 0 rules out entry ICMS, so CalculaSubstituicao has to settle
    // that rate first. The typed-value memory is applied afterwards and can still bring a rate
    // back.
    if (r.tipo.ProdutoBikeUsada || r.eSubstituicao.value() != 0) r.eICMS_Entrada.setValue(0);
    aplicaMemoria(r.eICMS_Entrada, r.memICMS);
    const double taxa = r.eICMS_Entrada.value();
    if (taxa > 0) r.vICMS_Entrada.setValue(taxa / 100 * (r.eNF.value() + r.vIPI_Entrada.value()));
}

// The profiles differ in which entry taxes count. A adds PIS and Cofins, and drops ICMS for tyres,
// tubes, grease and oil of line M. C adds both PIS/Cofins and ICMS for imported goods; the
// remaining cases leave PIS and Cofins out.
void CalculaValorFabrica(Registro& r, Perfil p) {
    const bool importado = r.produto.Origem == 1;
    if (p == Perfil::A) {
        r.eValorFabrica.setValue(r.ePedido.value() + r.vIPI_Entrada.value() + r.vPIS_Entrada.value() +
                                 r.vCofins_Entrada.value() + r.vSubstituicao.value() + r.vFrete.value());
        const bool semCredito = r.produto.Filo == "M" && (r.tipo.ProdutoPneuOuCamara || r.tipo.ProdutoGraxaOleo);
        if (!semCredito) r.eValorFabrica.setValue(r.eValorFabrica.value() + r.vICMS_Entrada.value());
    } else if (p == Perfil::C && importado) {
        r.eValorFabrica.setValue(r.ePedido.value() + r.vIPI_Entrada.value() + r.vICMS_Entrada.value() +
                                 r.vPIS_Entrada.value() + r.vCofins_Entrada.value() + r.vSubstituicao.value() +
                                 r.vFrete.value());
    } else {
        r.eValorFabrica.setValue(r.ePedido.value() + r.vIPI_Entrada.value() + r.vICMS_Entrada.value() +
                                 r.vSubstituicao.value() + r.vFrete.value());
    }
}

// The result is a percentage that ReduzPorCat applies later; 100 means no reduction.
void CalculaCat(Registro& r) {
    r.BloqueiaCampo(r.eCAT);
    const StoreInfo& loja = regras(r);
    r.eCAT.setValue(loja.cat);
    if (loja.catCheiaPneuVipalLinhaM && contains(r.descricao(), "VIPAL") && r.produto.Filo == "M" &&
        r.tipo.ProdutoPneuOuCamara)
        r.eCAT.setValue(100);
}

void CalculaIpiSaida(Registro& r) {
    r.BloqueiaCampo(r.eIPI_Saida);
    r.eIPI_Saida.setValue(0);
    r.vIPI_Saida.setValue(0);
    if (regras(r).ipiSaidaMetadeImportado && r.produto.Origem == 1) {
        // Half the product's rate is charged on the cash price, and the entry IPI is then taken
        // off. A rate of 10 becomes 5; on 1000 that is 50, and with 20 paid on entry 30 remains.
        const double taxa = r.produto.Ipi_Saida / 2;
        r.eIPI_Saida.setValue(taxa);
        if (taxa > 0) {
            r.vIPI_Saida.setValue(r.VlCalculado1.value() * (taxa / 100));
            r.vIPI_Saida.setValue(r.vIPI_Saida.value() - r.vIPI_Entrada.value());
        }
    }
}

void CalculaDespesas(Registro& r) {
    r.BloqueiaCampo(r.eDespesas);
    r.vDespesas.setValue(0);
    const std::string& d = r.descricao();
    const bool especial = r.tipo.ProdutoPneu || startsWith(d, "OLEO") || startsWith(d, "BICICLETA");
    const PriceTable t = priceTableOf(r.codigo());
    // For a code outside every price table the rate already in the field stays and is used below.
    if (const Despesas* faixa = despesasDaTabela(t)) {
        double taxa = especial ? faixa->especial : faixa->comum;
        if (t == PriceTable::Normal && r.tipo.ProdutoBikeUsada) taxa = 10;
        // Tested last, so the tube rate overrides both the special rate and the 10 of a used
        // bicycle.
        if (r.tipo.ProdutoCamara) taxa = faixa->camara;
        r.eDespesas.setValue(taxa);
    }
    const double taxa = r.eDespesas.value();
    if (taxa > 0) r.vDespesas.setValue(r.VlCalculado1.value() * (taxa / 100));
}

void CalculaIrpj(Registro& r) { encargo(r, r.eIRPJ, r.vIRPJ, &Encargos::irpj); }
void CalculaCsll(Registro& r) { encargo(r, r.eCSLL, r.vCSLL, &Encargos::csll); }
void CalculaPrevidencia(Registro& r) {
    r.BloqueiaCampo(r.ePREVIDENCIA);
    encargo(r, r.ePREVIDENCIA, r.vPrevidencia, &Encargos::previdencia);
}
void CalculaFgts(Registro& r) { encargo(r, r.eFGTS, r.vFGTS, &Encargos::fgts); }

// Runs after the six values are computed and before CalculaCustoSaida adds them up. It scales in
// place, so a second call without recomputing them would reduce them twice. With a CAT of 60, a
// value of 50 becomes 30. Values at or below zero are left alone, which matters for an exit IPI
// smaller than the entry IPI. ICMS, FGTS and expenses are not scaled.
void ReduzPorCat(Registro& r) {
    const double cat = r.eCAT.value();
    if (cat >= 100) return;
    const double f = cat / 100;
    for (Edit* e : {&r.vIPI_Saida, &r.vPIS_Saida, &r.vCofins_Saida, &r.vCSLL, &r.vIRPJ, &r.vPrevidencia}) {
        const double v = e->value();
        if (v > 0) e->setValue(v * f);
    }
}

void CalculaCustoSaida(Registro& r) {
    r.BloqueiaCampo(r.eCusto);
    r.eCusto.setValue(r.eValorFabrica.value() + r.vDespesas.value() + r.vPrevidencia.value() + r.vFGTS.value() +
                      r.vIRPJ.value() + r.vCSLL.value() + r.vIPI_Saida.value() + r.vICMS_Saida.value() +
                      r.vPIS_Saida.value() + r.vCofins_Saida.value());
}

void CalculaValorFilial(Registro& r) {
    r.BloqueiaCampo(r.eFilial);
    double icms = r.vICMS_Saida.value();
    // Only the local copy is cleared; the ICMS field and the cost built from it keep their value.
    if (regras(r).filialSemIcmsImportadoM && r.produto.Filo == "M" && r.produto.Origem == 1) icms = 0;
    const double impostos = r.vIPI_Saida.value() + r.vPIS_Saida.value() + r.vCofins_Saida.value() + icms +
                            r.vPrevidencia.value() + r.vCSLL.value() + r.vIRPJ.value() + r.vFGTS.value() +
                            0.05 * r.VlCalculado1.value();
    // The branch bears half of the taxes plus half of 5 percent of the cash price. Factory value
    // 500, taxes 100 and cash price 1000 give 500 + (100 + 50) / 2 = 575.
    r.eFilial.setValue(r.eValorFabrica.value() + impostos / 2);
}

// The margin is a share of the price, not of the cost: cost 750 at price 1000 gives 25. When it
// returns false, out is untouched.
bool margem(double custo, double precoVista, double& out) {
    if (precoVista == 0) return false;
    const double x = 100 - custo * 100 / precoVista;
    out = roundToStep(x, 0.01);
    return true;
}

uint32_t corDaMargem(double lucro) { return lucro < 0 ? color::Red : lucro > 0 ? color::Blue : color::Black; }

void CalculaLucro(Registro& r) {
    r.BloqueiaCampo(r.eLucro);
    double m = 0;
    // With a cash price of 0 the previous margin and its colour stay in place.
    if (!margem(r.eCusto.value(), r.VlCalculado1.value(), m)) return;
    r.eLucro.setValue(m);
    const double shown = r.eLucro.value();
    r.eLucro.setFontColor(corDaMargem(shown));
}

void CalculaLucroBalcao(Registro& r) {
    try {
        // All three fields are read before either margin is written, so one unreadable field
        // leaves both unchanged.
        const double custo = r.eCusto.value();
        const double b5 = r.VlBalcao5.value();
        const double b6 = r.VlBalcao6.value();
        if (b5 != 0) r.eDifBalcao1.setValue((1 - custo / b5) * 100);
        if (b6 != 0) r.eDifBalcao2.setValue((1 - custo / b6) * 100);
    } catch (const ConversionError&) {
        // A field being typed that does not read yet leaves the counter margins as they are.
    }
}

} // namespace tarvelo
