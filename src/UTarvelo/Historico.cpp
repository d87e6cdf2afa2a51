#include "engine/Engine.h"
#include "record/Numeric.h"
#include "UTarvelo/TFormMargem.h"
#include "UTarvelo/TFormPrincipal.h"

#include <stdexcept>

namespace tarvelo {

namespace {

// The file name of a stored path, whether its folders are separated the Windows way or not.
std::string nomeDoArquivo(const std::string& caminho) {
    const size_t corte = caminho.find_last_of("/\\");
    return corte == std::string::npos ? caminho : caminho.substr(corte + 1);
}

std::string dinheiro(double v) { return formatFixed(v, 2, true); }

// A rate that does not read counts as 0, as the typed-value memory reads it.
double lido(const Edit& e) {
    try {
        return e.value();
    } catch (const ConversionError&) { return 0; }
}

// The history's rows as the panel's table shows them: read-only, the current row the chosen one.
class DadosHistorico : public GridData {
public:
    explicit DadosHistorico(TFormPrincipal& tela) : tela_(tela) {}
    int rowCount() const override { return static_cast<int>(tela_.historico.size()); }
    bool numericField(const std::string& field) const override { return coluna(field) >= kPrimeiroValor; }
    std::string cellText(int row, const std::string& field) const override {
        const int c = coluna(field);
        const auto& textos = tela_.historico.at(static_cast<size_t>(row)).textos;
        return c >= 0 && c < static_cast<int>(textos.size()) ? textos[static_cast<size_t>(c)] : std::string();
    }
    std::string editText(int row, const std::string& field) const override { return cellText(row, field); }
    void setCellText(int, const std::string& field, const std::string&) override {
        throw std::invalid_argument("the history's column " + field + " is read-only");
    }
    int currentRow() const override { return tela_.historicoLinha; }
    void setCurrentRow(int row) override { tela_.SelecionaHistorico(row); }
    // The margin in the colours eLucro gives it; a batch save's whole spreadsheet path.
    std::optional<uint32_t> cellColor(int row, const std::string& field) const override {
        if (field != "Lucro") return std::nullopt;
        return corDaMargem(tela_.historico.at(static_cast<size_t>(row)).lucro);
    }
    std::string cellHint(int row, const std::string& field) const override {
        // The whole text of a cell the panel's width cuts; for a spreadsheet, its whole path.
        return field == "arquivo" ? tela_.historico.at(static_cast<size_t>(row)).arquivo : cellText(row, field);
    }

private:
    static constexpr int kPrimeiroValor = 4; // the prices and values come after date, user, kind and file
    static int coluna(const std::string& field) {
        const auto& colunas = TFormPrincipal::colunasHistorico();
        for (size_t i = 0; i < colunas.size(); ++i)
            if (field == colunas[i].chave) return static_cast<int>(i);
        return -1;
    }
    TFormPrincipal& tela_;
};

} // namespace

const std::vector<TFormPrincipal::ColunaHistorico>& TFormPrincipal::colunasHistorico() {
    static const std::vector<ColunaHistorico> k = {
        {"data_hora", "Data e hora"},
        {"usuario", "Usuário"},
        {"lote", "Cálculo"},
        {"arquivo", "Planilha"},
        {"Vlr_AVista", "A Vista"},
        {"Vlr_30dd", "30 dias"},
        {"Vlr_3060dd", "30 60 dias"},
        {"Vlr_306090dd", "30 60 90 dias"},
        {"Vlr_Balcao1", "Balcão I"},
        {"Vlr_Balcao2", "Balcão I I"},
        {"Custo_Saida", "Custo de Saída"},
        {"Lucro", "Lucro"},
        {"Nota_Fiscal", "Nota Fiscal"},
        {"ICM_Entrada", "ICMS Entrada"},
        {"IPI", "IPI Entrada"},
    };
    return k;
}

void TFormPrincipal::ligaHistorico() {
    for (Control* c : std::initializer_list<Control*>{&Button8, &btUsarCalculo, &lblHistorico, &gridHistorico})
        c->setParent(&Panel2);
    btUsarCalculo.setEnabled(false);
    Button2.OnClick = [this] { MostraHistorico(); };
    Button8.OnClick = [this] { FechaHistorico(); };
    btUsarCalculo.OnClick = [this] { UsaCalculoHistorico(); };
    // Enter on a row of the table uses it (on the panel's buttons it presses them, as on any button).
    gridHistorico.OnKeyPress = [this](char& ch) {
        if (ch != '\r') return;
        ch = 0;
        if (btUsarCalculo.enabled()) UsaCalculoHistorico();
    };
    // Reached by the keyboard with no row chosen, the table starts on the newest one.
    gridHistorico.OnEnter = [this] {
        if (historicoLinha < 0 && !historico.empty()) SelecionaHistorico(0);
    };
    std::vector<GridColumn> colunas;
    for (const ColunaHistorico& c : colunasHistorico()) colunas.push_back({c.chave, c.titulo, 0, true});
    gridHistorico.setColumns(std::move(colunas));
    gridHistorico.setReadOnly(true);
    historicoDados_ = std::make_unique<DadosHistorico>(*this);
    gridHistorico.setData(historicoDados_.get());

    btPrecoMargem.setTabStop(false);
    btPrecoMargem.OnClick = [this] { AbrePrecoPelaMargem(); };
}

std::vector<Control*> TFormPrincipal::focusRing() const {
    if (!Panel2.shown()) return {};
    auto* self = const_cast<TFormPrincipal*>(this);
    return {&self->gridHistorico, &self->btUsarCalculo, &self->Button8};
}

bool TFormPrincipal::produtoCarregado() const { return produto.Codigo > 0 && codigo() == produto.Codigo; }

void TFormPrincipal::MostraHistorico() {
    Panel2.setLeft(32);
    Panel2.setVisible(true);
    historico.clear();
    historicoLido = Rows{};
    historicoLinha = -1;
    btUsarCalculo.setEnabled(false);
    gridHistorico.dataChanged();
    if (OnHistorico) OnHistorico();
    focus(Button8);
    if (semBanco) {
        lblHistorico.setCaption("Sem banco de dados não há histórico de cálculos.");
        return;
    }
    if (!produtoCarregado()) {
        lblHistorico.setCaption("Nenhum produto carregado: digite um código e tecle Enter para ver o seu histórico.");
        return;
    }
    lblHistorico.setCaption("");
    // Newest first along the descending index on (Codigo, Data_Hora).
    historicoLido = Qry_Geral.open(QString("Select First %1 * From log_calculo Where Codigo = :Codigo "
                                           "Order By Codigo Desc, Data_Hora Desc")
                                       .arg(kMaxHistorico),
                                   {{":Codigo", produto.Codigo}});
    const Rows& r = historicoLido;
    static const char* const kPrecos[] = {"Vlr_AVista",   "Vlr_30dd",    "Vlr_3060dd",
                                          "Vlr_306090dd", "Vlr_Balcao1", "Vlr_Balcao2"};
    for (int i = 0; i < r.size(); ++i) {
        LinhaHistorico l;
        l.dataHora = r.value(i, "Data_Hora").toDateTime();
        l.usuario = r.text(i, "Usuario").toStdString();
        l.lote = r.text(i, "Calculo_Lote") == "S";
        l.arquivo = r.text(i, "Arquivo").toStdString();
        l.vista = r.number(i, "Vlr_AVista");
        l.custo = r.number(i, "Custo_Saida");
        l.lucro = r.number(i, "Lucro");
        l.textos.push_back(l.dataHora.toString("dd/MM/yyyy hh:mm:ss").toStdString());
        l.textos.push_back(l.usuario);
        l.textos.push_back(l.lote ? "Lote" : "Manual");
        l.textos.push_back(l.lote ? nomeDoArquivo(l.arquivo) : std::string());
        for (const char* p : kPrecos) l.textos.push_back(dinheiro(r.number(i, p)));
        l.textos.push_back(dinheiro(l.custo));
        l.textos.push_back(dinheiro(l.lucro));
        for (const char* c : {"Nota_Fiscal", "ICM_Entrada", "IPI"}) l.textos.push_back(dinheiro(r.number(i, c)));
        historico.push_back(std::move(l));
    }
    const std::string codigoTexto = std::to_string(produto.Codigo);
    if (historico.empty()) lblHistorico.setCaption("Nenhum cálculo gravado do produto " + codigoTexto + " nesta loja.");
    else
        lblHistorico.setCaption(
            std::to_string(historico.size()) + (historico.size() == 1 ? " cálculo" : " cálculos") + " do produto " +
            codigoTexto + " nesta loja, do mais recente ao mais antigo" +
            (r.size() == kMaxHistorico ? " (os últimos " + std::to_string(kMaxHistorico) + ")" : "") + ".");
    gridHistorico.dataChanged();
    if (OnHistorico) OnHistorico();
}

void TFormPrincipal::FechaHistorico() {
    Panel2.setVisible(false);
    // Back on the button that opened it: entering eCodigo would reset the record on the screen.
    focus(Button2);
}

void TFormPrincipal::SelecionaHistorico(int linha) {
    historicoLinha = linha >= 0 && linha < static_cast<int>(historico.size()) ? linha : -1;
    btUsarCalculo.setEnabled(historicoLinha >= 0);
    gridHistorico.dataChanged();
}

void TFormPrincipal::UsaCalculoHistorico() {
    if (historicoLinha < 0 || historicoLinha >= historicoLido.size()) return;
    // The three rates with a typed-value memory count as typed by the clerk: entered with the
    // value they had, left with the stored one.
    struct Lembrado {
        Edit* campo;
        Memoria* mem;
        double antes;
    };
    Lembrado lembrados[] = {{&eIPI_Entrada, &memIPI, lido(eIPI_Entrada)},
                            {&eSubstituicao, &memSubstituicao, lido(eSubstituicao)},
                            {&eICMS_Entrada, &memICMS, lido(eICMS_Entrada)}};
    RepoeCalculo(historicoLido, historicoLinha);
    for (const Lembrado& l : lembrados) *l.mem = Memoria{l.antes, lido(*l.campo)};
    CalculoAlterado = true;
    Calcular(*this);
    // The panel stays open and says what came back, so that the clerk need not look behind it.
    lblHistorico.setCaption("Usado o cálculo de " + historico[static_cast<size_t>(historicoLinha)].textos[0] +
                            ": os valores de compra, os impostos de entrada e de saída e o frete foram repostos e "
                            "a margem recalculada; os preços não foram alterados.");
}

void TFormPrincipal::AbrePrecoPelaMargem() {
    if (!produtoCarregado()) {
        dialogs().message("Carregue um produto para calcular o preço pela margem.");
        return;
    }
    if (!numbersRead()) return;
    TFormMargem margem(dialogs(), clock(), *this);
    margem.mostra();
    if (!dialogs().runModal(margem) || !margem.solucao().ok || margem.travado()) return;
    // As the clerk does it: the price typed into "A Vista", and the field left with Enter.
    focus(VlCalculado1);
    if (focused() != &VlCalculado1) return;
    VlCalculado1.setText(formatFixed(margem.precoEscolhido(), 2, true));
    selectNext(true);
}

} // namespace tarvelo
