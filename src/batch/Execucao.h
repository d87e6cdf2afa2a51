#pragma once
#include "batch/BatchList.h"
#include "data/Database.h"

#include <QString>

#include <exception>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvelo {

class TFormPrincipal;
class DiarioLote;

// A statement with its parameters, built before it runs.
struct Comando {
    QString sql;
    Params params;
};

// The promotion flags of a line for n_promocao: only the flags the line carries, and the ABC
// letter unless it is "-". None when the line carries neither.
std::optional<Comando> comandoFlags(const BatchLine& l);
// The purchase flags and the note of a line for n_compras, built the same way.
std::optional<Comando> comandoCompras(const BatchLine& l);
// Enters a code into the promotion table, under the table its range names.
Comando comandoTabela(long long codigo, long long codref);

// The run options, as the list screen's check boxes left them.
struct OpcoesLote {
    bool naoCalcular = false;     // "Não calcular": prices written without any calculation
    bool guardarAnterior = false; // "Guardar Preço Anterior"
    bool lucroNegativo = true;    // "Permitir Lucro Negavito"
    bool maiorValor = false;      // "Considerar o maior valor (P3 / P4)"
};

// One line whose values do not fit the columns they go to.
struct LinhaRecusada {
    int linha; // 1-based
    long long codigo;
    std::string motivo;
};
// A run that writes prices without calculation, at a store that sets its counter prices by band or not.
struct SemCalculo {
    bool lojaPorFaixa = false;
};
// Checks every line's values against the columns the run writes them to, before anything is
// written. `existe` tells whether a product code exists in the store's database. With
// `semCalculo`, the prices a line would write are held to the save's bounds too.
std::vector<LinhaRecusada> conferirLinhas(const BatchList& lista, const std::function<bool(long long)>& existe,
                                          std::optional<SemCalculo> semCalculo = std::nullopt);
// The one message that lists the refused lines.
std::string mensagemRecusa(const std::vector<LinhaRecusada>& recusadas);
// Why a batch save cannot keep the spreadsheet's path whole, or empty when it can.
std::string problemaCaminhoPlanilha(const QString& caminho);

// Keeps the current prices of a product, or of the whole family of a normal code, as its
// previous prices (preco_anterior), one row per product code.
void SalvaPrecoAnterior(TFormPrincipal& s, long long codigo);

// Writes the six levels one price defines for a code, running `antes` first; false (nothing
// run, nothing written) for a code outside the ranges that define them.
bool DefinePrecoUnico(TFormPrincipal& s, long long codigo, double preco, const std::function<void()>& antes = {});

// The line loop of a batch run on the main screen: the direct writes of every line and, in
// price mode, its prices, through the screen as a clerk does or without any calculation.
// Every line gets its mark ("SIM"/"NÃO") in `lista` as it is done.
class ExecucaoLote {
public:
    ExecucaoLote(TFormPrincipal& s, BatchList& lista, OpcoesLote opcoes, bool calculaPrecos);

    // Runs every line from the first. An error stops it and is let through; the lines done
    // before it keep their marks.
    void executa();
    // "Simular": runs every line as executa() does inside one transaction of the store's database,
    // rolled back at the end, so that each line sees the lines before it and nothing stays written.
    void simula();
    // Runs line i (0-based).
    void linha(int i);

    // Before and after each line (1-based number, count): the progress bar, the window's
    // repaint, the terminal's bar.
    std::function<void(int, int)> antesLinha;
    std::function<void(int, int)> aposLinha;
    int feitas = 0;    // lines done
    int gravadas = 0;  // lines committed that wrote something
    int recusadas = 0; // lines whose save its own checks refused (marked "NÃO" with the reason)
    // When set, every committed line's rows, before and after, are appended to it (not owned).
    DiarioLote* diario = nullptr;

private:
    // An error stopped the run at line i: the line keeps the error's own message, and the error
    // goes on saying where the run stopped and how many lines were written before it.
    [[noreturn]] void parouNaLinha(int i, std::exception_ptr erro);
    bool simulando_ = false;
    void gravaDiretos(const BatchLine& l, bool& marca);
    void leGravados(BatchLine& l);
    bool calculaLinha(int i, BatchLine& l, bool& marca);
    void definePrecos(int i, BatchLine& l, bool& marca);
    std::string registro(int i) const;

    TFormPrincipal& s_;
    BatchList& lista_;
    OpcoesLote opcoes_;
    bool calculaPrecos_;
};

// The results view of a preview.
inline constexpr const char* kTituloSimulacao = "Simulação — nada foi gravado";

// The warning of a line written without calculation that the import found below the minimum price.
inline constexpr const char* kAbaixoMinimo = "abaixo do preço mínimo";
// A line whose save its own checks refused: "NÃO" with the refusal's text in Mensagem.
bool linhaRecusada(const BatchLine& l);
// The lines of a run by their mark.
struct ContagemMarcas {
    int sim = 0, nao = 0, recusadas = 0, semMarca = 0; // refused lines are among the "NÃO" ones
    std::string texto() const;                         // as the results view shows it
};
ContagemMarcas contaMarcas(const std::vector<BatchLine>& linhas);

// How the last "Automático" action ended, for a caller without a window.
struct ResultadoLote {
    bool executado = false;    // the line loop started
    bool interrompido = false; // an error stopped it
    std::string erro;          // that error's message
    int linhas = 0, feitas = 0, recusadas = 0;
    BatchList lista;        // the run's list with its marks
    std::string trabalho;   // why the work file could not be written (empty: it was)
    bool simulacao = false; // "Simular": the run's writes were all undone at its end
    std::string diario;     // the run's journal file (empty: none was kept)
};
const ResultadoLote& ultimoLote();
// Called with the path of a run's journal as soon as the run has made it, before its first line:
// tarvelo-batch names it at once, so that a run that dies still has its journal known.
inline std::function<void(const std::string&)> diarioCriado;

} // namespace tarvelo
