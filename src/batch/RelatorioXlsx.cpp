#include "batch/RelatorioXlsx.h"

#include "batch/Execucao.h"
#include "record/SafeFile.h"
#include "workbook/Workbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <memory>
#include <set>
#include <variant>

namespace tarvelo {

namespace {

// A column of a store's sheet: its heading and the list field it shows.
struct Coluna {
    const char* titulo;
    const char* campo;
    double largura;
};

const std::vector<Coluna>& colunas() {
    static const std::vector<Coluna> c = {
        {"Código", "Codigo", 10},
        {"Produto", "Produto", 40},
        {"Loja", "Empresa", 11},
        {"Marca", "Calculado", 7},
        {"Mensagem", "Mensagem", 40},
        {"Lucro", "Lucro", 11},
        {"Custo de saída", "CustoSaida", 14},
        {"Novo Preço 1", "NovoPreco1", 13},
        {"Novo Preço 2", "NovoPreco2", 13},
        {"Novo Preço 3", "NovoPreco3", 13},
        {"Novo Preço 4", "NovoPreco4", 13},
        {"Novo Preço 5", "NovoPreco5", 13},
        {"Novo Preço 6", "NovoPreco6", 13},
        {"Gravado 1", "Gravado1", 12},
        {"Gravado 2", "Gravado2", 12},
        {"Gravado 3", "Gravado3", 12},
        {"Gravado 4", "Gravado4", 12},
        {"Gravado 5", "Gravado5", 12},
        {"Gravado 6", "Gravado6", 12},
    };
    return c;
}

// A sheet name the format accepts: at most 31 characters, none of []:*?/\, and unique.
std::string nomeDeAba(const std::string& loja, std::set<std::string>& usados) {
    QString n = QString::fromStdString(loja);
    for (QChar c : QStringLiteral("[]:*?/\\")) n.replace(c, '_');
    n = n.trimmed().left(28);
    if (n.isEmpty()) n = "Loja";
    QString nome = n;
    for (int i = 2; usados.count(nome.toUpper().toStdString()); ++i) nome = n + QString("_%1").arg(i);
    usados.insert(nome.toUpper().toStdString());
    return nome.toStdString();
}

void confere(lxw_error e, const QString& arquivo) {
    if (e != LXW_NO_ERROR) throw FileError("não foi possível gravar " + arquivo.toStdString() + ": " + lxw_strerror(e));
}

struct Formatos {
    lxw_format* titulo;
    lxw_format* moeda;
};

// The most characters a cell holds: Excel counts them in UTF-16 units, which are never fewer
// than the characters libxlsxwriter counts.
constexpr qsizetype kMaxCelula = 32767;

// A text cell; a text too long for a cell is written cut, ending in "…", and counted in `cortados`.
void escreveTexto(lxw_worksheet* ws, lxw_row_t row, lxw_col_t col, const std::string& s, lxw_format* f,
                  int& cortados, const QString& arquivo) {
    if (s.size() <= static_cast<size_t>(kMaxCelula)) {
        confere(worksheet_write_string(ws, row, col, s.c_str(), f), arquivo);
        return;
    }
    QString t = QString::fromStdString(s);
    if (t.size() > kMaxCelula) {
        qsizetype n = kMaxCelula - 1;
        if (t[n - 1].isHighSurrogate()) --n;
        t = t.left(n) + QChar(0x2026);
        ++cortados;
    }
    confere(worksheet_write_string(ws, row, col, t.toUtf8().constData(), f), arquivo);
}

void escreveFolha(lxw_worksheet* ws, const Formatos& f, const FolhaResultados& folha, int& cortados,
                  const QString& arquivo) {
    const auto& cs = colunas();
    for (size_t c = 0; c < cs.size(); ++c) {
        const auto col = static_cast<lxw_col_t>(c);
        confere(worksheet_write_string(ws, 0, col, cs[c].titulo, f.titulo), arquivo);
        const FieldDef* def = standardField(cs[c].campo);
        confere(worksheet_set_column(ws, col, col, cs[c].largura, def && def->twoDecimals ? f.moeda : nullptr),
                arquivo);
    }
    for (size_t r = 0; r < folha.linhas.size(); ++r) {
        const BatchLine& l = folha.linhas[r];
        const auto row = static_cast<lxw_row_t>(r + 1);
        for (size_t c = 0; c < cs.size(); ++c) {
            const auto col = static_cast<lxw_col_t>(c);
            const FieldValue& v = l.value(cs[c].campo);
            if (const auto* i = std::get_if<int32_t>(&v))
                confere(worksheet_write_number(ws, row, col, *i, nullptr), arquivo);
            else if (const auto* d = std::get_if<double>(&v))
                confere(worksheet_write_number(ws, row, col, *d, f.moeda), arquivo);
            else if (const auto* s = std::get_if<std::string>(&v); s && !s->empty())
                escreveTexto(ws, row, col, *s, nullptr, cortados, arquivo);
        }
    }
    worksheet_freeze_panes(ws, 1, 0);
    confere(worksheet_autofilter(ws, 0, 0, static_cast<lxw_row_t>(folha.linhas.size()),
                                 static_cast<lxw_col_t>(cs.size() - 1)),
            arquivo);
}

void escreveTotais(lxw_worksheet* ws, const Formatos& f, const std::vector<FolhaResultados>& folhas, int& cortados,
                   const QString& arquivo) {
    const char* const titulos[] = {"Loja", "Linhas", "SIM", "NÃO", "Recusadas", "Saída", "Erro"};
    const double larguras[] = {12, 8, 8, 8, 10, 7, 60};
    for (lxw_col_t c = 0; c < 7; ++c) {
        confere(worksheet_write_string(ws, 0, c, titulos[c], f.titulo), arquivo);
        confere(worksheet_set_column(ws, c, c, larguras[c], nullptr), arquivo);
    }
    for (size_t r = 0; r < folhas.size(); ++r) {
        const FolhaResultados& s = folhas[r];
        const auto row = static_cast<lxw_row_t>(r + 1);
        const ContagemMarcas m = contaMarcas(s.linhas);
        escreveTexto(ws, row, 0, s.loja, nullptr, cortados, arquivo);
        const double numeros[] = {static_cast<double>(s.linhas.size()), static_cast<double>(m.sim),
                                  static_cast<double>(m.nao), static_cast<double>(m.recusadas),
                                  static_cast<double>(s.saida)};
        for (lxw_col_t c = 0; c < 5; ++c) confere(worksheet_write_number(ws, row, c + 1, numeros[c], nullptr), arquivo);
        if (!s.erro.empty()) escreveTexto(ws, row, 6, s.erro, nullptr, cortados, arquivo);
    }
    worksheet_freeze_panes(ws, 1, 0);
    confere(worksheet_autofilter(ws, 0, 0, static_cast<lxw_row_t>(folhas.size()), 6), arquivo);
}

// The largest workbook read back whole before it replaces the old one.
constexpr qint64 kMaxRelatorio = qint64(1) << 30;

} // namespace

const std::vector<std::string>& colunasResultados() {
    static const std::vector<std::string> t = [] {
        std::vector<std::string> v;
        for (const Coluna& c : colunas()) v.push_back(c.titulo);
        return v;
    }();
    return t;
}

int escreveResultadosXlsx(const QString& arquivo, const std::vector<FolhaResultados>& folhas, bool totais) {
    const QFileInfo destino(arquivo);
    if (std::string p = destino.exists() ? regularFileProblem(arquivo) : std::string(); !p.empty())
        throw FileError("não foi possível gravar " + arquivo.toStdString() + ": " + p);
    // The new workbook is made in the target's folder, so that nothing half-written takes its name.
    QTemporaryFile temp(QDir(destino.absolutePath()).filePath("." + destino.fileName() + ".XXXXXX"));
    if (!temp.open())
        throw FileError("não foi possível gravar " + arquivo.toStdString() + ": " + temp.errorString().toStdString());
    temp.close();
    const QByteArray nomeTemp = QFile::encodeName(temp.fileName());
    lxw_workbook_options opcoes{};
    opcoes.constant_memory = LXW_FALSE;
    const QByteArray pasta = QFile::encodeName(destino.absolutePath());
    opcoes.tmpdir = const_cast<char*>(pasta.constData());
    lxw_workbook* wb = workbook_new_opt(nomeTemp.constData(), &opcoes);
    if (!wb) throw FileError("não foi possível gravar " + arquivo.toStdString() + ": sem memória para a planilha");
    struct Fecha {
        lxw_workbook*& wb;
        ~Fecha() {
            if (wb) workbook_close(wb);
        }
    } fecha{wb};
    Formatos f{workbook_add_format(wb), workbook_add_format(wb)};
    format_set_bold(f.titulo);
    format_set_bottom(f.titulo, LXW_BORDER_THIN);
    format_set_num_format(f.moeda, "#,##0.00");
    std::set<std::string> usados;
    int cortados = 0;
    if (totais) {
        lxw_worksheet* ws = workbook_add_worksheet(wb, nomeDeAba("Totais", usados).c_str());
        if (!ws) confere(LXW_ERROR_MEMORY_MALLOC_FAILED, arquivo);
        escreveTotais(ws, f, folhas, cortados, arquivo);
    }
    for (const FolhaResultados& folha : folhas) {
        lxw_worksheet* ws = workbook_add_worksheet(wb, nomeDeAba(folha.loja, usados).c_str());
        if (!ws) confere(LXW_ERROR_MEMORY_MALLOC_FAILED, arquivo);
        escreveFolha(ws, f, folha, cortados, arquivo);
    }
    const lxw_error fim = workbook_close(wb);
    wb = nullptr;
    confere(fim, arquivo);
    // Read back: every sheet there with its header row and every line.
    try {
        const std::unique_ptr<Workbook> lido = Workbook::open(temp.fileName());
        const size_t esperadas = folhas.size() + (totais ? 1 : 0);
        if (lido->sheetCount() != static_cast<int>(esperadas))
            throw FileError("a planilha gravada não tem as abas esperadas");
        for (size_t i = 0; i < folhas.size(); ++i) {
            Sheet& s = lido->sheet(static_cast<int>(i + 1 + (totais ? 1 : 0)));
            if (s.rowCount() != static_cast<int>(folhas[i].linhas.size()) + 1 ||
                s.cell(1, 1).text != QString::fromStdString(colunas().front().titulo))
                throw FileError("a aba " + s.name().toStdString() + " gravada não tem as linhas esperadas");
        }
    } catch (const std::exception& e) {
        throw FileError("não foi possível gravar " + arquivo.toStdString() + ": " + e.what());
    }
    replaceFile(arquivo, readRegularFile(temp.fileName(), kMaxRelatorio));
    return cortados;
}

std::string avisoCortados(int cortados) {
    if (cortados == 0) return {};
    return (cortados == 1 ? std::string("1 texto passava") : std::to_string(cortados) + " textos passavam") +
           " dos 32 767 caracteres que uma célula guarda e " + (cortados == 1 ? "foi gravado cortado" : "foram gravados cortados") +
           ", terminando em \"…\"";
}

} // namespace tarvelo
