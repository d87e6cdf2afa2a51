#pragma once
#include "UTarvelo/TFormPrincipal.h"
#include "record/Numeric.h"

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace tarvelo {

// The save of the main screen: its checks, then the product's and its variants' prices, the
// calculation log and the 70 000 promotion rows, written in one transaction.
class Gravacao : public ParteGravacao {
public:
    explicit Gravacao(TFormPrincipal& tela);

    void GravarCalculo() override;
    std::vector<LinhaGravacao> LinhasGravacao() const override;
    void btGravarClick();
    bool ValidaPrecoMinimo(const std::string& tabela, double p1, double p2, double p3, double p4);
    double CustoPromocional(const std::string& tabela, double preco) const;
    void AtualizaProduto(long long codigo, long long q1, long long q2, long long q3, long long q4, double p1, double p2,
                         double p3, double p4, double p5, double p6, double custo);
    void AtualizaCat(long long referencia, double cat);
    double PercentualDespesa(const std::string& tabela); // the rate, and eDespesas locked
    double TaxaDespesa(const std::string& tabela) const;
    // Refuses (with a message naming the price) a row with a price of zero or below.
    bool ValidaPrecosPositivos(const std::vector<LinhaGravacao>& linhas);
    // The save's checks of the values it writes (with a message naming the first one that
    // fails): purchase values and rates not negative, then ValidaPrecosPositivos, then every
    // price and cost below kMaiorValorGravavel.
    bool ValidaValores(const std::vector<LinhaGravacao>& linhas);
    static constexpr double kMaiorValorGravavel = tarvelo::kMaiorValorGravavel;
    // A batch save keeps the spreadsheet's path whole in Calculo.Arquivo and log_calculo.Arquivo,
    // which hold this many characters.
    static constexpr int kMaiorArquivo = 500;
    double PercentualComissao(long long codigo, const std::string& nome, const std::string& classe);
    void GravaLogCalculo(long long codigo, const std::string& tabela, double p1, double p2, double p3, double p4,
                         double p5, double p6, double custo);
    void GravaTabela(long long codigo, const std::string& tabela, long long q1, long long q2, long long q3,
                     long long q4, double v1, double v2, double v3, double v4);

    // The statement with which every save at `loja` removes the placeholder promotion rows (and,
    // at most stores, the 90 000 ones).
    static QString limpezaPromocoes(const std::string& loja);
    // The promotions that clean-up removes from every product, as an SQL list ("('NULO')").
    static QString promocoesDaLimpeza(const std::string& loja);

    // The last save wrote its rows (false when a check refused it or it did not start).
    bool gravou() const { return gravou_; }
    // How long a save waits for a row that another program holds, in seconds.
    int saveLockTimeout = 5;
    // Runs first in the save's transaction, once every check has passed (the batch keeps the
    // family's previous prices there, so that they are kept only with a save that writes).
    std::function<void()> AntesDeGravar;

private:
    void ligaGravacao();
    // Rethrows a save's failure with the word that the save was undone and nothing written.
    [[noreturn]] void nadaGravado(std::exception_ptr erro);

    TFormPrincipal& tela;
    bool gravando = false; // a save is running: a second one does not start
    bool gravou_ = false;
};

// The save a screen was built with.
Gravacao& gravacao(TFormPrincipal& tela);

// Makes every main screen built from now on save through Gravacao.
void instalaGravacao();

} // namespace tarvelo
