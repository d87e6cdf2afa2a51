#include "record/CodeRanges.h"
#include "engine/Engine.h"
#include "record/Numeric.h"
#include "data/Stores.h"
#include "UTarvelo/TFormPrincipal.h"

#include <cmath>

namespace tarvelo {

namespace {
std::string dinheiro(double v) { return formatFixed(v, 2, true); }

// Two prices the clerk would see as different: they differ at the cent.
bool diferem(const Edit& a, const Edit& b) {
    try {
        return roundField(a.value(), 2) != roundField(b.value(), 2);
    } catch (const ConversionError&) {
        return false; // a field being typed that is not a number yet
    }
}
} // namespace

void TFormPrincipal::ligaConferencia() {
    btOutrasLojas.setTabStop(false); // reached by its key; the tab order stays as it is
    btOutrasLojas.OnClick = [this] { ConsultaOutrasLojas(); };
}

void TFormPrincipal::AtualizaConferencia() {
    // While a store is being chosen by letters the header keeps the store the screen is on.
    lblLoja.setCaption(typeAheadRemainingMs() >= 0 ? LojaAnterior : loja());
    // A reset record shows nothing to review: no highlighted price, no family rows.
    const bool carregado = !registroResetado && (!lblCodigo.caption().empty() || semBanco);
    for (size_t i = 0; i < calculados.size(); ++i)
        calculados[i]->setColor(carregado && diferem(*calculados[i], *atuais[i]) ? color::Highlight : color::White);

    // The variants' rows exactly as the save computes them.
    std::vector<Grid::Row> linhas;
    if (carregado) try {
            const long long proprio = codigo();
            for (const LinhaGravacao& l : LinhasGravacao()) {
                if (l.codigo == 0 || l.codigo == proprio) continue;
                const PriceTableInfo* t = priceTableInfo(l.codigo);
                Grid::Row r{{t ? std::string(t->messageLabel) : l.tabela}, {std::to_string(l.codigo)}};
                for (double p : l.p) r.push_back({dinheiro(p)});
                r.push_back({dinheiro(l.custo)});
                double lucro = 0;
                if (margem(l.custo, l.p[0], lucro)) r.push_back({dinheiro(lucro), !(roundField(lucro, 2) > 0)});
                else r.push_back({""});
                linhas.push_back(std::move(r));
            }
        } catch (const std::exception&) {
            linhas.clear(); // a field that is not a number: the save would stop too
        }
    gridFamilia.setRows(std::move(linhas));
    if (codigoLojas != 0 && codigoLojas != codigo()) {
        gridLojas.setRows({});
        codigoLojas = 0;
    }
}

void TFormPrincipal::ConsultaOutrasLojas() {
    const long long cod = codigo();
    gridLojas.setRows({});
    codigoLojas = 0;
    if (cod <= 0 || semBanco) return;
    std::vector<Grid::Row> linhas;
    const std::vector<std::string> nomes = storeNames();
    for (int i = 0; i < kStoreCount; ++i) {
        MostraProgresso("Consultando o código " + std::to_string(cod) + " na loja " + nomes[i]);
        Grid::Row r{{nomes[i]}};
        try {
            TrocaTemporaria(module().locations.store(i), [&] {
                Rows q = Qry_Geral.open("Select p.Veldra1, p.Estoque_Atual, c.Lucro, c.Data From Produtos p "
                                        "Left Join Calculo c On c.Codigo = p.Codigo Where p.Codigo = :Codigo",
                                        {{":Codigo", cod}});
                if (q.empty()) {
                    r.push_back({"sem cadastro"});
                    return;
                }
                r.push_back({dinheiro(q.number(0, "Veldra1"))});
                const bool calculado = !q.value(0, "Data").isNull();
                r.push_back({calculado ? dinheiro(q.number(0, "Lucro")) : ""});
                r.push_back({calculado ? q.value(0, "Data").toDate().toString("dd/MM/yyyy").toStdString() : ""});
                r.push_back({formatThousands(q.integer(0, "Estoque_Atual"))});
            });
        } catch (const std::exception& e) {
            // One store out of reach is named in its row; the others are still read.
            r.resize(1);
            r.push_back({std::string("não foi possível ler: ") + e.what(), true});
        }
        r.resize(gridLojas.columns().size());
        linhas.push_back(std::move(r));
    }
    Panel1.setVisible(false);
    gridLojas.setRows(std::move(linhas));
    codigoLojas = cod;
}

} // namespace tarvelo
