#pragma once
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace tarvelo {

// What became of one spreadsheet row.
struct LinhaRelatorio {
    enum class Resultado { Incluida, OutraLoja, NaoEncontrado, NadaAplicar, Erro };
    int linha = 0;   // the spreadsheet row
    QString codigo;  // the code cell as read
    QString empresa; // the store cell, trimmed and in upper case
    Resultado resultado = Resultado::NadaAplicar;
    // The prices of a product below its family's minimum, and the minimums.
    struct Abaixo {
        std::array<double, 6> precos{};
        double minimo1 = 0, minimo2 = 0;
    };
    struct Produto {
        long long codigo = 0;
        bool incluido = false; // a list line was made
        int linhaLista = 0;    // its number in the list (1-based)
        bool porFamilia = false; // marked because an earlier product of the family failed
        // Set only for a product below the minimum (kept apart: a row holds a few bytes a product).
        std::shared_ptr<const Abaixo> abaixo;
        bool abaixoMinimo() const { return abaixo != nullptr; }
    };
    std::vector<Produto> produtos;
    std::vector<QString> avisos; // cells kept in a line that their column will not take
    QString mensagem;            // the error, for Resultado::Erro
    QString celula;              // the cell being read when the error came
};

// Every row the import read and what became of it.
struct RelatorioImportacao {
    QString arquivo;
    int aba = 0;
    int linhasPlanilha = 0; // rows in the sheet, as far as it tells
    std::vector<LinhaRelatorio> linhas;
    int incluidas = 0;
    // How far it went: the workbook could not be opened, an error stopped it in a row, it went
    // to its end, or the user cancelled it between rows.
    enum class Fim { NaoComecou, Abertura, Erro, Terminou, Cancelada };
    Fim fim = Fim::NaoComecou;
    int canceladaEm = 0;    // the row that was not read because of the cancel
    QString erro;           // the text of the error shown
    QString nomeAba;        // the name of the sheet read
    // The layout whose columns were used (empty: those of config_columns.ini), and the code's
    // and the store's column letters.
    QString layout, letraCodigo, letraEmpresa;
    // "lida com as colunas de config_columns.ini (código na coluna A, loja na coluna B)", or of
    // the layout.
    QString colunasLidas() const;
    bool abaOculta = false; // that sheet is hidden in the workbook
    // The row whose blank code ended the import (0 when it did not end there), how many rows
    // below it hold a code and the first of them (0: none).
    int paradaEm = 0, codigosAbaixo = 0, primeiraAbaixo = 0;
    // Codes that occur in more than one row of the list's store, with their rows.
    struct Repetido {
        QString codigo;
        std::vector<int> linhas;
    };
    std::vector<Repetido> repetidos;

    bool terminou() const { return fim == Fim::Terminou; }
    // What an import that added no line says: the sheet read and what became of its rows.
    QString semLinhas() const;
    // The report in Portuguese, one row a line; empty before any import.
    QStringList texto() const;
    // The same lines one at a time; `detalhe` is true for the lines of one spreadsheet row.
    void escreveTexto(const std::function<void(const QString& linha, bool detalhe)>& linha) const;
    // The report for the replay tool and tarvelo-batch.
    QJsonObject json() const;
    // The same JSON text as json() in compact form, made a row at a time into `escreve`, so that
    // the rows are never held as JSON all at once.
    void escreveJson(const std::function<void(const QByteArray&)>& escreve) const;
};

} // namespace tarvelo
