#pragma once
#include "data/Database.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarvelo {

// One row a batch line wrote: its table, its key, and its columns before and after the line (no
// row: none before it, or the line deleted it). An update keeps only the columns it changed.
struct LinhaTabela {
    QString tabela;
    QJsonObject chave;
    std::optional<QJsonObject> antes, depois;
};

// One row as a picture of its family read it: its key and every column, named in lower case.
struct RowFotografada {
    QJsonObject chave;
    std::shared_ptr<const std::vector<QString>> colunas;
    std::vector<QVariant> valores;
};
// The rows of a product's family that a batch line may write, read in the line's transaction:
// (table, key text) -> the row.
using Fotografia = std::map<std::pair<QString, QString>, RowFotografada>;
// What a batch line may write in its mode: the direct writes alone (flags, purchases, origin,
// quantities, the code's promotion rows); those and prices (previous prices too); or those and a
// save (also its calculation row and the 90 000 and placeholder promotion rows it removes).
enum class EscritaLinha { Diretos, Precos, Gravacao };
Fotografia fotografaFamilia(QueryPair& q, long long codigo, EscritaLinha escrita);
// The rows that differ between two pictures of the same family.
std::vector<LinhaTabela> diferencas(const Fotografia& antes, const Fotografia& depois);

// What tells one database apart from another, even one at another location: a random id kept
// in its Propriedade table (made by the first run that keeps a journal there).
struct IdentidadeBanco {
    QString local;  // where it was reached
    QString id;     // Propriedade "ID_BANCO_LOTE"; empty when the database has none yet
    QString criado; // MON$CREATION_DATE, for the reader
};
// With `cria`, a database without an id gets one, committed on its own.
IdentidadeBanco identidadeBanco(QueryPair& q, bool cria = false);

// A journal file that cannot be used: damaged, of another database, or not a journal at all.
class DiarioInvalido : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A journal that could not be written or synced to the disk.
class DiarioFalhou : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The journal of one batch run: a header line, then one line per batch line written just before
// its commit, then an end line. Each file line is "CRC32 JSON", appended and synced to the disk,
// so that a run cut short keeps the journal of every line it committed. A line whose commit
// failed with the database still reachable (so it was rolled back) is followed by a mark that
// the reader honours; an entry with no commit behind it (the run killed, or the connection
// lost, in between) holds rows still at their before values, which the undo finds unchanged.
class DiarioLote {
public:
    // Creates a new file in `pasta` (made when missing) named by the start time and the store.
    DiarioLote(const QString& pasta, const std::string& loja, const IdentidadeBanco& banco, const std::string& usuario,
               const QDateTime& inicio, const QString& arquivoLista); // throws std::runtime_error
    ~DiarioLote();
    DiarioLote(const DiarioLote&) = delete;
    DiarioLote& operator=(const DiarioLote&) = delete;

    // Appends the line's entry, then syncs it on a worker thread while `commit` runs here, and
    // returns once both are done. Throws DiarioFalhou when the entry could not be written (before
    // `commit`) or synced (after it); an exception of `commit` goes on to the caller.
    void anota(int linha, long long codigo, const std::vector<LinhaTabela>& linhas,
               const std::function<void()>& commit);
    void encerra(const QDateTime& fim, int feitas, const std::string& erro); // throws DiarioFalhou
    const QString& caminho() const { return caminho_; }

private:
    void escreve(const QJsonObject& o, bool sincroniza = true);
    [[noreturn]] void falha(const char* oQue, int erro) const;
    void sincronizador();
    int esperaSincronia();
    QString caminho_;
    int fd_ = -1;
    off_t tamanho_ = 0; // the end of the last whole line
    std::mutex m_;
    std::condition_variable cv_;
    bool pedida_ = false, acabou_ = false;
    int erroSincronia_ = 0;
    std::thread sincronia_;
};

// A file line longer than this is taken as damage: the reader never holds more than one.
inline constexpr std::int64_t kMaiorLinhaDiario = 16 * 1024 * 1024;

// Reads a journal, checking every line's checksum first: a damaged file is refused whole.
// Holds the header, the end line and one file offset per batch line.
class LeituraDiario {
public:
    explicit LeituraDiario(const QString& caminho); // throws DiarioInvalido
    const QString& caminho() const { return caminho_; }
    const QJsonObject& cabecalho() const { return cabecalho_; }
    const std::optional<QJsonObject>& fim() const { return fim_; }
    // The entries of committed lines (an entry marked as not committed is left out).
    int linhas() const { return static_cast<int>(posicoes_.size()); }
    int linhasTabela() const { return linhasTabela_; }
    // Batch line n (0-based, in the order written).
    QJsonObject linha(int n) const; // throws DiarioInvalido
    // What the journal holds, as a few lines of text for the user.
    std::string resumo() const;

private:
    QString caminho_;
    QJsonObject cabecalho_;
    std::optional<QJsonObject> fim_;
    std::vector<std::int64_t> posicoes_;
    int linhasTabela_ = 0;
};

// One row as the undo left it.
struct RowDesfeita {
    enum class Como { Restaurada, Mantida, Igual } como;
    int linha = 0; // the batch line that wrote it
    LinhaTabela row;
    std::optional<QJsonObject> agora; // its columns as they are now (before the undo)
};
struct ResultadoDesfazer {
    int restauradas = 0, mantidas = 0, iguais = 0;
    std::string erro; // the error that stopped the undo, if one did
};
// Puts back what a journal's run wrote, the last line first, one transaction per line; a row
// changed since the run wrote it is kept. Checks the journal is of `banco` before writing.
ResultadoDesfazer desfazLote(QueryPair& q, int lockTimeoutSeconds, const LeituraDiario& diario,
                             const IdentidadeBanco& banco, const std::string& usuario, const QDateTime& agora,
                             const std::function<void(const RowDesfeita&)>& porRow); // throws DiarioInvalido
// A row as the user reads it: its table, key, the journal's values and the values now.
std::string descreveRow(const RowDesfeita& d);
// How an undo ended, in one sentence.
std::string resumoDesfazer(const ResultadoDesfazer& r);
// The text that marks a calculation row put back by an undo.
QString marcaDesfeito(const QString& caminhoDiario);

} // namespace tarvelo
