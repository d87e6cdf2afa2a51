/*
 * Turns the results of a batch run, held store by store, into an xlsx workbook: an optional sheet
 * of totals, one sheet per store and a last sheet of changed variants. The writer functions share
 * the formats, the header position held in Inicio and a running count of texts that had to be cut.
 * The workbook is built under a temporary name, closed, read back and compared with the input, and
 * then put in place of the target. That order matters: until the last step a failure ends in a
 * FileError and the target keeps its old content.
 */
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
    // Looks up both the value in a BatchLine and the definition given by standardField. A name
    // that begins with "Gravado" must end in its price number, since escreveFolha builds the
    // heading from that last digit.
    const char* campo;
    // Width in libxlsxwriter's column units, roughly characters; escreveFolha adds 3 to the
    // stored-price columns of a preview for their longer heading.
    double largura;
};

// The order here is the column order of the store sheets and of colunasResultados(), and the first
// heading is also what the read-back looks for in column A.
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
    // Cutting at 28 leaves three of the 31 characters for a suffix, enough for "_2" up to "_99".
    n = n.trimmed().left(28);
    if (n.isEmpty()) n = "Loja";
    QString nome = n;
    // Names are compared in upper case because Excel takes names that differ only in case as the
    // same. With "Centro" in use, a store "CENTRO" gets "CENTRO_2".
    for (int i = 2; usados.count(nome.toUpper().toStdString()); ++i) nome = n + QString("_%1").arg(i);
    usados.insert(nome.toUpper().toStdString());
    return nome.toStdString();
}

// Turns a libxlsxwriter status into an exception that names the target, not the temporary file
// being written.
void confere(lxw_error e, const QString& arquivo) {
    if (e != LXW_NO_ERROR) throw FileError("não foi possível gravar " + arquivo.toStdString() + ": " + lxw_strerror(e));
}

// The formats belong to the workbook and are freed by workbook_close, so these pointers must not
// be used after it.
struct Formatos {
    lxw_format* titulo;
    lxw_format* moeda;
    lxw_format* aviso;
};

// The most characters a cell holds: Excel counts them in UTF-16 units, which are never fewer
// than the characters libxlsxwriter counts.
constexpr qsizetype kMaxCelula = 32767;

// A text cell; a text too long for a cell is written cut, ending in "…", and counted in `cortados`.
void escreveTexto(lxw_worksheet* ws, lxw_row_t row, lxw_col_t col, const std::string& s, lxw_format* f,
                  int& cortados, const QString& arquivo) {
    // A UTF-8 text never has fewer bytes than UTF-16 units, so one that passes this test fits
    // without being converted.
    if (s.size() <= static_cast<size_t>(kMaxCelula)) {
        confere(worksheet_write_string(ws, row, col, s.c_str(), f), arquivo);
        return;
    }
    QString t = QString::fromStdString(s);
    // More bytes than the limit need not mean too many characters: 20,000 "ç" are 40,000 bytes but
    // 20,000 units, and are written whole and not counted.
    if (t.size() > kMaxCelula) {
        qsizetype n = kMaxCelula - 1;
        // The cut keeps 32,766 units and the "…" fills the last one. If the last unit kept is the
        // first half of a surrogate pair, it goes too, as half a pair is not valid text.
        if (t[n - 1].isHighSurrogate()) --n;
        t = t.left(n) + QChar(0x2026);
        ++cortados;
    }
    confere(worksheet_write_string(ws, row, col, t.toUtf8().constData(), f), arquivo);
}

// How the sheets start: a preview's first row says that nothing was written, and the header
// row follows it.
struct Inicio {
    bool simulacao = false;
    // Zero-based, as libxlsxwriter counts rows. Data starts one row below: at index 1 in a run, at
    // index 2 in a preview.
    lxw_row_t cabecalho() const { return simulacao ? 1 : 0; }
};

// The header row of a sheet, its columns' widths and formats, and a preview's first row.
void escreveCabecalho(lxw_worksheet* ws, const Formatos& f, const Inicio& inicio,
                      const std::vector<std::pair<std::string, double>>& colunas, const std::vector<bool>& moeda,
                      const QString& arquivo) {
    if (inicio.simulacao) confere(worksheet_write_string(ws, 0, 0, kTituloSimulacao, f.aviso), arquivo);
    for (size_t c = 0; c < colunas.size(); ++c) {
        const auto col = static_cast<lxw_col_t>(c);
        confere(worksheet_write_string(ws, inicio.cabecalho(), col, colunas[c].first.c_str(), f.titulo), arquivo);
        // `moeda` may be shorter than `colunas`; columns past its end get no format, which is why
        // the totals sheet can pass an empty one.
        confere(worksheet_set_column(ws, col, col, colunas[c].second, c < moeda.size() && moeda[c] ? f.moeda : nullptr),
                arquivo);
    }
}

// The header frozen in place and filters over the rows below it.
void fechaFolha(lxw_worksheet* ws, const Inicio& inicio, size_t linhas, size_t colunas, const QString& arquivo) {
    worksheet_freeze_panes(ws, inicio.cabecalho() + 1, 0);
    // The range ends at the last data row, and at the header itself when there are no lines.
    // `colunas` must be at least 1 for the subtraction to hold.
    confere(worksheet_autofilter(ws, inicio.cabecalho(), 0, static_cast<lxw_row_t>(inicio.cabecalho() + linhas),
                                 static_cast<lxw_col_t>(colunas - 1)),
            arquivo);
}

// A store's stored-price column, titled as a preview or a run has it.
std::string tituloGravado(const Inicio& inicio, int k) {
    return (inicio.simulacao ? "Seria gravado " : "Gravado ") + std::to_string(k);
}

void escreveFolha(lxw_worksheet* ws, const Formatos& f, const Inicio& inicio, const FolhaResultados& folha,
                  int& cortados, const QString& arquivo) {
    const auto& cs = colunas();
    std::vector<std::pair<std::string, double>> titulos;
    std::vector<bool> moeda;
    for (const Coluna& c : cs) {
        const std::string campo = c.campo;
        // For "Gravado3" the last character gives 3, so the heading is "Gravado 3" in a run and
        // "Seria gravado 3" in a preview, where the width goes from 12 to 15.
        titulos.push_back({campo.rfind("Gravado", 0) == 0 ? tituloGravado(inicio, campo.back() - '0') : c.titulo,
                           c.largura + (inicio.simulacao && campo.rfind("Gravado", 0) == 0 ? 3 : 0)});
        // A field without a standard definition is shown as a plain column.
        const FieldDef* def = standardField(c.campo);
        moeda.push_back(def && def->twoDecimals);
    }
    escreveCabecalho(ws, f, inicio, titulos, moeda, arquivo);
    for (size_t r = 0; r < folha.linhas.size(); ++r) {
        const BatchLine& l = folha.linhas[r];
        const auto row = static_cast<lxw_row_t>(inicio.cabecalho() + r + 1);
        for (size_t c = 0; c < cs.size(); ++c) {
            const auto col = static_cast<lxw_col_t>(c);
            const FieldValue& v = l.value(cs[c].campo);
            // The type the value holds picks the cell: whole numbers plain, doubles with two
            // decimals, texts through the length check. An empty text or a value of another kind
            // leaves the cell blank.
            if (const auto* i = std::get_if<int32_t>(&v))
                confere(worksheet_write_number(ws, row, col, *i, nullptr), arquivo);
            else if (const auto* d = std::get_if<double>(&v))
                confere(worksheet_write_number(ws, row, col, *d, f.moeda), arquivo);
            else if (const auto* s = std::get_if<std::string>(&v); s && !s->empty())
                escreveTexto(ws, row, col, *s, nullptr, cortados, arquivo);
        }
    }
    fechaFolha(ws, inicio, folha.linhas.size(), cs.size(), arquivo);
}

void escreveTotais(lxw_worksheet* ws, const Formatos& f, const Inicio& inicio,
                   const std::vector<FolhaResultados>& folhas, const std::vector<LinhasDeFora>& deFora, int& cortados,
                   const QString& arquivo) {
    escreveCabecalho(ws, f, inicio,
                     {{"Loja", 12},
                      {"Linhas", 8},
                      {"SIM", 8},
                      {"NÃO", 8},
                      {"Recusadas", 10},
                      {"Abaixo do mínimo", 16},
                      {"Variantes", 10},
                      {"Saída", 7},
                      {"Erro", 60}},
                     {}, arquivo);
    for (size_t r = 0; r < folhas.size(); ++r) {
        const FolhaResultados& s = folhas[r];
        const auto row = static_cast<lxw_row_t>(inicio.cabecalho() + r + 1);
        const TotaisLoja t = totaisDaLoja(s);
        escreveTexto(ws, row, 0, s.loja, nullptr, cortados, arquivo);
        // The order must match headings 1 to 7 above, since the loop places the numbers by
        // position.
        const int numeros[] = {t.linhas, t.sim, t.nao, t.recusadas, t.abaixoMinimo, t.variantes, t.saida};
        for (lxw_col_t c = 0; c < 7; ++c) confere(worksheet_write_number(ws, row, c + 1, numeros[c], nullptr), arquivo);
        if (!s.erro.empty()) escreveTexto(ws, row, 8, s.erro, nullptr, cortados, arquivo);
    }
    // The filter is closed over the stores before the left-out rows are added, so those stay
    // outside its range.
    fechaFolha(ws, inicio, folhas.size(), 9, arquivo);
    if (deFora.empty()) return;
    // Below the stores, after a blank row: the rows no store imported.
    auto row = static_cast<lxw_row_t>(inicio.cabecalho() + folhas.size() + 2);
    // With three stores in a run, the header is at index 0, the stores at 1 to 3, the blank row at
    // 4, this second heading at 5 and the first left-out row at 6. The read-back counts on the
    // same layout.
    confere(worksheet_write_string(ws, row, 0, "Linhas deixadas de fora", f.titulo), arquivo);
    confere(worksheet_write_string(ws, row, 1, "Linhas", f.titulo), arquivo);
    confere(worksheet_write_string(ws, row, 8, "Motivo", f.titulo), arquivo);
    for (const LinhasDeFora& d : deFora) {
        ++row;
        confere(worksheet_write_string(ws, row, 0, d.loja.empty() ? "(em branco)" : d.loja.c_str(), nullptr), arquivo);
        confere(worksheet_write_number(ws, row, 1, d.linhas, nullptr), arquivo);
        escreveTexto(ws, row, 8, d.motivo, nullptr, cortados, arquivo);
    }
}

// Every variant a line changed, store by store: the line, the variant, its table, its six prices
// before and after.
size_t escreveVariantes(lxw_worksheet* ws, const Formatos& f, const Inicio& inicio,
                        const std::vector<FolhaResultados>& folhas, const QString& arquivo) {
    std::vector<std::pair<std::string, double>> titulos = {
        {"Loja", 12}, {"Linha", 7}, {"Código da linha", 15}, {"Variante", 10}, {"Tabela", 8}};
    // Grows in step with `titulos`: five plain columns first, then one mark for each price column.
    std::vector<bool> moeda(titulos.size(), false);
    for (int k = 1; k <= 6; ++k) titulos.push_back({"Antes " + std::to_string(k), 11}), moeda.push_back(true);
    for (int k = 1; k <= 6; ++k)
        titulos.push_back({tituloGravado(inicio, k), inicio.simulacao ? 15.0 : 12.0}), moeda.push_back(true);
    escreveCabecalho(ws, f, inicio, titulos, moeda, arquivo);
    // Stays on the last row written, so its distance from the header is the number of variants.
    lxw_row_t row = inicio.cabecalho();
    for (const FolhaResultados& s : folhas)
        for (const VarianteGravada& v : s.variantes) {
            ++row;
            confere(worksheet_write_string(ws, row, 0, s.loja.c_str(), nullptr), arquivo);
            confere(worksheet_write_number(ws, row, 1, v.linha, nullptr), arquivo);
            // The line number is 1-based within the store's own list. When it lies outside the
            // list, or that line's code is not a whole number, the code cell stays blank.
            if (v.linha >= 1 && v.linha <= static_cast<int>(s.linhas.size()))
                if (const FieldValue& c = s.linhas[v.linha - 1].value("Codigo"); std::holds_alternative<int32_t>(c))
                    confere(worksheet_write_number(ws, row, 2, std::get<int32_t>(c), nullptr), arquivo);
            confere(worksheet_write_number(ws, row, 3, static_cast<double>(v.codigo), nullptr), arquivo);
            confere(worksheet_write_string(ws, row, 4, v.tabela.c_str(), nullptr), arquivo);
            // The offsets follow from the headings: five leading columns put the old prices at 5
            // to 10 and the new ones at 11 to 16. A price that is not set leaves its cell blank,
            // which keeps it apart from a price of zero.
            for (int k = 0; k < 6; ++k) {
                if (v.antes[k]) confere(worksheet_write_number(ws, row, 5 + k, *v.antes[k], f.moeda), arquivo);
                if (v.depois[k]) confere(worksheet_write_number(ws, row, 11 + k, *v.depois[k], f.moeda), arquivo);
            }
        }
    const size_t n = row - inicio.cabecalho();
    fechaFolha(ws, inicio, n, titulos.size(), arquivo);
    return n;
}

// The largest workbook read back whole before it replaces the old one.
constexpr qint64 kMaxRelatorio = qint64(1) << 30;

} // namespace

// The marks are counted from the lines by contaMarcas; variants are counted from their own list,
// so one line may add several. The values are given by position and must follow the field order of
// TotaisLoja.
TotaisLoja totaisDaLoja(const FolhaResultados& f) {
    const ContagemMarcas m = contaMarcas(f.linhas);
    return {static_cast<int>(f.linhas.size()), m.sim, m.nao, m.recusadas, m.abaixoMinimo,
            static_cast<int>(f.variantes.size()), f.saida};
}

// Built once, on the first call. The headings are those of a run: a preview's sheets say "Seria
// gravado 1" where this list says "Gravado 1".
const std::vector<std::string>& colunasResultados() {
    static const std::vector<std::string> t = [] {
        std::vector<std::string> v;
        for (const Coluna& c : colunas()) v.push_back(c.titulo);
        return v;
    }();
    return t;
}

// Returns how many texts were cut to fit a cell, for avisoCortados.
int escreveResultadosXlsx(const QString& arquivo, const std::vector<FolhaResultados>& folhas, bool totais,
                          const std::vector<LinhasDeFora>& deFora, bool simulacao) {
    const QFileInfo destino(arquivo);
    if (std::string p = destino.exists() ? regularFileProblem(arquivo) : std::string(); !p.empty())
        throw FileError("não foi possível gravar " + arquivo.toStdString() + ": " + p);
    // The new workbook is made in the target's folder, so that nothing half-written takes its name.
    QTemporaryFile temp(QDir(destino.absolutePath()).filePath("." + destino.fileName() + ".XXXXXX"));
    if (!temp.open())
        throw FileError("não foi possível gravar " + arquivo.toStdString() + ": " + temp.errorString().toStdString());
    // Only the handle is closed, so that libxlsxwriter can write under that name; QTemporaryFile
    // still removes the file when `temp` goes out of scope, on success or error.
    temp.close();
    const QByteArray nomeTemp = QFile::encodeName(temp.fileName());
    lxw_workbook_options opcoes{};
    // Cells are then held in memory until the workbook is closed.
    opcoes.constant_memory = LXW_FALSE;
    const QByteArray pasta = QFile::encodeName(destino.absolutePath());
    // Sends the library's own intermediate files to the target's folder too. `pasta` is a named
    // variable because the option only points into it.
    opcoes.tmpdir = const_cast<char*>(pasta.constData());
    lxw_workbook* wb = workbook_new_opt(nomeTemp.constData(), &opcoes);
    if (!wb) throw FileError("não foi possível gravar " + arquivo.toStdString() + ": sem memória para a planilha");
    // Frees the workbook when a write throws. It refers to `wb` itself, so setting that to null
    // turns it off. Being declared after `temp`, it closes the workbook before the temporary file
    // is removed.
    struct Fecha {
        lxw_workbook*& wb;
        ~Fecha() {
            if (wb) workbook_close(wb);
        }
    } fecha{wb};
    Formatos f{workbook_add_format(wb), workbook_add_format(wb), workbook_add_format(wb)};
    format_set_bold(f.titulo);
    format_set_bottom(f.titulo, LXW_BORDER_THIN);
    format_set_num_format(f.moeda, "#,##0.00");
    format_set_bold(f.aviso);
    format_set_font_color(f.aviso, LXW_COLOR_RED);
    const Inicio inicio{simulacao};
    auto novaAba = [&](const std::string& nome) {
        lxw_worksheet* ws = workbook_add_worksheet(wb, nome.c_str());
        if (!ws) confere(LXW_ERROR_MEMORY_MALLOC_FAILED, arquivo);
        return ws;
    };
    // The sheets of the whole workbook keep their own names; a store takes another.
    std::set<std::string> usados{"VARIANTES"};
    int cortados = 0;
    // The name "Totais" is taken before the stores are named, so a store called that gets
    // "Totais_2". The sheets are added in the order in which the read-back numbers them: totals,
    // stores, variants.
    if (totais) escreveTotais(novaAba(nomeDeAba("Totais", usados)), f, inicio, folhas, deFora, cortados, arquivo);
    for (const FolhaResultados& folha : folhas)
        escreveFolha(novaAba(nomeDeAba(folha.loja, usados)), f, inicio, folha, cortados, arquivo);
    const size_t variantes = escreveVariantes(novaAba(kAbaVariantes), f, inicio, folhas, arquivo);
    const lxw_error fim = workbook_close(wb);
    // workbook_close frees the workbook even when it reports an error, so the pointer is cleared
    // before confere can throw; otherwise Fecha would close it a second time.
    wb = nullptr;
    confere(fim, arquivo);
    // Read back: every sheet there with its header row and every line.
    try {
        const std::unique_ptr<Workbook> lido = Workbook::open(temp.fileName());
        const size_t esperadas = folhas.size() + (totais ? 1 : 0) + 1;
        if (lido->sheetCount() != static_cast<int>(esperadas))
            throw FileError("a planilha gravada não tem as abas esperadas");
        // The reader counts from 1, so this is both the header's row number and the number of rows
        // down to it. Ten lines in a preview must give 12 rows, with the first heading in row 2.
        const int cabecalho = static_cast<int>(inicio.cabecalho()) + 1;
        auto confereAba = [&](int n, size_t linhas, const char* primeira) {
            Sheet& s = lido->sheet(n);
            if (s.rowCount() != static_cast<int>(linhas) + cabecalho || s.cell(cabecalho, 1).text != primeira ||
                (simulacao && s.cell(1, 1).text != kTituloSimulacao))
                throw FileError("a aba " + s.name().toStdString() + " gravada não tem as linhas esperadas");
        };
        // The 2 stands for the blank row and the second heading. Three stores and two left-out
        // entries make 7 rows below the header.
        if (totais) confereAba(1, folhas.size() + (deFora.empty() ? 0 : deFora.size() + 2), "Loja");
        for (size_t i = 0; i < folhas.size(); ++i)
            confereAba(static_cast<int>(i + 1 + (totais ? 1 : 0)), folhas[i].linhas.size(), colunas().front().titulo);
        confereAba(static_cast<int>(esperadas), variantes, "Loja");
    } catch (const std::exception& e) {
        // Also catches the FileErrors thrown just above, so that they too name the target.
        throw FileError("não foi possível gravar " + arquivo.toStdString() + ": " + e.what());
    }
    // The reader was released at the end of the try block, so the temporary file is no longer open
    // through it when its bytes are taken.
    replaceFile(arquivo, readRegularFile(temp.fileName(), kMaxRelatorio));
    return cortados;
}

std::string avisoCortados(int cortados) {
    // No cut texts give an empty string, so there is nothing to show.
    if (cortados == 0) return {};
    return (cortados == 1 ? std::string("1 texto passava") : std::to_string(cortados) + " textos passavam") +
           " dos 32 767 caracteres que uma célula guarda e " + (cortados == 1 ? "foi gravado cortado" : "foram gravados cortados") +
           ", terminando em \"…\"";
}

} // namespace tarvelo
