#include "UTarvelo/TFormPrincipal.h"

#include "record/CodeRanges.h"
#include "record/Numeric.h"

#include <algorithm>
#include <cmath>

namespace tarvelo {

namespace {

// The stores with a row of their own in the purchase panel: store name and cell prefix, in the
// store table's order.
struct LinhaCompras {
    const char* loja;
    const char* prefixo;
};
const std::vector<LinhaCompras>& linhasCompras() {
    static const std::vector<LinhaCompras> linhas = [] {
        std::vector<LinhaCompras> v;
        for (const StoreInfo& s : stores())
            if (s.comprasPrefix) v.push_back({s.name, s.comprasPrefix});
        return v;
    }();
    return linhas;
}

// The stores that "Rodapé Geral" visits, in its order.
const std::vector<const char*>& lojasRodapeGeral() {
    static const std::vector<const char*> lojas = [] {
        std::vector<const StoreInfo*> v;
        for (const StoreInfo& s : stores())
            if (s.ordemRodapeGeral > 0) v.push_back(&s);
        std::sort(v.begin(), v.end(), [](auto* a, auto* b) { return a->ordemRodapeGeral < b->ordemRodapeGeral; });
        std::vector<const char*> nomes;
        for (const StoreInfo* s : v) nomes.push_back(s->name);
        return nomes;
    }();
    return lojas;
}

// The footer's reads.
const char* const kVendas =
    "select m.data, p.codigo, current_date - m.data as dias, m.tipo_pedido as tipo, "
    "p.tipo_pagamento as pag, sum(p.quantidade) as quant, sum(p.quantidade * p.valor_unitario) as vendas, "
    "sum(p.quantidade * (p.valor_unitario - p.custo)) as lucro from pedidos_mestre m inner join "
    "pedidos_produtos p on (p.cod_pedido = m.pedido) where (m.data >= current_date - 366) and "
    "(p.codigo_referencia = :Codigo) group by 1,2,3,4,5";
const char* const kChegada =
    "select er.data, er.quantidade as quant, e.obs, e.fornecedor, er.estoque_anterior from entradaresumo er "
    "inner join entradas e on (e.codpro = er.id) where (er.id = :codigo) and (e.data = er.data) and "
    "(e.quant = er.quantidade)";
const char* const kAnteriores =
    "select first 3 e.data, e.quant, e.fornecedor from entradas e where e.codpro = :codigo and "
    "((e.obs like 'LAN%' and e.quant > 0 and e.obs not like 'BALAN%O' and e.cod_fornecedor is not null) "
    "or (e.obs = 'MONTAGEM - ENTRADA')) order by id desc";
const char* const kEstoqueFamilia = "Select Codigo, Estoque_Atual From Produtos Where Codigo_Referencia = :Codigo";

// Per-row cells of the purchase panel besides the grid: cell suffix and its footer source.
const char* const kPeriodos[] = {"30", "90", "366"};
const char* const kColunas[] = {"Normal", "50000", "60000", "70000", "80000", "AVista", "Total"};

constexpr int kColunaAVista = 5;
constexpr int kColunaTotal = 6;
constexpr int kLinhaTransferencias = 3;

// The grid column of a sold code: normal up to 4 999 999, then the four promotion tables;
// the 90 000 table and anything above has none.
int colunaDoCodigo(long long codigo) {
    switch (priceTableOrTop(codigo)) {
    case PriceTable::None:
    case PriceTable::Normal: return 0;
    case PriceTable::T50: return 1;
    case PriceTable::T60: return 2;
    case PriceTable::T70: return 3;
    case PriceTable::T80: return 4;
    default: return -1;
    }
}

// A footer label read as the number it shows; an empty label counts as zero.
double valorDe(const Label& l) { return parseNumber(l.caption(), true); }

void somaQuantidade(Label* l, double q) { l->setCaption(formatThousands(std::llround(valorDe(*l) + q))); }
void somaValor(Label* l, double v) { l->setCaption(formatFixed(valorDe(*l) + v, 2, true)); }

std::string dataCurta(const QDate& d) { return d.isValid() ? d.toString("dd/MM/yyyy").toStdString() : std::string(); }

// Keeps the promotion panel unarmed while the footer empties and reloads it, so that unticking
// its boxes never deletes promotion rows; the flag is given back afterwards.
struct PainelDesarmado {
    bool& armado;
    bool antes;
    explicit PainelDesarmado(bool& a) : armado(a), antes(a) { armado = false; }
    ~PainelDesarmado() { armado = antes; }
};

// Stores that could not be read while visiting several, reported once at the end.
struct FalhasLojas {
    std::vector<std::string> lojas;
    std::string primeira;
    void anota(const std::string& loja, const DatabaseError& e) {
        lojas.push_back(loja);
        if (primeira.empty()) primeira = e.what();
    }
    void relata(const std::string& oQue) const {
        if (lojas.empty()) return;
        std::string nomes;
        for (const auto& l : lojas) nomes += (nomes.empty() ? "" : ", ") + l;
        throw DatabaseError(oQue + " sem as lojas que não puderam ser lidas: " + nomes + ".\n" + primeira);
    }
};

// The promotion panel holds the rows of the connected store, whatever store the footer is
// read from: a tick writes there. The footer reads `le` report whether they left the panel
// filled from the connected database; otherwise it is filled afterwards, also when a read failed.
template <class F>
void comPainelDaLoja(TFormPrincipal& t, F&& le) {
    bool painelLido = false;
    try {
        le(painelLido);
    } catch (...) {
        if (!painelLido && t.AIBZEB.connected()) {
            try {
                t.RecarregaPainelDaLoja();
            } catch (...) {
                // The first failure is the one the clerk is told about.
            }
        }
        throw;
    }
    if (!painelLido) t.RecarregaPainelDaLoja();
}

} // namespace

void TFormPrincipal::ligaRodape() {
    // The purchase panel: a row per store, with its name, the arrival, the stock, the grid's
    // period rows and the margins.
    int top = 20;
    for (const LinhaCompras& linha : linhasCompras()) {
        int left = 4;
        auto cell = [&](const std::string& sufixo, int largura, const std::string& caption = {}) {
            comprasLabels.push_back(std::make_unique<Label>(*this, std::string(linha.prefixo) + "_" + sufixo, caption));
            Label* l = comprasLabels.back().get();
            l->setParent(&panCompras);
            l->setLeft(left);
            l->setTop(top);
            l->setWidth(largura);
            left += largura + 2;
        };
        cell("Loja", 80, linha.loja);
        cell("Chegada", 70);
        cell("EstoqueAnterior", 50);
        cell("Quantidade", 50);
        cell("Estoque", 50);
        cell("Fornecedor", 160);
        for (const char* p : kPeriodos)
            for (const char* c : kColunas) cell(std::string(p) + "_" + c, 45);
        for (const char* p : kPeriodos) cell(std::string("Margem") + p, 45);
        top += 18;
    }
    panCompras.setVisible(false);

    // The store radio buttons: a click ticks the one clicked, unticks the others and shows its footer.
    for (size_t i = 0; i < footerStores.size(); ++i) {
        footerStores[i]->OnClick = [this, i] {
            for (size_t j = 0; j < footerStores.size(); ++j)
                if (j != i) footerStores[j]->setChecked(false);
            footerStores[i]->setChecked(true);
            MostraRodape();
        };
    }

    Button7.OnClick = [this] { RodapeGeral(); };
    Grupo.OnClick = [this] { CalculaMargensRodape(); };
}

void TFormPrincipal::MarcaRodapeDaLoja() {
    const int loja = storeIndex(eLojas.text());
    for (size_t i = 0; i < footerStores.size(); ++i) footerStores[i]->setChecked(static_cast<int>(i) == loja);
}

void TFormPrincipal::MostraRodape() {
    PainelDesarmado desarmado(painelArmado);
    comPainelDaLoja(*this, [&](bool& painelLido) { LeRodapeMarcado(painelLido); });
}

void TFormPrincipal::RecarregaPainelDaLoja() {
    const std::string estoque = Label15.caption(); // the footer's stock, not the connected store's
    CarregaPainelPromocoes();
    Label15.setCaption(estoque);
}

void TFormPrincipal::LeRodapeMarcado(bool& painelLido) {
    LimpaRodape();
    int marcado = -1;
    for (size_t i = 0; i < footerStores.size(); ++i)
        if (footerStores[i]->checked()) {
            marcado = static_cast<int>(i);
            break;
        }
    if (marcado < 0) return;
    ZeraRodape();
    rodapeLido = true;
    bool parcial = false; // a total that lacks stores is shown, and said to lack them

    // A store whose database is the connected one fills the panel as it reads its footer.
    auto leDaLoja = [&](const QString& local) {
        const bool daLoja = !painelLido && local == BaseAtual;
        TrocaTemporaria(local, [&] { LeRodape(daLoja); });
        painelLido = painelLido || daLoja;
    };
    try {
        if (marcado < kStoreCount) {
            lojaLida = stores()[marcado].name;
            const QString local = module().locations.store(marcado);
            // The footer of the connected store needs no switch.
            if (AIBZEB.connected() && local == BaseAtual && AIBZEB.databaseName() == BaseAtual) {
                LeRodape(true);
                painelLido = true;
            } else {
                leDaLoja(local);
            }
            return;
        }

        // "TOTAL GERAL": the footer of every store database added up, the stores in list order,
        // each read through a temporary switch that brings the connection back to BaseAtual.
        // A store that cannot be read is left out and the others are still added; once all are
        // visited the clerk is told, through the error handler (dialog and ZEBError.log), which
        // stores the total lacks, so a partial total is never taken for the whole chain.
        rodapeSomando = true;
        chegadaSomada = QDate();
        estoqueSomado = 0;
        estoqueVisto = false;
        struct FimSoma {
            bool& somando;
            ~FimSoma() { somando = false; }
        } fimSoma{rodapeSomando};
        FalhasLojas falhas;
        grpChegadas.setCaption("Chegadas (todas as lojas)");
        for (int i = 0; i < kStoreCount; ++i) {
            lojaLida = stores()[i].name;
            try {
                leDaLoja(module().locations.store(i));
            } catch (const DatabaseError& e) {
                // The way back to BaseAtual failed too: nothing more can be read.
                if (!AIBZEB.connected()) throw;
                falhas.anota(stores()[i].name, e);
            }
        }
        Panel1.setVisible(false);
        parcial = true;
        falhas.relata("O TOTAL GERAL do rodapé foi somado");
    } catch (...) {
        Panel1.setVisible(false);
        if (!parcial) RodapeNaoLido(); // a read cut short shows nothing rather than part of it
        throw;
    }
}

long long TFormPrincipal::referenciaRodape() const {
    return toIntDef(QString::fromStdString(lblCodigo.caption()).trimmed().toStdString());
}

std::vector<BoundSql> TFormPrincipal::LeiturasRodape(bool comPainel) const {
    const long long R = referenciaRodape();
    std::vector<BoundSql> l{{kVendas, {{":Codigo", R}}}, {kChegada, {{":codigo", R}}}};
    // While the stores are summed the earlier arrivals are read only for a newer arrival.
    if (!rodapeSomando) l.push_back({kAnteriores, {{":codigo", R}}});
    l.push_back(comPainel ? promocoes_->LeituraPainel(codigoReferencia())
                          : BoundSql{kEstoqueFamilia, {{":Codigo", codigoReferencia()}}});
    return l;
}

void TFormPrincipal::LeRodape(bool comPainel) {
    const long long R = referenciaRodape();
    const QDate hoje = clock().today();
    // The footer's reads go to the store's database together.
    Connection::ReadAhead antecipadas(AIBZEB);
    Qry_Geral.readAhead(LeiturasRodape(comPainel));

    MostraProgresso("Rodapé.... Colhendo informações de Vendas");
    MostraProgresso("Rodapé.... Colhendo informações de Vendas nos últimos 366 dias");
    const Rows vendasRows = Qry_Geral.open(kVendas, {{":Codigo", R}});

    MostraProgresso("Rodapé.... Mostrando valores");
    auto& g = gradeQuantidades;
    for (int i = 0; i < vendasRows.size(); ++i) {
        const long long codigo = vendasRows.integer(i, "codigo");
        const long long dias = vendasRows.integer(i, "dias");
        const bool transferencia = vendasRows.text(i, "tipo").trimmed() == "TRANSFERENCIA";
        const long long pag = vendasRows.integer(i, "pag");
        const double q = vendasRows.number(i, "quant");
        const int col = colunaDoCodigo(codigo);

        auto porPeriodo = [&](int coluna) {
            if (dias <= 30) somaQuantidade(g[0][coluna], q);
            if (dias <= 90) somaQuantidade(g[1][coluna], q);
            if (dias <= 366) somaQuantidade(g[2][coluna], q);
        };
        if (col >= 0) {
            if (transferencia) somaQuantidade(g[kLinhaTransferencias][col], q);
            else porPeriodo(col);
        }
        if (pag == 1 && !transferencia) porPeriodo(kColunaAVista);

        // Period totals leave the cash column out; the transfers' total takes all six cells.
        for (int r = 0; r < 3; ++r) {
            double t = 0;
            for (int c = 0; c < kColunaAVista; ++c) t += valorDe(*g[r][c]);
            g[r][kColunaTotal]->setCaption(formatThousands(std::llround(t)));
        }
        double tt = 0;
        for (int c = 0; c < kColunaTotal; ++c) tt += valorDe(*g[kLinhaTransferencias][c]);
        g[kLinhaTransferencias][kColunaTotal]->setCaption(formatThousands(std::llround(tt)));

        // The money block counts every line of the period, by the age of the order today.
        const QDate data = vendasRows.value(i, "data").toDate();
        const qint64 idade = data.isValid() ? data.daysTo(hoje) : 0;
        const double v = vendasRows.number(i, "vendas");
        const double l = vendasRows.number(i, "lucro");
        if (idade <= 30) {
            somaValor(vendas[0], v);
            somaValor(lucros[0], l);
        }
        if (idade <= 90) {
            somaValor(vendas[1], v);
            somaValor(lucros[1], l);
        }
        if (idade <= 366) {
            somaValor(vendas[2], v);
            somaValor(lucros[2], l);
        }
    }

    MostraProgresso("Rodapé... Última Chegada e estoque");
    const Rows chegada = Qry_Geral.open(kChegada, {{":codigo", R}});
    const QDate dataChegada = chegada.empty() ? QDate() : chegada.value(0, "data").toDate();
    // While summing the stores, the arrivals shown are those of the store with the latest one.
    const bool mostraChegadas = !rodapeSomando || !chegadaSomada.isValid() ||
                                (dataChegada.isValid() && dataChegada > chegadaSomada);
    if (mostraChegadas) {
        // The block names the store its arrival is from: while summing, the one with the latest.
        if (!rodapeSomando) grpChegadas.setCaption("Chegadas em " + lojaLida);
        else if (!chegada.empty()) grpChegadas.setCaption("Chegadas: a última foi em " + lojaLida);
        if (chegada.empty()) {
            Label12->setCaption("");
            Label13->setCaption("");
            LblUltimaChegada->setCaption("Não houve lançamentos desse código");
        } else {
            Label12->setCaption(dataCurta(dataChegada));
            eDataEntrada.setDate(dataChegada);
            Label13->setCaption(chegada.text(0, "estoque_anterior").toStdString());
            const QString fornecedor = chegada.text(0, "fornecedor").trimmed();
            LblUltimaChegada->setCaption((fornecedor.isEmpty() ? chegada.text(0, "obs") : fornecedor).toStdString());
            Label17->setCaption(chegada.text(0, "quant").toStdString());
            if (rodapeSomando) {
                chegadaSomada = dataChegada;
                for (Label* l : {Label44, Label48, Label56, Label58}) l->setCaption("");
            }
        }

        const Rows anteriores = Qry_Geral.open(kAnteriores, {{":codigo", R}});
        if (anteriores.size() >= 2) {
            Label44->setCaption(dataCurta(anteriores.value(1, "data").toDate()));
            Label48->setCaption(anteriores.text(1, "quant").toStdString());
        }
        if (anteriores.size() >= 3) {
            Label56->setCaption(dataCurta(anteriores.value(2, "data").toDate()));
            Label58->setCaption(anteriores.text(2, "quant").toStdString());
        }
    }

    // The panel shows this store's stock; while summing, the stores' stocks are added up.
    if (rodapeSomando) Label15.setCaption("");
    if (comPainel) CarregaPainelPromocoes();
    else LeEstoqueDaFamilia();
    if (rodapeSomando) {
        if (!Label15.caption().empty()) {
            estoqueSomado += std::llround(valorDe(Label15));
            estoqueVisto = true;
        }
        Label15.setCaption(estoqueVisto ? formatThousands(estoqueSomado) : std::string());
    }

    Panel1.setVisible(false);
    CalculaMargensRodape();

    // The purchase panel's row of the store shown, filled once the margins are known.
    if (panCompras.visible()) {
        const int marcado = [&] {
            for (size_t i = 0; i < footerStores.size(); ++i)
                if (footerStores[i]->checked()) return static_cast<int>(i);
            return -1;
        }();
        for (const LinhaCompras& linha : linhasCompras()) {
            if (marcado < 0 || marcado >= kStoreCount || storeIndex(linha.loja) != marcado) continue;
            auto cell = [&](const std::string& sufixo, const std::string& texto) {
                if (Control* c = find(std::string(linha.prefixo) + "_" + sufixo)) c->setCaption(texto);
            };
            cell("Chegada", Label12->caption());
            cell("EstoqueAnterior", Label13->caption());
            cell("Quantidade", Label17->caption());
            cell("Estoque", Label15.caption());
            cell("Fornecedor", LblUltimaChegada->caption());
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 7; ++c) cell(std::string(kPeriodos[r]) + "_" + kColunas[c], g[r][c]->caption());
                cell(std::string("Margem") + kPeriodos[r], margens[r]->caption());
            }
        }
    }
}

void TFormPrincipal::LeEstoqueDaFamilia() {
    const Rows r = Qry_Geral.open(kEstoqueFamilia, {{":Codigo", codigoReferencia()}});
    for (int i = 0; i < r.size(); ++i)
        if (!tabelaDoCodigo(r.integer(i, "Codigo"))) Label15.setCaption(formatThousands(r.integer(i, "Estoque_Atual")));
}

void TFormPrincipal::RodapeGeral() {
    if (toIntDef(QString::fromStdString(eCodigo.text()).trimmed().toStdString()) <= 0) return;
    PainelDesarmado desarmado(painelArmado);
    LimpaRodape();
    // Rows left from another product are emptied; store names stay.
    for (const auto& l : comprasLabels)
        if (l->name().size() < 5 || l->name().compare(l->name().size() - 5, 5, "_Loja") != 0) l->setCaption("");
    panCompras.setLeft(1);
    panCompras.setTop(2);
    panCompras.setVisible(true);

    // Every store is visited even when one cannot be read; the missing ones are told at the end.
    // Each visit empties the panel first, so only the last one can leave it filled.
    FalhasLojas falhas;
    comPainelDaLoja(*this, [&](bool& painelLido) {
        for (const char* loja : lojasRodapeGeral()) {
            const int i = storeIndex(loja);
            for (size_t j = 0; j < footerStores.size(); ++j) footerStores[j]->setChecked(static_cast<int>(j) == i);
            painelLido = false;
            try {
                LeRodapeMarcado(painelLido);
            } catch (const DatabaseError& e) {
                if (!AIBZEB.connected()) throw;
                falhas.anota(loja, e);
            }
        }
    });
    falhas.relata("O Rodapé Geral foi mostrado");
}

void TFormPrincipal::CalculaMargensRodape() {
    if (!rodapeLido) return; // no footer, no margins
    for (int i = 0; i < 3; ++i) {
        const double v = valorDe(*vendas[i]);
        const double l = valorDe(*lucros[i]);
        margens[i]->setCaption(v != 0 && l != 0 ? formatFixed(l / v * 100, 1, true) : std::string("0,0"));
    }
}

} // namespace tarvelo
