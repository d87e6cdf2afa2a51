#pragma once
#include "batch/BatchList.h"
#include "journal/Fotografia.h"
#include "data/Database.h"

#include <QJsonObject>
#include <QString>

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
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
// The codes of the list that the store's database has, read a thousand codes a statement.
std::unordered_set<long long> codigosCadastrados(QueryPair& q, const BatchList& lista);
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

// A product of a line's family, other than the line's own code, whose prices the line changed:
// the promotional variants a family's save writes.
struct VarianteGravada {
    int linha = 0;        // the list line that wrote it, 1-based
    long long codigo = 0; // the variant's code
    std::string tabela;   // its price table ("50000" ...)
    std::array<std::optional<double>, 6> antes, depois; // Veldra1 ... Veldra6 before and after the line
    bool operator==(const VarianteGravada&) const = default;
};
// The variants a line changed, from the pictures of its family before and after it.
std::vector<VarianteGravada> variantesGravadas(int linha, long long codigo, const Fotografia& antes,
                                               const Fotografia& depois);
// A variant as one JSON object: {"variant": CODE, "listLine": N, "table": T, "before": [6], "after": [6]}.
QJsonObject varianteJson(const VarianteGravada& v);
// The variant of such an object; none when it is no variant's.
std::optional<VarianteGravada> varianteDeJson(const QJsonObject& o);
// A variant in one line of text: "linha 3: 5000100 (50000) P1 65,90 → 70,90, P2 ..." (the
// prices that changed).
std::string descreveVariante(const VarianteGravada& v);

// How many lines a run sends to the database together: TARVELO_BLOCO_LOTE when set (0: line by
// line), otherwise 256.
int linhasPorBlocoPadrao();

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
    // The variants each line changed, in line order (in a preview, those it would change).
    std::vector<VarianteGravada> variantes;
    // The most lines that go to the database together; 0 runs them line by line, each in a
    // transaction of its own.
    int linhasPorBloco = linhasPorBlocoPadrao();

    // Reads a line would have made and that the block it was in had not read for it (each made
    // the block send its writes before it).
    int leiturasForaDoBloco = 0;

private:
    struct LinhaDoBloco;
    // Runs the lines from `de` as one block, or the one at `de` line by line; returns the line
    // after the last one it ran.
    int bloco(int de);
    // Writes the lines of a block that are done, with their journal, and commits them.
    void confirma(std::vector<LinhaDoBloco>& linhas, size_t n, Transaction& tx);
    // The first n lines of a block that was not committed: not written, and they say so.
    void naoGravadas(const std::vector<LinhaDoBloco>& linhas, size_t n, const std::string& motivo);
    // A line on its own, in a transaction of its own.
    void umaLinha(int i);
    // What a line does through the screen and the database, wherever its statements go: false
    // when the line keeps the mark it has.
    bool processa(int i, BatchLine& l, bool& marca);
    void marcaLinha(BatchLine& l, bool marca, bool marcaDaLinha) const;
    // The codes of the lines [de, ate) with their families, read for the lines whose codes are
    // not known yet.
    void leFamilias(int de, int ate);
    std::vector<Comando> comandosDiretos(const BatchLine& l, bool& marca) const;
    // An error stopped the run at line i: the line keeps the error's own message, and the error
    // goes on saying where the run stopped and how many lines were written before it.
    [[noreturn]] void parouNaLinha(int i, std::exception_ptr erro);
    bool simulando_ = false;
    void gravaDiretos(const BatchLine& l, bool& marca);
    void leGravados(BatchLine& l);
    void poeGravados(BatchLine& l, const Rows& r);
    bool calculaLinha(int i, BatchLine& l, bool& marca);
    void definePrecos(int i, BatchLine& l, bool& marca);
    std::string registro(int i) const;
    void substituidas();

    TFormPrincipal& s_;
    BatchList& lista_;
    OpcoesLote opcoes_;
    bool calculaPrecos_;
    // Why each line the list marked "NÃO" before the run was marked (the import's minimum
    // check), found before the run marks any line.
    std::vector<std::string> motivosNao_;
    // The block path: each code's reference code (0: no product of that code) and each family's
    // codes; the lines it leaves to the line-by-line path; whether it cannot run at all.
    std::unordered_map<long long, long long> referencia_;
    std::unordered_map<long long, std::vector<long long>> familia_;
    std::unordered_set<int> porLinha_;
    bool semBlocos_ = false;
};

// What a preview's results say wherever they show: its view, its workbook, its summary.
inline constexpr const char* kTituloSimulacao = "Simulação — nada foi gravado";

// The start of the Mensagem of a line the import found below the minimum price: "NÃO" and not
// calculated, or, without calculation, written all the same ("SIM").
inline constexpr const char* kAbaixoMinimo = "abaixo do preço mínimo";
// A line whose save its own checks refused: "NÃO" with the refusal's text in Mensagem (the run's
// own reasons for a "NÃO" are not refusals).
bool linhaRecusada(const BatchLine& l);
// A line written without calculation although the import found it below the minimum price.
bool linhaAbaixoMinimo(const BatchLine& l);
// The lines of a run by their mark.
struct ContagemMarcas {
    int sim = 0, nao = 0, recusadas = 0, semMarca = 0; // refused lines are among the "NÃO" ones
    int abaixoMinimo = 0;                              // among the "SIM" ones
    std::string texto() const;                         // as the results view shows it
};
ContagemMarcas contaMarcas(const std::vector<BatchLine>& linhas);
// "1 abaixo do preço mínimo, gravadas assim", as the summaries count those lines.
std::string textoAbaixoMinimo(int n);
// A count of lines as the texts print it: "1 linha", "0 linhas", "12 linhas".
std::string textoLinhas(long long n);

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
    std::vector<VarianteGravada> variantes; // the variants each line changed
};
const ResultadoLote& ultimoLote();
// Called with the path of a run's journal as soon as the run has made it, before its first line:
// tarvelo-batch names it at once, so that a run that dies still has its journal known.
inline std::function<void(const std::string&)> diarioCriado;

} // namespace tarvelo
