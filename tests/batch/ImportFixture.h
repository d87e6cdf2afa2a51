#pragma once
// The store catalogue that the import fixtures (tests/fixtures/import/) are written for.
#include "support/TestDb.h"

#include <QString>

#include <string>

namespace tarvelo::test {

inline const QString kFixtures = QStringLiteral(TARVELO_SOURCE_DIR "/tests/fixtures/import/");

inline QString produtoImportacao(long long codigo, long long ref, const char* tabela, const QString& nome,
                                 double veldra) {
    return QString("insert into Produtos (Codigo, Codigo_Referencia, Tabela, Nome, Tipo, Cor, Veldra1, Veldra2, "
                   "Veldra3, Veldra4, Veldra5, Veldra6) values (%1, %2, '%3', '%4', 'TIPO', 'COR', %5, %5 + 1, "
                   "%5 + 2, %5 + 3, %5 + 4, %5 + 5)")
        .arg(codigo)
        .arg(ref)
        .arg(tabela)
        .arg(nome)
        .arg(veldra);
}

// Writes into a store database the catalogue the fixtures are written for: families 1000100
// (with 50 000, 60 000, 70 000 and 90 000 variants), 1000700 and 1001000 (with a 50 000 variant)
// and plain products; minimum prices 10 and 12 for 1000700; previous prices of 5000100 and 1000100.
inline void criaCatalogoImportacao(const QString& loja) {
    const auto p = produtoImportacao;
    execSql(loja, {p(1000100, 1000100, "NR", "GUIDAO", 20),
                   p(5000100, 1000100, "50", "GUIDAO 50", 18),
                   p(6000100, 1000100, "60", "GUIDAO 60", 17),
                   p(7000100, 1000100, "70", "GUIDAO 70", 16),
                   p(9000100, 1000100, "90", "GUIDAO 90", 15),
                   p(1000200, 1000200, "NR", "MANETE", 30),
                   p(1000300, 1000300, "NR", "PEDAL", 40),
                   p(1000400, 1000400, "NR", "SELIM", 50),
                   p(1000500, 1000500, "NR", "CORRENTE", 60),
                   p(1000600, 1000600, "NR", "CATRACA", 70),
                   p(1000700, 1000700, "NR", "PNEU", 80),
                   p(5000700, 1000700, "50", "PNEU 50", 75),
                   p(1000800, 1000800, "NR", "CAMARA", 90),
                   p(1000900, 1000900, "NR", "ARO", 100),
                   p(1001000, 1001000, "NR", "RAIO", 110),
                   p(5001000, 1001000, "50", "RAIO 50", 105),
                   p(1001100, 1001100, "NR", "FAROL", 120),
                   "insert into produtos_preco_minimo (Produto, Valor, Valor2) values (1000700, 10, 12)",
                   "insert into produtos_preco_minimo (Produto, Valor, Valor2) values (1000100, 0, 12)",
                   "insert into preco_anterior (Codigo_Promocional, Preco1, Preco2) values (5000100, 8, 7)",
                   "insert into preco_anterior (Codigo_Promocional, Preco1, Preco2) values (1000100, 50, 0)"});
}

// The head store, KORVANE with the fixtures' catalogue, and the support database where the test
// user may calculate (so that "Automático" opens the list screen).
struct BasesImportacao {
    DbFolder dbs;
    QString veldra = dbs.create("veldra.fdb");
    QString korvane = dbs.create("korvane.fdb");
    QString suporte = createSuporte(dbs);
    BasesImportacao() { criaCatalogoImportacao(korvane); }
};

// The configuration the fixtures are written for: code A, store B, normal prices C and D, the
// 50 000 price E with its table instruction F and quantity G, origin H, flag 1 I, flag 6 J, ABC K,
// purchase flag 1 L, note M, the 70 000 price N; every rule "Individual".
inline std::string configImportacao(int aba = 1) {
    return "[LINHA]\nCabecalho=1\n[ABA]\nAba=" + std::to_string(aba) +
           "\n[COLUNA]\nCodigo=A\nEmpresa=B\nOrigem=H\nFlag1=I\nFlag6=J\nABC=K\n[COMPRAS]\nCOMPRAS1=L\nOBS=M\n"
           "[NORMAL]\nPreco1=C\nPreco2=D\nRegraPrecoCalculo=1\n"
           "[50000]\nPreco1=E\nEntraSaiTabela=F\nQuantidade=G\nRegraPrecoCalculo=1\n[70000]\nPreco1="
           "N\nRegraPrecoCalculo=1\n";
}

} // namespace tarvelo::test
