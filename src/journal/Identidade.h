#pragma once
// Which database a journal belongs to, and the key its journals are signed with.
#include "data/Database.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace tarvelo {

// A key that signs journals (HMAC-SHA-256), kept in the database's Propriedade table and never
// written to a file.
struct ChaveDiario {
    QString id;         // what a journal names it by: a digest of it, which tells nothing of it
    QByteArray segredo; // 32 random bytes
};

// What tells one database apart from another, even one at another location: a random id kept
// in its Propriedade table, and the keys its runs sign their journals with (both made by the
// first run that keeps a journal there).
struct IdentidadeBanco {
    QString local;  // where it was reached
    QString id;     // Propriedade "ID_BANCO_LOTE"; empty when the database has none yet
    QString criado; // MON$CREATION_DATE, for the reader
    // Every id and key it keeps, the first ones first: two first runs at once may each have
    // made one, and a journal of either is this database's.
    std::vector<QString> ids;
    std::vector<ChaveDiario> chaves; // Propriedade "CHAVE_DIARIO_LOTE"; the first signs
    bool tem(const QString& idBanco) const;
    const ChaveDiario* chave(const QString& idChave) const;
};
// With `cria`, a database without an id or a key gets one, committed on its own.
IdentidadeBanco identidadeBanco(QueryPair& q, bool cria = false);

// The id a key is named by in a journal.
QString idChaveDiario(const QByteArray& segredo);

} // namespace tarvelo
