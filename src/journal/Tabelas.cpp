/*
 * Gives the journal its fixed forms: which tables and columns are treated specially, how a
 * database value becomes JSON, and how a line is checksummed, chained and signed. linhaJson passes
 * each column through paraJson under a lower-case name, the spelling the column tests compare
 * with. The digest encadeia returns is its own input for the next line, so lines must be hashed in
 * file order; assina signs such a digest.
 */
#include "journal/Tabelas.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace tarvelo::diario {

// The match is exact and case-sensitive: "PRODUTOS" gives -1.
int indiceTabela(const QString& nome) {
    for (int i = 0; i < kNumTabelas; ++i)
        if (nome == kTabelas[i].nome) return i;
    return -1;
}

// Applies to calculo alone: a column named data in another table gives false.
bool ignorada(const QString& tabela, const QString& coluna) {
    static const char* const kMarcas[] = {"data", "hora", "usuario", "arquivo", "calculo_lote", "novo_calculo"};
    if (tabela != "calculo") return false;
    for (const char* m : kMarcas)
        if (coluna == m) return true;
    return false;
}

bool colunaDePreco(const QString& tabela, const QString& coluna) {
    struct Precos {
        const char* tabela;
        std::initializer_list<const char*> colunas;
    };
    static const Precos kPrecos[] = {
        {"produtos",
         {"veldra1", "veldra2", "veldra3", "veldra4", "veldra5", "veldra6", "veldraant1", "veldraant2", "veldraant3",
          "veldraant4", "oltrena1", "oltrena2", "oltrena3", "oltrena4", "custo_filial", "custo_saida", "preco_fabrica"}},
        {"preco_anterior",
         {"preco1", "preco2", "preco3", "preco4", "preco5", "preco6", "custo_saida", "custo_filial", "preco_fabrica"}},
        {"tabela", {"valor1", "valor2", "valor3", "valor4"}},
        {"calculo",
         {"vlr_avista", "vlr_30dd", "vlr_3060dd", "vlr_306090dd", "vlr_balcao1", "vlr_balcao2", "custo_saida",
          "valor_fabrica", "vlr_filial"}},
    };
    for (const Precos& p : kPrecos)
        if (tabela == p.tabela)
            for (const char* c : p.colunas)
                if (coluna == c) return true;
    return false;
}

QJsonValue paraJson(const QVariant& v) {
    // A null variant can still carry a type, so this test comes before the switch; otherwise a
    // null date column would be written as a date tag instead of null.
    if (!v.isValid() || v.isNull()) return QJsonValue::Null;
    switch (v.metaType().id()) {
    case QMetaType::QDateTime: return QJsonObject{{"ts", v.toDateTime().toString("yyyy-MM-dd hh:mm:ss.zzz")}};
    case QMetaType::QDate: return QJsonObject{{"date", v.toDate().toString("yyyy-MM-dd")}};
    case QMetaType::QTime: return QJsonObject{{"time", v.toTime().toString("hh:mm:ss.zzz")}};
    case QMetaType::QByteArray: return QJsonObject{{"b64", QString::fromLatin1(v.toByteArray().toBase64())}};
    case QMetaType::QString: return v.toString();
    case QMetaType::Bool: return v.toBool();
    // Integer types end here too and become doubles, which hold whole numbers exactly up to 2^53.
    default: return v.toDouble();
    }
}

QJsonObject linhaJson(const Rows& r, int i) {
    QJsonObject o;
    // Names that differ only in case share one key, and the later column's value stays.
    for (size_t c = 0; c < r.names.size(); ++c) o[r.names[c].toLower()] = paraJson(r.value(i, static_cast<int>(c)));
    return o;
}

std::uint32_t crc32(const char* dados, std::size_t n) {
    uLong c = ::crc32(0L, Z_NULL, 0);
    // zlib takes at most 4 GiB a call.
    for (std::size_t feito = 0; feito < n;) {
        // Slices of 1 GiB fit zlib's 32-bit length; 2.5 GiB takes three calls, each continuing
        // from the checksum so far. With n = 0 the loop is skipped and the result is 0.
        const uInt parte = static_cast<uInt>(std::min<std::size_t>(n - feito, 1u << 30));
        c = ::crc32(c, reinterpret_cast<const Bytef*>(dados + feito), parte);
        feito += parte;
    }
    return static_cast<std::uint32_t>(c);
}

QByteArray encadeia(const QByteArray& antes, const char* json, std::size_t n) {
    // One context for the thread, set up again for each line.
    thread_local const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char resumo[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), antes.constData(), static_cast<size_t>(antes.size())) != 1 ||
        EVP_DigestUpdate(ctx.get(), json, n) != 1 || EVP_DigestFinal_ex(ctx.get(), resumo, &tamanho) != 1)
        throw std::runtime_error("o SHA-256 do diário não pôde ser calculado");
    // The digest is 32 raw bytes, not hex text.
    return QByteArray(reinterpret_cast<const char*>(resumo), static_cast<qsizetype>(tamanho));
}

QByteArray assina(const QByteArray& segredo, const QByteArray& cadeia) {
    // Qt takes the message first and the key second, the reverse of this function's parameters.
    return QMessageAuthenticationCode::hash(cadeia, segredo, QCryptographicHash::Sha256);
}

} // namespace tarvelo::diario
