/*
 * Connects the record's fields to the calculation. ligaCalculo installs handlers that remember
 * typed values on entry, store them and recalculate on exit, and keep the prices in step with one
 * another. Two kinds of memory live in the record: entry and exit values for the three entry
 * rates, and single remembered values for the exit ICMS and the currency quotations. The handlers
 * hold references or pointers into the record, so it must stay at the same address while they can
 * fire.
 */
#include "engine/Engine.h"
#include "record/Numeric.h"

namespace tarvelo {

namespace {

// A value remembered from a field; text that does not read counts as 0 (the calculation
// itself stops at that field).
double lido(const Edit& e) {
    try {
        return e.value();
    } catch (const ConversionError&) { return 0; }
}

void tocadoECalcula(Registro& r) {
    // Set before Calcular, so the change stays recorded even if the calculation throws on an
    // unreadable field.
    r.CalculoAlterado = true;
    Calcular(r);
}

} // namespace

void ligaCalculo(Registro& r) {
    for (Edit* e : {&r.eNF, &r.eDolarEntrada, &r.ePedido, &r.eDolarEntradaCalculado, &r.ePIS_Entrada,
                    &r.eCofins_Entrada, &r.eFrete, &r.eValorFabrica, &r.eCAT, &r.ePIS_Saida, &r.eCofins_Saida,
                    &r.ePREVIDENCIA, &r.eFilial, &r.eCusto, &r.eLucro})
        e->OnExit = [&r] { tocadoECalcula(r); };

    // The typed-value memory of the three entry rates.
    struct Lembrado {
        Edit* campo;
        Registro::Memoria* mem;
    };
    // Each handler copies l because the list dies with the loop; its pointers lead into the record
    // and stay valid. The exit value must be stored before recalculating, since the components
    // compare it with the entry value to decide whether the typed rate wins.
    for (Lembrado l : {Lembrado{&r.eIPI_Entrada, &r.memIPI}, Lembrado{&r.eSubstituicao, &r.memSubstituicao},
                       Lembrado{&r.eICMS_Entrada, &r.memICMS}}) {
        l.campo->OnEnter = [l] { l.mem->entrada = lido(*l.campo); };
        l.campo->OnExit = [&r, l] {
            l.mem->saida = lido(*l.campo);
            tocadoECalcula(r);
        };
    }

    r.eFrete.OnEnter = [&r] {
        // A substitution rate above 0 excludes entry ICMS, so that rate is cleared before the
        // calculation reads it.
        if (lido(r.eSubstituicao) > 0) r.eICMS_Entrada.setValue(0);
        Calcular(r);
    };

    r.eICMS_Saida.OnEnter = [&r] {
        // Brings back the rate last left in this field; a remembered 0 restores nothing.
        if (r.memICMSSaida > 0) r.eICMS_Saida.setValue(r.memICMSSaida);
    };
    r.eICMS_Saida.OnExit = [&r] {
        r.CalculoAlterado = true;
        r.memICMSSaida = lido(r.eICMS_Saida);
        Calcular(r);
    };

    r.eDataEntrada.OnEnter = [&r] {
        // Only the exit half is refreshed. If the current rate differs from the one remembered on
        // entry, later calculations treat it as typed.
        r.memSubstituicao.saida = lido(r.eSubstituicao);
        r.segundaPassagemFora = false;
    };

    // A quotation changed since its field was entered dates itself today.
    struct Cotacao {
        Edit* valor;
        Edit* data;
        double* lembrado;
    };
    for (Cotacao c : {Cotacao{&r.eDolarNegociado, &r.eDtDolarNegociado, &r.cotacaoLembrada[0]},
                      Cotacao{&r.eDolarCalculado, &r.eDtDolarCalculado, &r.cotacaoLembrada[1]},
                      Cotacao{&r.eDolarPago, &r.eDtDolarPago, &r.cotacaoLembrada[2]},
                      Cotacao{&r.eDolarRecalculado, &r.eDtDolarRecalculado, &r.cotacaoLembrada[3]}}) {
        c.valor->OnEnter = [c] { *c.lembrado = lido(*c.valor); };
        c.data->OnEnter = [&r, c] {
            // Runs when the date field is entered: 5.10 remembered and 5.25 now sets today's date,
            // while an unchanged quotation keeps its date.
            if (lido(*c.valor) != *c.lembrado) c.data->setDate(r.clock().today());
        };
    }

    // The date and the read-only price displays recalculate in automatic mode only.
    std::vector<Edit*> automaticos = {&r.eData};
    for (Edit* e : r.atuais) automaticos.push_back(e);
    for (Edit* e : r.veldra) automaticos.push_back(e);
    for (Edit* e : automaticos)
        e->OnExit = [&r] {
            // The change is recorded in manual mode too; only the recalculation depends on the
            // check box.
            r.CalculoAlterado = true;
            if (r.chCalculado.checked()) Calcular(r);
        };

    r.btCalcular.OnClick = [&r] { Calcular(r); };

    // Price-first: the cash price derives the others and recalculates.
    r.VlCalculado1.OnExit = [&r] {
        // The other prices are derived first so that the calculation runs on the new set.
        DerivaPrecos(r);
        Calcular(r);
    };
    // The price levels form a chain: each one is snapped to a standard price with the level before
    // it as its floor, 1 for 2, 2 for 3 and 3 for 4.
    r.VlCalculado2.OnExit = [&r] {
        r.CalculoAlterado = true;
        r.VlCalculado2.setValue(PrecoPadrao(r, r.VlCalculado2.value(), r.VlCalculado1.value()));
    };
    r.VlCalculado3.OnExit = [&r] {
        r.VlCalculado3.setValue(PrecoPadrao(r, r.VlCalculado3.value(), r.VlCalculado2.value()));
    };
    r.VlCalculado4.OnExit = [&r] {
        r.VlCalculado4.setValue(PrecoPadrao(r, r.VlCalculado4.value(), r.VlCalculado3.value()));
    };
    auto balcao6 = [&r] { r.VlBalcao6.setValue(r.VlBalcao5.value() * (r.LojaBalcaoPorFaixa ? 1.1 : 1.05)); };
    r.VlBalcao6.OnEnter = balcao6;
    r.eDifBalcao2.OnEnter = balcao6;

    // These fire while a field is still being typed, which is why CalculaLucroBalcao tolerates
    // text that does not read.
    for (Edit* e : {&r.eCusto, &r.VlBalcao5, &r.VlBalcao6}) e->OnChange = [&r] { CalculaLucroBalcao(r); };

    r.vlrFora2.OnExit = [&r] { DerivaFora(r); };
}

} // namespace tarvelo
