#pragma once
// Which database a journal belongs to.
#include "data/Database.h"

#include <QString>

namespace tarvelo {

// What tells one database apart from another, even one at another location: a random id kept
// in its Propriedade table (made by the first run that keeps a journal there).
struct IdentidadeBanco {
    QString local;  // where it was reached
    QString id;     // Propriedade "ID_BANCO_LOTE"; empty when the database has none yet
    QString criado; // MON$CREATION_DATE, for the reader
};
// With `cria`, a database without an id gets one, committed on its own.
IdentidadeBanco identidadeBanco(QueryPair& q, bool cria = false);

} // namespace tarvelo
