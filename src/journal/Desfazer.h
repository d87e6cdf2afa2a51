#pragma once
// "Desfazer lote": putting back what a journal's run wrote.
#include "journal/Fotografia.h"
#include "journal/Identidade.h"
#include "journal/Leitura.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvelo {

// A column of the journal's tables as the database declares it.
struct ColunaBanco {
    int tipo = 0;         // RDB$FIELD_TYPE
    int subtipo = 0;      // RDB$FIELD_SUB_TYPE (a blob's kind)
    int escala = 0;       // RDB$FIELD_SCALE: 0, or minus the decimals of a NUMERIC
    int caracteres = 0;   // the characters a CHAR or VARCHAR holds
    bool obrigatoria = false; // NOT NULL
};
// table -> column -> its declaration, names in lower case.
using CatalogoDiario = std::map<QString, std::map<QString, ColunaBanco>>;
CatalogoDiario catalogoDiario(QueryPair& q);

// Checks every key and value of the journal against its column: the type, a text's length, and
// the bounds a save keeps (prices at 0 or above and below the largest value a save writes, dates
// that are dates, whole numbers that fit their column). Throws DiarioInvalido naming the file
// line, the batch line, the table and the column of the first one that fails.
void confereValores(const LeituraDiario& diario, const CatalogoDiario& catalogo);

// One row as the undo left it.
struct RowDesfeita {
    enum class Como { Restaurada, Mantida, Igual } como;
    int linha = 0; // the batch line that wrote it
    LinhaTabela row;
    std::optional<QJsonObject> agora; // its columns as they are now (before the undo)
};
// How an undo of a journal went, the undo runs that stopped before it included: the counts are
// those of the whole undo.
struct ResultadoDesfazer {
    int restauradas = 0, mantidas = 0, iguais = 0;
    std::string erro;      // the error that stopped the undo, if one did
    int retomadas = 0;     // journal lines an earlier undo that stopped had already undone
    bool jaDesfeito = false; // an earlier undo had undone it whole: nothing was done now
};
struct OpcoesDesfazer {
    // A journal from before signing is undone (the caller has warned that nothing says which
    // database's run wrote it).
    bool semAssinatura = false;
    // The folders of the database's journals: a later journal there that wrote the same rows and
    // is not undone refuses the undo (none given: not looked for).
    QStringList pastas;
};

// The refusal of a journal while later journals that wrote the same rows are not undone.
class DiarioComPosteriores : public DiarioInvalido {
public:
    using DiarioInvalido::DiarioInvalido;
};

// A later journal of the same database, not undone, that wrote rows an earlier one wrote.
struct Posterior {
    std::shared_ptr<const LeituraDiario> diario;
    int comuns = 0;                         // the rows both wrote, among those not undone
    std::pair<QString, long long> primeira; // the first of them: its table and key
};
// The journals of `pastas` that must be undone before `diario`: those of its database that
// started after it and, not undone, wrote a row it (or another of them started before) wrote
// and has not undone; in the order to undo them, the newest first. A journal that cannot be read,
// or is not signed with the database's key, is left out.
std::vector<Posterior> posterioresPendentes(QueryPair& q, const LeituraDiario& diario, const IdentidadeBanco& banco,
                                            const QStringList& pastas);
// "desfaça antes o lote de … (diário …)", naming them in the order to undo them.
std::string mensagemPosteriores(const std::vector<Posterior>& posteriores);
// The refusal of a journal that no run on the database wrote (or that was changed since).
inline constexpr const char* kNaoDesteBanco = "o diário não foi gravado por um lote deste banco";

// What an undo checks before its first write: the journal is of `banco`, signed with its key (or
// from before signing, when the options accept it), and every value fits its column. Throws
// DiarioInvalido saying what fails.
void confereDiario(QueryPair& q, const LeituraDiario& diario, const IdentidadeBanco& banco,
                   const OpcoesDesfazer& opcoes);

// Puts back what a journal's run wrote, the last line first, each line whole or not at all (a
// group of a transaction of a few lines, sent together in blocks). Every row is read with a lock
// and put back only when it still holds the journal's after values; a row changed since the run
// wrote it is kept. The undo keeps its progress in the database (Propriedade "DESFAZER_LOTE
// <journal id>"), updated with each line, in its group: an undo that
// stopped, run again, goes on from the line after the last one undone and ends as one whole undo
// would; one run after a whole undo does nothing. Before the first write, checks that the journal is of
// `banco` and signed with its key, and every value against its column.
ResultadoDesfazer desfazLote(QueryPair& q, int lockTimeoutSeconds, const LeituraDiario& diario,
                             const IdentidadeBanco& banco, const std::string& usuario, const QDateTime& agora,
                             const std::function<void(const RowDesfeita&)>& porRow,
                             const OpcoesDesfazer& opcoes = {}); // throws DiarioInvalido
// "o lote não terminou: o diário acaba na linha N" for a journal without its end line; empty for
// one that has it.
std::string loteNaoTerminou(const LeituraDiario& diario);
// Which run a journal holds, in one sentence: its store, list, start time and lines.
std::string cabecalhoDesfazer(const LeituraDiario& diario);
// Kept rows as a table for the user: a line per column that holds another value than the run
// left, with the values before the run, after it and now.
std::string tabelaMantidas(const std::vector<RowDesfeita>& mantidas);
// How an undo ended, in one sentence.
std::string resumoDesfazer(const ResultadoDesfazer& r);
// The text that marks a calculation row put back by an undo.
QString marcaDesfeito(const QString& caminhoDiario);

} // namespace tarvelo
