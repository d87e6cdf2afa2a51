/*
 * Reads from the Propriedade table the ids and keys that tie a journal to its database, and
 * inserts an absent one when asked. identidadeBanco fills the whole structure; its lookups then
 * search what was read without another query.
 */
#include "journal/Identidade.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QUuid>

#include <array>

namespace tarvelo {

namespace {

const QString kNomeId = "ID_BANCO_LOTE";
const QString kNomeChave = "CHAVE_DIARIO_LOTE";

} // namespace

bool IdentidadeBanco::tem(const QString& idBanco) const {
    // An empty id matches nothing, even if an empty value was read into ids.
    if (idBanco.isEmpty()) return false;
    for (const QString& i : ids)
        if (i == idBanco) return true;
    return false;
}

// The pointer leads into chaves, so it holds only while that vector is left unchanged.
const ChaveDiario* IdentidadeBanco::chave(const QString& idChave) const {
    for (const ChaveDiario& c : chaves)
        if (c.id == idChave) return &c;
    return nullptr;
}

// The name is recomputed from the key on each read, not stored: changing the prefix or the 16
// digits would leave the keyId of existing journals matching no key.
QString idChaveDiario(const QByteArray& segredo) {
    return QString::fromLatin1(
        QCryptographicHash::hash("tarvelo: chave do diário\n" + segredo, QCryptographicHash::Sha256).toHex().left(16));
}

IdentidadeBanco identidadeBanco(QueryPair& q, bool cria) {
    IdentidadeBanco b;
    b.local = q.connection().databaseName();
    const Rows d = q.open("Select mon$creation_date from mon$database");
    b.criado = d.empty() ? QString() : d.value(0, 0).toDateTime().toString("yyyy-MM-dd hh:mm:ss.zzz");
    const QString sql = "Select Nome, Valor from Propriedade where Nome in (:id, :chave) order by ID";
    const Params nomes{{":id", kNomeId}, {":chave", kNomeChave}};
    // Runs a second time after an insert, so both lists are emptied first.
    auto le = [&] {
        b.ids.clear();
        b.chaves.clear();
        const Rows r = q.open(sql, nomes);
        for (int i = 0; i < r.size(); ++i) {
            if (r.text(i, 0) == kNomeId) {
                b.ids.push_back(r.text(i, 1));
                continue;
            }
            const QByteArray segredo = QByteArray::fromHex(r.text(i, 1).toLatin1());
            // A value that does not decode to 32 bytes is passed over and does not count as a key.
            if (segredo.size() == 32) b.chaves.push_back({idChaveDiario(segredo), segredo});
        }
    };
    le();
    if (cria && (b.ids.empty() || b.chaves.empty())) {
        if (b.ids.empty())
            q.exec("Insert into Propriedade (Nome, Valor) values (:nome, :valor)",
                   {{":nome", kNomeId}, {":valor", QUuid::createUuid().toString(QUuid::WithoutBraces)}});
        if (b.chaves.empty()) {
            std::array<quint32, 8> x{};
            QRandomGenerator::system()->fillRange(x.data(), x.size());
            const QByteArray segredo(reinterpret_cast<const char*>(x.data()), sizeof x);
            q.exec("Insert into Propriedade (Nome, Valor) values (:nome, :valor)",
                   {{":nome", kNomeChave}, {":valor", QString::fromLatin1(segredo.toHex())}});
        }
        // Reading again, instead of appending the new values, keeps the lists in the table's ID
        // order.
        le();
    }
    b.id = b.ids.empty() ? QString() : b.ids.front();
    return b;
}

} // namespace tarvelo
