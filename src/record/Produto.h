#pragma once
#include <QDate>

#include <string>

namespace tarvelo {

// The product kind flags, set at each load from the class and the description.
struct TipoProduto {
    bool ProdutoBikeUsada = false;
    bool ProdutoBikeEletrica = false;
    bool ProdutoBikeOuKit = false;
    bool ProdutoGraxaOleo = false;
    bool ProdutoTinta = false;
    bool ProdutoPneu = false;
    bool ProdutoCamara = false;
    bool ProdutoPneuOuCamara = false;
};

// `descricao` is the caption of lblProduto (name, one blank, manufacturer); the tyre and
// tube tests look at the start of the name alone.
TipoProduto tipoProduto(long long classeId, const std::string& nome, const std::string& descricao);

constexpr long long kClasseBikeUsada = 1016;

// The attributes kept with the record for the loaded product.
struct Produto {
    long long Codigo = 0;
    long long Codigo_Referencia = 0;
    std::string Nome, Tipo, Cor, Fabricante, Unidade, Filo, Classe, EAN, Cest, NCM, Tabela;
    long long Cor_id = 0, Fabricante_id = 0, Classe_id = 0;
    int Origem = 0;
    double Embalagem = 0;
    double Despesa = 0, Desp_Normal = 0;
    double Cat = 0;
    double Quant1 = 0;
    double Preco_Minimo = 0, Preco_Minimo2 = 0;
    double Veldra[6] = {0, 0, 0, 0, 0, 0};
    std::string cfop_fora_uf;
    double icms_fuf_cpf = 0, icms_fuf_cnpj = 0, icms_duf_cpf = 0, icms_duf_cnpj = 0;
    std::string CST_ICMS, cst_ipi, CST_PIS, cst_cofins;
    double Ipi_Saida = 0, Pis_Saida = 0, Cofins_Saida = 0;
    double Custo_Filial = 0;
    QDate Ultima_Chegada;
    double Estoque = 0;
    double Preco1_NR = 0;
    std::string cod50, cod60, cod70, cod80, cod90;
};

} // namespace tarvelo
