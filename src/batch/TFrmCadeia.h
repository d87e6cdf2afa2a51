#pragma once
#include "batch/RelatorioXlsx.h"
#include "record/Controls.h"
#include "record/Form.h"

#include <string>
#include <vector>

namespace tarvelo {

class TFrmLote;
class TFormPrincipal;

// The results of "Todas as lojas" in one view: a row per store with its totals, as the
// workbook's "Totais" has them; a store's lines open from its row in a results view of the list
// screen; "Exportar…" writes the chain's workbook as tarvelo-batch --chain --report writes it.
class TFrmCadeia : public Form {
public:
    explicit TFrmCadeia(TFormPrincipal& principal);
    const char* formClass() const override { return "TFrmCadeia"; }

    std::vector<FolhaResultados> lojas; // in the chain's order
    std::vector<LinhasDeFora> deFora;   // rows of the workbook no store imported
    bool simulacao = false;             // the stores' runs were previews
    bool precos = false;                // price mode, for the columns of a store's lines
    // The stores' rows shown, with the line that sums them up.
    void Mostra();

    void btAbrirLojaClick(); // the current store's lines
    void btExportarClick();
    void btFecharClick();

    Label lblResumo{*this, "lblResumo"};
    DataGrid gridLojas{*this, "gridLojas"};
    Button btAbrirLoja{*this, "btAbrirLoja", "Abrir loja"};
    Button btExportar{*this, "btExportar", "Exportar…"};
    Button btFechar{*this, "btFechar", "Fechar"};

protected:
    // Esc closes the view; Enter on a store's row opens its lines.
    bool formKey(Key k) override;
    void handleError(std::exception_ptr e) override;

private:
    class Linhas : public GridData {
    public:
        explicit Linhas(const TFrmCadeia& t) : t_(t) {}
        int rowCount() const override { return static_cast<int>(t_.lojas.size()); }
        bool numericField(const std::string& field) const override;
        std::string cellText(int row, const std::string& field) const override;
        std::string editText(int row, const std::string& field) const override { return cellText(row, field); }
        void setCellText(int, const std::string&, const std::string&) override {}
        int currentRow() const override { return t_.lojas.empty() ? -1 : atual; }
        void setCurrentRow(int row) override { atual = row; }
        int atual = 0;

    private:
        const TFrmCadeia& t_;
    };
    Linhas linhas_{*this};
    TFormPrincipal& principal_;
};

} // namespace tarvelo
