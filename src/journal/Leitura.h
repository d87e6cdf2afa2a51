#pragma once
// Reading a journal: one pass over the file into what the undo uses.
#include "journal/Identidade.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarvelo {

// A journal file that cannot be used: damaged, of another database, with a value that cannot be
// put back, or not a journal at all. Nothing has been written when it is thrown.
class DiarioInvalido : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file line longer than this is taken as damage: the reader never holds more than one.
inline constexpr std::int64_t kMaiorLinhaDiario = 16 * 1024 * 1024;

// A column's value as a journal holds it.
struct ValorDiario {
    enum class Tipo : std::uint8_t { Nulo, Inteiro, Real, Texto, Logico, Data, Hora, Momento, Bytes };
    Tipo tipo = Tipo::Nulo;
    // Inteiro; Logico 0 or 1; Data: the Julian day; Hora: milliseconds of the day; Momento: the
    // Julian day × 86 400 000 + milliseconds of the day.
    long long n = 0;
    double real = 0;  // Real
    QByteArray bytes; // Texto (UTF-8), Bytes
    bool operator==(const ValorDiario&) const = default;

    // The value as a statement binds it.
    QVariant variante() const;
    // The value as the journal writes it.
    QJsonValue json() const;
    // The journal's form read; throws std::invalid_argument saying why it is no value.
    static ValorDiario deJson(const QJsonValue& j);
    // A value read from the database, as the journal holds it.
    static ValorDiario deBanco(const QVariant& v);
};

struct ColunaValor {
    QString coluna; // lower case
    ValorDiario valor;
};
using ValoresRow = std::vector<ColunaValor>;

// One row of a journal entry: its table, its key, and its columns before and after the line (no
// row: none before it, or the line deleted it).
struct RowDiario {
    int tabela = 0; // index of the journal's tables
    QString nomeTabela;
    long long chave = 0;
    std::optional<ValoresRow> antes, depois;
    QJsonObject chaveJson() const;
};

// A journal read whole in one pass: every line's checksum and form checked, the entries of
// committed lines held compactly in memory (an entry marked as not committed is left out), so
// that what the undo writes is what was checked, whatever happens to the file afterwards.
// Memory: about 24 bytes per entry and per row, and per column value 3 bytes plus 8 for a number
// (4 for a date or a time, 4 + its length for a text), beside one file line (at most
// kMaiorLinhaDiario) and a read buffer of 1 MiB.
class LeituraDiario {
public:
    // Refuses at once, without waiting, a path that is not a regular file (a FIFO, a device).
    explicit LeituraDiario(const QString& caminho); // throws DiarioInvalido
    ~LeituraDiario();
    LeituraDiario(LeituraDiario&&) noexcept;
    LeituraDiario& operator=(LeituraDiario&&) noexcept;

    const QString& caminho() const { return caminho_; }
    const QJsonObject& cabecalho() const { return cabecalho_; }
    const std::optional<QJsonObject>& fim() const { return fim_; }
    // What names the journal for the undo's own record: its header's id, or for a journal from
    // before signing a digest of its header.
    const QString& id() const { return id_; }

    // Every line carries its signature (a journal written since journals are signed).
    bool assinado() const { return !assinatura_.isEmpty(); }
    // Signed with a key of `banco`: the file is, line for line, what a run on it wrote (or a whole
    // part of it from its first line).
    bool autentico(const IdentidadeBanco& banco) const;

    struct Entrada {
        int linha = 0;        // the batch line (1-based)
        int linhaArquivo = 0; // the file line that holds it (1-based)
        long long codigo = 0;
        std::uint32_t primeira = 0, quantas = 0; // its rows
    };
    // The entries of committed lines, in the order written.
    int linhas() const { return static_cast<int>(entradas_.size()); }
    const Entrada& entrada(int n) const { return entradas_.at(static_cast<size_t>(n)); }
    // Rows of every entry.
    int linhasTabela() const { return linhasTabela_; }
    // Row k of the journal (an entry's rows are primeira … primeira + quantas − 1).
    RowDiario row(std::uint32_t k) const;
    // Its table and key alone.
    std::pair<int, long long> chaveDaRow(std::uint32_t k) const;
    // The batch line of the last entry (0: none).
    int ultimaLinha() const { return entradas_.empty() ? 0 : entradas_.back().linha; }

    // What the journal holds, as a few lines of text for the user.
    std::string resumo() const;

    // The header of a journal alone (its first line, checksum checked), or nothing for a file
    // that is not a journal or cannot be read.
    static std::optional<QJsonObject> cabecalhoDe(const QString& caminho);

private:
    struct Dados;
    void le(int fd);
    void entradaDe(const QJsonObject& o, int numero);
    QString caminho_;
    QJsonObject cabecalho_;
    std::optional<QJsonObject> fim_;
    QString id_;
    QByteArray cadeia_, assinatura_; // the chain's digest after the last line, and its signature
    std::vector<Entrada> entradas_;
    int linhasTabela_ = 0;
    std::unique_ptr<Dados> d_;
};

} // namespace tarvelo
