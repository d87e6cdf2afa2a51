#include "journal/Tabelas.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>

#include <array>
#include <cstring>

namespace tarvelo::diario {

int indiceTabela(const QString& nome) {
    for (int i = 0; i < kNumTabelas; ++i)
        if (nome == kTabelas[i].nome) return i;
    return -1;
}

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
    if (!v.isValid() || v.isNull()) return QJsonValue::Null;
    switch (v.metaType().id()) {
    case QMetaType::QDateTime: return QJsonObject{{"ts", v.toDateTime().toString("yyyy-MM-dd hh:mm:ss.zzz")}};
    case QMetaType::QDate: return QJsonObject{{"date", v.toDate().toString("yyyy-MM-dd")}};
    case QMetaType::QTime: return QJsonObject{{"time", v.toTime().toString("hh:mm:ss.zzz")}};
    case QMetaType::QByteArray: return QJsonObject{{"b64", QString::fromLatin1(v.toByteArray().toBase64())}};
    case QMetaType::QString: return v.toString();
    case QMetaType::Bool: return v.toBool();
    default: return v.toDouble();
    }
}

QJsonObject linhaJson(const Rows& r, int i) {
    QJsonObject o;
    for (size_t c = 0; c < r.names.size(); ++c) o[r.names[c].toLower()] = paraJson(r.value(i, static_cast<int>(c)));
    return o;
}

std::uint32_t crc32(const char* dados, std::size_t n) {
    static const std::array<std::uint32_t, 256> tabela = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) c = tabela[(c ^ static_cast<unsigned char>(dados[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

QByteArray encadeia(const QByteArray& antes, const char* json, std::size_t n) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(antes);
    h.addData(QByteArrayView(json, static_cast<qsizetype>(n)));
    return h.result();
}

QByteArray assina(const QByteArray& segredo, const QByteArray& cadeia) {
    return QMessageAuthenticationCode::hash(cadeia, segredo, QCryptographicHash::Sha256);
}

} // namespace tarvelo::diario
