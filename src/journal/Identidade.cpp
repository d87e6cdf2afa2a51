#include "journal/Identidade.h"

#include <QDateTime>
#include <QUuid>

namespace tarvelo {

IdentidadeBanco identidadeBanco(QueryPair& q, bool cria) {
    IdentidadeBanco b;
    b.local = q.connection().databaseName();
    const Rows d = q.open("Select mon$creation_date from mon$database");
    b.criado = d.empty() ? QString() : d.value(0, 0).toDateTime().toString("yyyy-MM-dd hh:mm:ss.zzz");
    const QString nome = "ID_BANCO_LOTE";
    const QString sql = "Select First 1 Valor from Propriedade where Nome = :nome order by ID";
    Rows r = q.open(sql, {{":nome", nome}});
    if (r.empty() && cria) {
        q.exec("Insert into Propriedade (Nome, Valor) values (:nome, :valor)",
               {{":nome", nome}, {":valor", QUuid::createUuid().toString(QUuid::WithoutBraces)}});
        r = q.open(sql, {{":nome", nome}});
    }
    b.id = r.empty() ? QString() : r.text(0, 0);
    return b;
}

} // namespace tarvelo
