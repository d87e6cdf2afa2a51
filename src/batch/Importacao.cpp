/*
 * Reads the rows of a spreadsheet and hands the price lines found for one store to a caller's
 * list, keeping a report of what became of the rows. Importacao::importa works out the columns and
 * tables from the configuration, then loops over the rows: leBloco reads a block ahead and looks
 * up its product families, and processaLinha takes one row through celula and familia to
 * ctx_.inclui. The block, its families and the address of the cell last asked for are members
 * shared by these methods, so importa has to set them up before the others run. A failure kept
 * while reading ahead is thrown only when its own row is reached. The report is then turned into
 * text or JSON from the same row records.
 */
#include "batch/Importacao.h"

#include "batch/BatchList.h"
#include "record/CodeRanges.h"
#include "data/Database.h"
#include "data/StopSignals.h"
#include "record/Numeric.h"
#include "record/Quote.h"
#include "workbook/Workbook.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvelo {

namespace {

// The 32-bit limits are held as long long so that a value parsed in 64 bits can be compared before
// it is narrowed. familia and leBloco cast codes to int and rely on that check.
constexpr long long kMinInt = std::numeric_limits<int32_t>::min();
constexpr long long kMaxInt = std::numeric_limits<int32_t>::max();

// A cell holds nothing to import: no value, a text of blanks only, or the number 0.
bool emBranco(const CellValue& v) {
    // The number 0 counts as blank but the text "0" does not: a flag typed as text "0" is
    // imported, a numeric 0 is passed over. A boolean false is held as a number 0, so it is blank
    // too.
    switch (v.kind) {
    case CellValue::Kind::Empty: return true;
    case CellValue::Kind::Text: return v.text.trimmed().isEmpty();
    case CellValue::Kind::Number: return v.number == 0;
    }
    return true;
}

// A number as the spreadsheet hands it over as text: at most 15 significant digits, the
// locale's decimal separator, no group separators.
QString textoNumero(double n, const QLocale& locale) {
    // Whole numbers below 1e15 go through an integer: 1234.0 gives "1234", and the cast cannot
    // overflow. For the others 15 digits drop binary noise, so 0.1 + 0.2 gives "0.3" and, with a
    // comma locale, "0,3". From 1e15 on an exponent appears, as in "1e+15", which lePrecoTexto has
    // to accept.
    if (n == std::trunc(n) && std::fabs(n) < 1e15) return QString::number(static_cast<long long>(n));
    QString s = QString::number(n, 'g', 15);
    s.replace('.', locale.decimalPoint());
    return s;
}

// Text comes back exactly as the cell holds it, blanks included, so callers trim where it matters.
// A boolean is a Number cell with a mark, and must be tested before the number is formatted or it
// would read as 1 or 0.
QString texto(const CellValue& v, const QLocale& locale) {
    switch (v.kind) {
    case CellValue::Kind::Empty: return {};
    case CellValue::Kind::Text: return v.text;
    case CellValue::Kind::Number:
        if (v.boolean) return v.number != 0 ? QStringLiteral("True") : QStringLiteral("False");
        return textoNumero(v.number, locale);
    }
    return {};
}

// A whole number that fits a 32-bit integer; a blank text or an empty cell reads 0.
long long inteiro(const CellValue& v, const QLocale& locale) {
    const QString t = texto(v, locale).trimmed();
    // A blank code therefore becomes 0 rather than an error. The row loop detects the end of the
    // sheet from the cell itself, not from this 0.
    if (v.kind == CellValue::Kind::Empty || t.isEmpty()) return 0;
    // The range is tested on the double before the cast, because casting a double that does not
    // fit is undefined. 12.0 returns 12 here, while 12.5 falls through and is refused below.
    if (v.kind == CellValue::Kind::Number && !v.boolean && v.number == std::trunc(v.number) &&
        v.number >= static_cast<double>(kMinInt) && v.number <= static_cast<double>(kMaxInt))
        return static_cast<long long>(v.number);
    bool ok = false;
    const long long n = t.toLongLong(&ok);
    // Only text can still succeed at this point: " 123 " gives 123. A fraction, a number out of
    // range or a boolean throws whatever its text looks like.
    if (v.kind != CellValue::Kind::Text || !ok || n < kMinInt || n > kMaxInt)
        throw ConversionError(quoteValue(t.toStdString()) + " não é um valor inteiro válido");
    return n;
}

// Decides only whether a warning is given; the flag is imported either way. The length is that of
// the untrimmed text, since that is what gets cut to three characters: "-12" fits, "1234" and "
// 123" do not.
bool cabeNumaFlag(const QString& t) {
    bool ok = false;
    const long long n = t.trimmed().toLongLong(&ok);
    return ok && n >= kMinInt && n <= kMaxInt && t.size() <= 3;
}

// Store names from the sheet are compared in this form, so " loja a " matches "LOJA A". The list's
// own store, ctx_.empresaLote, is compared as it stands and has to be trimmed and in capitals
// already, or no row matches.
QString maiusculo(const QString& s) { return s.trimmed().toUpper(); }

QString moeda(double v) { return QString::fromStdString(formatFixed(v, 2, true)); }

} // namespace

// The C locale has a decimal point and a comma for groups, with which a price typed as "12,50"
// would be refused. Brazilian Portuguese takes its place.
QLocale localeDoUsuario() {
    const QLocale sistema = QLocale::system();
    if (sistema.language() == QLocale::C) return QLocale(QLocale::Portuguese, QLocale::Brazil);
    return sistema;
}

// Copies the price into plain ASCII with a dot for the decimals, checking the form on the way, and
// leaves only the conversion to strtod. With a comma locale "1.778,65" becomes "1778.65". Input
// that does not fit the form throws ConversionError; an empty text does too, so callers skip blank
// cells first.
double lePrecoTexto(const QString& text, const QLocale& locale) {
    const QString t = text.trimmed();
    // front() needs a text that is not empty, hence the comma and the dot for a locale that gives
    // no separator.
    const QChar decimal = locale.decimalPoint().isEmpty() ? QChar(',') : locale.decimalPoint().front();
    const QChar grupo = locale.groupSeparator().isEmpty() ? QChar('.') : locale.groupSeparator().front();
    // sign, digits (in groups of three after each group separator, when the decimal separator
    // follows), decimal separator and digits, exponent: nothing else
    std::string ascii;
    qsizetype i = 0;
    // Copies a run of digits and returns its length, 0 when there is none. Only 0 to 9 are taken,
    // so a digit of another script stops the scan and the text is refused at the end.
    auto digitos = [&] {
        qsizetype n = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ascii += static_cast<char>(t[i++].unicode()), ++n;
        return n;
    };
    // This never returns; the double return type only allows "return falha()". The message quotes
    // the text as given, before trimming.
    auto falha = [&]() -> double {
        throw ConversionError(quoteValue(text.toStdString()) + " não é um valor numérico válido");
    };
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ascii += static_cast<char>(t[i++].unicode());
    qsizetype n = digitos();
    // "1.778,65": thousands as the program shows them. Without the decimal separator after them
    // ("1.778") the dot could be a decimal point typed by mistake: refused.
    if (i < t.size() && t[i] == grupo && grupo != decimal && n >= 1 && n <= 3) {
        // Each group after the first needs exactly three digits: "1.234.567,8" passes and "1.23,4"
        // does not. A first group of four, as in "1234.567,8", never enters this branch and is
        // refused below, because the scan stops at the dot.
        while (i < t.size() && t[i] == grupo) {
            ++i;
            if (digitos() != 3) return falha();
            n += 3;
        }
        if (i >= t.size() || t[i] != decimal) return falha();
    }
    if (i < t.size() && t[i] == decimal) {
        ++i;
        ascii += '.';
        n += digitos();
    }
    // n counts the digits on both sides of the decimal separator, so "5," and ",5" are accepted
    // while a lone "," or a sign alone is not.
    if (n == 0) return falha();
    // Exponents are needed for number cells as well, since textoNumero writes very large and very
    // small values with one.
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ascii += 'e';
        ++i;
        if (i < t.size() && (t[i] == '-' || t[i] == '+')) ascii += static_cast<char>(t[i++].unicode());
        if (digitos() == 0) return falha();
    }
    // Characters left over, such as a currency sign or a second decimal separator, make the whole
    // text invalid instead of being dropped.
    if (i != t.size() || ascii.size() > 400) return falha();
    char* end = nullptr;
    const double v = std::strtod(ascii.c_str(), &end);
    // An exponent too large, as in "1e999", gives infinity and is refused here, so that no
    // infinite price gets into the list.
    if (end != ascii.c_str() + ascii.size() || !std::isfinite(v)) return falha();
    return v;
}

// Copies a line into the list's named fields. The name tables follow the array indexes, so
// NovoPreco[0] goes to "NovoPreco1"; changing the order of either side would move prices between
// columns.
BatchLine linhaDaLista(const LinhaImportada& l) {
    static const char* const kNovos[] = {"NovoPreco1", "NovoPreco2", "NovoPreco3",
                                         "NovoPreco4", "NovoPreco5", "NovoPreco6"};
    static const char* const kPrecos[] = {"Preco1", "Preco2", "Preco3", "Preco4", "Preco5", "Preco6"};
    static const char* const kFlags[] = {"Flag1", "Flag2", "Flag3", "Flag4", "Flag5"};
    static const char* const kCompras[] = {"Compras1", "Compras2", "Compras3"};
    BatchLine b;
    b.set("Codigo", l.Codigo);
    b.set("CodRef", l.CodRef);
    b.set("Produto", l.Produto);
    b.set("Perc", l.Perc);
    for (int k = 0; k < 6; ++k) {
        b.set(kNovos[k], l.NovoPreco[k]);
        b.set(kPrecos[k], l.Preco[k]);
    }
    b.set("Empresa", l.Empresa);
    b.set("Calculado", l.Calculado);
    // Optional values are set only when the row gave them, which keeps a missing value apart from
    // an empty text or a 0.
    for (int k = 0; k < 5; ++k)
        if (l.Flag[k]) b.set(kFlags[k], *l.Flag[k]);
    // Flag6 stands apart from the loop because it is a whole number, while the five before it are
    // text.
    if (l.Flag6) b.set("Flag6", *l.Flag6);
    b.set("ABC", l.ABC);
    b.set("Tabela", l.Tabela);
    if (l.Quantidade) b.set("Quantidade", *l.Quantidade);
    b.set("RegraPrecoCalculo", l.RegraPrecoCalculo);
    if (l.Origem) b.set("Origem", *l.Origem);
    for (int k = 0; k < 3; ++k)
        if (l.Compras[k]) b.set(kCompras[k], *l.Compras[k]);
    b.set("Obs", l.Obs);
    b.set("PrecoMinimo", l.PrecoMinimo);
    b.set("PrecoMinimo2", l.PrecoMinimo2);
    return b;
}

namespace {

// The variants' tables the family query reads: those configured for something.
std::vector<const char*> tabelasVariantes(const ConfigColunas& c) {
    // Pairs the index of a table in the configuration with the value its products hold in
    // p.tabela.
    const std::pair<int, const char*> variantes[] = {
        {k50000, "50"}, {k60000, "60"}, {k70000, "70"}, {k80000, "80"}, {k90000, "90"}};
    std::vector<const char*> nomes;
    for (const auto& [t, nome] : variantes) {
        const TTabela& tb = c.tabelas[t];
        // One reason is enough: an active table, a column for EntraSaiTabela, or price rule 2. A
        // variant with none of them is left out of the query, so its products do not show up in a
        // family at all.
        if (tb.Ativa || !QString::fromStdString(tb.EntraSaiTabela).trimmed().isEmpty() || tb.RegraPrecoCalculo == 2)
            nomes.push_back(nome);
    }
    return nomes;
}

// Shared by both family statements, and ends in a comma because each adds its own last columns.
// processaLinha finds the columns by these names and aliases, so a renaming has to be made there
// too. A product with no minimum gets 0, which turns the minimum price check off for it.
const char* const kColunasFamilia[] = {
    "Select p.Codigo, p.Nome, p.Tipo, p.Cor, p.Fabricante,",
    "p.veldra1, p.veldra2, p.veldra3, p.veldra4, p.veldra5, p.veldra6,",
    "a.preco1 p_ant1, a.preco2 p_ant2, a.preco3 p_ant3,",
    "a.preco4 p_ant4, a.preco5 p_ant5, a.preco6 p_ant6,",
    "coalesce(pm.valor, 0) preco_minimo,",
};

// Left joins keep products that have no previous price or no minimum. The previous price is
// matched by the product's own code, the minimum by its reference code, so a family shares one
// minimum.
const char* const kJuncoesFamilia[] = {
    "From Produtos p",
    "left join preco_anterior a on (a.codigo_promocional = p.codigo)",
    "left join produtos_preco_minimo pm on (pm.produto = p.codigo_referencia)",
};

} // namespace

// The statement for a single family. 'NR' products are always read and the configured variants are
// added with "or"; the two brackets opened in the Where line are closed by the last one. Ordering
// by column 1, the product code, matters because the minimum price rule in processaLinha depends
// on the order.
QStringList linhasComandoFamilia(const ConfigColunas& c) {
    QStringList s;
    for (const char* l : kColunasFamilia) s << l;
    s << "coalesce(pm.valor2, 0) preco_minimo2";
    for (const char* l : kJuncoesFamilia) s << l;
    s << "Where p.codigo_referencia = :Codigo  and (( p.tabela = 'NR' )";
    for (const char* nome : tabelasVariantes(c)) s << QString("or p.tabela = '%1' ").arg(nome);
    s << ") order by 1";
    return s;
}

// The same query for several families at once. Familia_Ref is added so that leBloco can split the
// result by family, and there is no ordering because leBloco sorts each family itself. With
// codigos 3 the list is ":Codigo0, :Codigo1, :Codigo2", and the caller has to bind exactly that
// many values.
QString comandoFamilias(const ConfigColunas& c, int codigos) {
    QStringList s;
    for (const char* l : kColunasFamilia) s << l;
    s << "coalesce(pm.valor2, 0) preco_minimo2, p.Codigo_Referencia Familia_Ref";
    for (const char* l : kJuncoesFamilia) s << l;
    QStringList parametros;
    for (int i = 0; i < codigos; ++i) parametros << QString(":Codigo%1").arg(i);
    s << "Where p.codigo_referencia in (" + parametros.join(", ") + ") and (( p.tabela || '' = 'NR' )";
    for (const char* nome : tabelasVariantes(c)) s << QString("or p.tabela || '' = '%1' ").arg(nome);
    s << ")";
    return s.join('\n');
}

// Counts the rows with a code for each store, split by the first row without one: rows above it go
// to lidas, rows below it to abaixo. With one heading row, codes in rows 2 to 4, a blank row 5 and
// a code in row 6, paradaEm is 5 and primeiraAbaixo is 6.
EmpresasPlanilha empresasDaPlanilha(Sheet& sheet, const ConfigColunas& config, const QLocale& locale) {
    EmpresasPlanilha v;
    const QString codigo = QString::fromStdString(config.Codigo), empresa = QString::fromStdString(config.Empresa);
    // A new store is added with 0 and then counted like a known one. The list stays in the order
    // the stores are first seen.
    auto conta = [](std::vector<EmpresaPlanilha>& lojas, const QString& e) {
        auto it = std::find_if(lojas.begin(), lojas.end(), [&](const EmpresaPlanilha& x) { return x.empresa == e; });
        if (it == lojas.end()) it = lojas.insert(lojas.end(), {e, 0});
        ++it->linhas;
    };
    const int ultima = std::min(sheet.rowCount(), kMaxRows);
    // Until the blank row is found the bound is kMaxRows, not the sheet's last row, so that a
    // blank row just after the data can still be recorded. Once it is found, only rows down to the
    // last one are looked at.
    for (int r = config.Cabecalho + 1; r <= kMaxRows && (v.paradaEm == 0 || r <= ultima); ++r) {
        QString e;
        try {
            const CellValue c = sheet.cell(codigo + QString::number(r));
            const bool vazio = c.kind == CellValue::Kind::Empty || texto(c, locale).trimmed().isEmpty();
            if (vazio && v.paradaEm == 0) {
                v.paradaEm = r;
                continue;
            }
            if (vazio) continue;
            e = maiusculo(texto(sheet.cell(empresa + QString::number(r)), locale));
        } catch (const std::exception&) { break; }
        if (v.paradaEm == 0) {
            conta(v.lidas, e);
            continue;
        }
        if (v.primeiraAbaixo == 0) v.primeiraAbaixo = r;
        conta(v.abaixo, e);
    }
    return v;
}

void Importacao::importa(Sheet& sheet, RelatorioImportacao& relatorio) {
    // Both statements depend on the configuration. The one for blocks is only cleared here and is
    // built by leBloco when a block first needs it.
    comando_ = linhasComandoFamilia(ctx_.config).join('\n');
    comandoBloco_.clear();
    // This guard and the transaction below last until importa ends, by return or by exception. The
    // transaction is declared later, so it ends first.
    const Connection::KeepPrepared preparados(ctx_.consulta.connection());
    // The import only reads: all of it reads one consistent state of the store's database.
    Transaction leitura(ctx_.consulta.connection(), Transaction::ReadOnly{});
    relatorio.linhasPlanilha = sheet.rowCount();
    // A positive maxLinhas takes the place of the general limit. feitas_ counts the lines handed
    // over against it.
    maximo_ = ctx_.maxLinhas > 0 ? ctx_.maxLinhas : maxListLines();
    feitas_ = 0;
    if (relatorio.aba == 0) relatorio.aba = ctx_.config.Aba;
    relatorio.nomeAba = sheet.name();
    relatorio.letraCodigo = QString::fromStdString(ctx_.config.Codigo);
    relatorio.letraEmpresa = QString::fromStdString(ctx_.config.Empresa);
    relatorio.abaOculta = sheet.hidden();
    const ConfigColunas& cfg = ctx_.config;
    // Every cell a row can be asked for, read ahead with the row.
    letras_.clear();
    // Keeps each distinct column once, so a column configured for two fields is read once per row.
    // The position in letras_ is also the index into colunas_ and into each row of bloco_, so the
    // three must stay in step.
    auto letra = [&](const std::string& l) {
        if (std::find(letras_.begin(), letras_.end(), l) == letras_.end()) letras_.push_back(l);
    };
    // These two are added even when empty: leBloco uses their positions without checking that they
    // were found, and would otherwise index past the end of the row.
    letra(cfg.Codigo);
    letra(cfg.Empresa);
    for (const std::string& l : {cfg.Origem, cfg.ABC, cfg.Obs})
        if (!l.empty()) letra(l);
    for (const std::string& l : cfg.Flag)
        if (!l.empty()) letra(l);
    for (const std::string& l : cfg.Compras)
        if (!l.empty()) letra(l);
    for (const TTabela& t : cfg.tabelas) {
        // Price letters are tested after trimming, the same test as temPreco, so that the columns
        // read ahead agree with those processaLinha asks for.
        for (const std::string& l : t.Preco)
            if (!QString::fromStdString(l).trimmed().isEmpty()) letra(l);
        for (const std::string& l : {t.EntraSaiTabela, t.Quantidade})
            if (!l.empty()) letra(l);
    }
    colunas_.clear();
    // A number that is not positive means the letters name no column; leBloco then reads by
    // address to get the fitting error.
    for (const std::string& l : letras_) colunas_.push_back(columnNumber(QString::fromStdString(l)));
    // Each table's configuration with what every row asks of it worked out once.
    for (size_t t = 0; t < cfg.tabelas.size() && t < tabelas_.size(); ++t) {
        // A copy is worked on, so calculaAtiva leaves the caller's configuration unchanged.
        tabelas_[t].tabela = cfg.tabelas[t];
        tabelas_[t].tabela.calculaAtiva();
        for (int k = 0; k < 6; ++k)
            tabelas_[t].temPreco[k] = !QString::fromStdString(cfg.tabelas[t].Preco[k]).trimmed().isEmpty();
    }
    // Stands in for products whose code belongs to no price table, so that processaLinha needs no
    // separate path for them.
    tabelaVazia_ = {};
    tabelaVazia_.tabela.calculaAtiva();
    precoAnterior_ = cfg.precoAnterior();
    colunasDe_.clear();
    // An empty block makes the first row fall outside it, which is what triggers the first
    // leBloco.
    bloco_.clear();
    blocoInicio_ = 0;
    int r = cfg.Cabecalho;
    bool cancelada = false;
    while (true) {
        ++r;
        // Asked before the row is touched, so canceladaEm is the first row not imported and no row
        // is left half done.
        if (ctx_.cancelada && ctx_.cancelada()) {
            cancelada = true;
            relatorio.canceladaEm = r;
            break;
        }
        LinhaRelatorio rel;
        rel.linha = r;
        try {
            // A row read with its block needs no statement that a stop would fail.
            celulaAtual_.clear();
            throwIfStopped();
            // With familiaPorLinha no block is ever read: celula goes to the sheet and familia
            // runs its own statement for each row.
            if (!ctx_.familiaPorLinha && (r < blocoInicio_ || r >= blocoInicio_ + static_cast<int>(bloco_.size())))
                leBloco(sheet, r);
            processaLinha(sheet, r, rel);
            // Reports rows done, not the row number: with one heading row, row 5 reports 4. Rows
            // of other stores count as well.
            if (ctx_.progresso) ctx_.progresso(r - cfg.Cabecalho);
            // The end is tested after the row was processed, so a row without a code still goes
            // through processaLinha. If it names a store it also stays in the report.
            const CellValue codigo = celula(sheet, r, cfg.Codigo);
            const bool fim = codigo.kind == CellValue::Kind::Empty || texto(codigo, ctx_.locale).trimmed().isEmpty();
            // The blank row that ends the sheet is no row of the list's: it is left out.
            if (!(fim && rel.resultado == LinhaRelatorio::Resultado::OutraLoja && rel.empresa.isEmpty()))
                relatorio.linhas.push_back(std::move(rel));
            if (fim) {
                relatorio.paradaEm = r;
                codigosAbaixo(sheet, r, relatorio);
                break;
            }
        } catch (const std::exception& e) {
            // The failing row goes into the report before the exception leaves, so the caller can
            // still show it. Lines already handed to ctx_.inclui are not taken back.
            rel.resultado = LinhaRelatorio::Resultado::Erro;
            rel.mensagem = QString::fromUtf8(e.what());
            rel.celula = celulaAtual_;
            relatorio.linhas.push_back(rel);
            // The cell is named, so that the buyer finds what to mend (an address without its
            // column's letters names none: its own message says so).
            const bool nomeia = !rel.celula.isEmpty() && rel.celula.front().isLetter();
            relatorio.erro = "Erro: " + rel.mensagem + (nomeia ? " (célula " + rel.celula + ")" : QString());
            relatorio.fim = RelatorioImportacao::Fim::Erro;
            throw ImportError(relatorio.erro.toStdString());
        }
    }
    for (const auto& l : relatorio.linhas)
        for (const auto& p : l.produtos) relatorio.incluidas += p.incluido;
    // Codes of the list's store that more than one row holds, in the order first seen.
    std::unordered_map<QString, size_t> vistos;
    std::vector<RelatorioImportacao::Repetido> codigos;
    for (const auto& l : relatorio.linhas) {
        if (l.resultado == LinhaRelatorio::Resultado::OutraLoja || l.codigo.isEmpty()) continue;
        // The map holds the position in codigos. For codes 10, 20, 10 the first two get positions
        // 0 and 1, and the third finds position 0 again, so 10 ends with two rows and is the only
        // one reported. Codes are compared as the text in the cell.
        const auto [it, novo] = vistos.emplace(l.codigo, codigos.size());
        if (novo) codigos.push_back({l.codigo, {}});
        codigos[it->second].linhas.push_back(l.linha);
    }
    for (auto& c : codigos)
        if (c.linhas.size() > 1) relatorio.repetidos.push_back(std::move(c));
    relatorio.fim = cancelada ? RelatorioImportacao::Fim::Cancelada : RelatorioImportacao::Fim::Terminou;
}

// The rows below the one that ended the import that still hold a code, down to the sheet's
// last row; a row that cannot be read ends the count.
void Importacao::codigosAbaixo(Sheet& sheet, int parada, RelatorioImportacao& relatorio) {
    const int ultima = std::min(sheet.rowCount(), kMaxRows);
    const QString letras = QString::fromStdString(ctx_.config.Codigo);
    for (int r = parada + 1; r <= ultima; ++r) {
        try {
            const CellValue v = sheet.cell(letras + QString::number(r));
            if (v.kind == CellValue::Kind::Empty || texto(v, ctx_.locale).trimmed().isEmpty()) continue;
        } catch (const std::exception&) { break; }
        // The increment comes after the comparison, so only the first row found sets
        // primeiraAbaixo.
        if (relatorio.codigosAbaixo++ == 0) relatorio.primeiraAbaixo = r;
    }
}

// The address is noted before anything can fail, because importa names this cell in its error
// message and processaLinha names it in warnings.
CellValue Importacao::celula(Sheet& sheet, int r, const std::string& letras) {
    celulaAtual_ = QString::fromStdString(letras) + QString::number(r);
    // Position within the block. A row outside it, or a column not among letras_, falls through to
    // a direct read of the sheet.
    const int i = r - blocoInicio_;
    if (!ctx_.familiaPorLinha && i >= 0 && i < static_cast<int>(bloco_.size())) {
        const auto k = std::find(letras_.begin(), letras_.end(), letras);
        if (k != letras_.end()) {
            const CelulaLida& c = bloco_[i][k - letras_.begin()];
            // Throws the failure leBloco kept, now that a row actually asks for the cell. A bad
            // cell that processaLinha never asks for, for instance in a row of another store, does
            // no harm.
            if (c.erro) std::rethrow_exception(c.erro);
            return c.valor;
        }
    }
    return sheet.cell(celulaAtual_);
}

// Reads the rows from `primeira` on, down to the row that ends the sheet, a row that cannot be
// read, or a block's worth, and looks up the families of the list's store in one statement. A
// cell that could not be read, or a lookup that failed, is thrown when its row is processed,
// so that the rows before it are imported as if read one at a time.
void Importacao::leBloco(Sheet& sheet, int primeira) {
    const ConfigColunas& cfg = ctx_.config;
    blocoInicio_ = primeira;
    bloco_.clear();
    familias_.clear();
    consultados_.clear();
    erroFamilias_ = nullptr;
    const auto indice = [&](const std::string& l) {
        return static_cast<size_t>(std::find(letras_.begin(), letras_.end(), l) - letras_.begin());
    };
    const size_t iCodigo = indice(cfg.Codigo), iEmpresa = indice(cfg.Empresa);
    std::vector<long long> refs;
    // Past kMaxRows the block stays empty, and celula then reads the sheet directly.
    for (int r = primeira; r < primeira + kLinhasPorBloco && r <= kMaxRows; ++r) {
        std::vector<CelulaLida> linha(letras_.size());
        bool falhou = false;
        for (size_t k = 0; k < letras_.size(); ++k) {
            try {
                // A column by its number; letters that name none give the address's own error.
                linha[k].valor = colunas_[k] > 0 ? sheet.cell(r, colunas_[k])
                                                 : sheet.cell(QString::fromStdString(letras_[k]) + QString::number(r));
            } catch (...) {
                // The rest of the row is still read, so its other cells are there when the row is
                // processed; the block ends after this row.
                linha[k].erro = std::current_exception();
                falhou = true;
            }
        }
        bloco_.push_back(std::move(linha));
        const CelulaLida& codigo = bloco_.back()[iCodigo];
        const CelulaLida& empresa = bloco_.back()[iEmpresa];
        // Without its code or its store the row cannot take part in the lookup. It is already in
        // the block, so its error comes up in processaLinha.
        if (codigo.erro || empresa.erro) break;
        long long ref = 0;
        try {
            // A code that is no whole number only ends the block here; processaLinha makes the
            // same conversion and throws the message.
            ref = inteiro(codigo.valor, ctx_.locale);
        } catch (...) { break; }
        // Only codes of the list's store are looked up, and each once, however many rows repeat
        // it.
        if (maiusculo(texto(empresa.valor, ctx_.locale)) == ctx_.empresaLote && consultados_.insert(ref).second)
            refs.push_back(ref);
        const bool fim = codigo.valor.kind == CellValue::Kind::Empty ||
                         texto(codigo.valor, ctx_.locale).trimmed().isEmpty();
        if (fim || falhou) break;
    }
    // With no row of the list's store in the block, no statement is run.
    if (refs.empty()) return;
    try {
        // Every block binds the same number of codes, the first repeated, so that one prepared
        // statement serves them all.
        if (comandoBloco_.isEmpty()) comandoBloco_ = comandoFamilias(cfg, kLinhasPorBloco);
        Params p;
        p.reserve(kLinhasPorBloco);
        // With codes 7 and 9 the parameters are 7, 9, 7, 7 and so on. A value repeated in an "in"
        // list does not repeat rows, and the cast to int loses nothing because inteiro has checked
        // the range.
        for (int i = 0; i < kLinhasPorBloco; ++i)
            p.push_back({QString(":Codigo%1").arg(i),
                         QVariant(static_cast<int>(refs[static_cast<size_t>(i) < refs.size() ? i : 0]))});
        Rows todas = ctx_.consulta.open(comandoBloco_, p);
        const int cRef = todas.column("Familia_Ref"), cCodigo = todas.column("Codigo");
        for (int i = 0; i < todas.size(); ++i) {
            // The entry is created by the first row of its family, and empty names mark it as new.
            // It needs its own names and scales since processaLinha reads it like a complete
            // result; the rows are moved out of todas, not copied.
            Rows& f = familias_[todas.value(i, cRef).toLongLong()];
            if (f.names.empty()) {
                f.names = todas.names;
                f.scales = todas.scales;
            }
            f.rows_.push_back(std::move(todas.rows_[i]));
        }
        // In order of product code, as the family query gives them.
        for (auto& [ref, f] : familias_)
            std::stable_sort(f.rows_.begin(), f.rows_.end(), [cCodigo](const auto& a, const auto& b) {
                return a[cCodigo].toLongLong() < b[cCodigo].toLongLong();
            });
    } catch (...) { erroFamilias_ = std::current_exception(); }
}

// Returns a reference to a member: a family looked up alone lasts until the next such lookup, one
// from the block until the next leBloco. Use it before either.
const Rows& Importacao::familia(long long ref) {
    if (ctx_.familiaPorLinha || !consultados_.count(ref)) {
        umaFamilia_ = ctx_.consulta.open(comando_, {{":Codigo", QVariant(static_cast<int>(ref))}});
        return umaFamilia_;
    }
    // A failed lookup is thrown by the first row that needs it. The codes stay in consultados_, so
    // the query is not tried again row by row.
    if (erroFamilias_) std::rethrow_exception(erroFamilias_);
    const auto it = familias_.find(ref);
    // A code that was looked up but has no entry has no products, and the empty result is what the
    // caller reports as not found.
    return it == familias_.end() ? vazia_ : it->second;
}

void Importacao::processaLinha(Sheet& sheet, int r, LinhaRelatorio& rel) {
    const ConfigColunas& cfg = ctx_.config;
    auto celula = [&](const std::string& letras) { return this->celula(sheet, r, letras); };
    const CellValue vCodigo = celula(cfg.Codigo);
    // Stored before the conversion below can throw, so that the report shows the code even for a
    // row that fails.
    rel.codigo = texto(vCodigo, ctx_.locale).trimmed();
    // The code is converted before the store is compared, so a code that is no whole number stops
    // the import even in a row of another store.
    const long long ref = inteiro(vCodigo, ctx_.locale);
    rel.empresa = maiusculo(texto(celula(cfg.Empresa), ctx_.locale));
    // The list's own store text is shared, not held again by every row.
    if (rel.empresa == ctx_.empresaLote) rel.empresa = ctx_.empresaLote;
    if (rel.empresa != ctx_.empresaLote) {
        rel.resultado = LinhaRelatorio::Resultado::OutraLoja;
        return;
    }

    // An error from the lookup is not about a cell, and must not be reported with the address of
    // the last one read.
    celulaAtual_.clear();
    const Rows& familia = this->familia(ref);
    // Unlike a bad cell, an unknown code does not stop the import: it is told through ctx_.erro
    // and the next row follows.
    if (familia.empty()) {
        rel.resultado = LinhaRelatorio::Resultado::NaoEncontrado;
        ctx_.erro("Código " + std::to_string(ref) + " não encontrado");
        return;
    }

    // The family's columns by position, found once for every family of the same statement.
    if (familia.names != colunasDe_) {
        // The two family statements do not have the same columns, so the positions are found again
        // whenever the names change. Keeping old ones would read values from the wrong column.
        colunasDe_ = familia.names;
        auto c = [&](const char* n) { return familia.column(n); };
        // The values are placed by position, so their order has to match the fields of
        // ColunasFamilia; the two empty groups are filled by the loop below.
        colunas_f_ = {c("Codigo"), c("Nome"), c("Tipo"), c("Cor"), c("preco_minimo"), c("preco_minimo2"), {}, {}};
        for (int k = 0; k < 6; ++k) {
            colunas_f_.veldra[k] = c(("veldra" + std::to_string(k + 1)).c_str());
            colunas_f_.anterior[k] = c(("p_ant" + std::to_string(k + 1)).c_str());
        }
    }
    const ColunasFamilia& col = colunas_f_;
    // Set to ref once a product falls below its minimum, which marks the products after it in the
    // same row too. Those before it were already handed over. It is local, so another row with the
    // same code starts afresh.
    long long failedRef = 0;
    for (int i = 0; i < familia.size(); ++i) {
        const long long code = familia.integer(i, col.codigo);
        std::array<double, 6> preco{};
        const double minimo1 = familia.number(i, col.minimo1);
        const double minimo2 = familia.number(i, col.minimo2);

        // The code's table: its letters, and whether it has price letters at all.
        int indice = -1;
        switch (priceTableOf(code)) {
        case PriceTable::Normal: indice = kNormal; break;
        case PriceTable::T50: indice = k50000; break;
        case PriceTable::T60: indice = k60000; break;
        case PriceTable::T70: indice = k70000; break;
        case PriceTable::T80: indice = k80000; break;
        case PriceTable::T90: indice = k90000; break;
        case PriceTable::None: break;
        }
        const TabelaPronta& pronta = indice >= 0 ? tabelas_[indice] : tabelaVazia_;
        const TTabela& tab = pronta.tabela;
        const bool active = tab.Ativa;
        const bool precoAnterior = precoAnterior_;

        // Prices come from one source at most: the cells for an active table without previous
        // prices, the previous prices for an inactive table with them. In the other two cases all
        // six stay 0.
        if (active && !precoAnterior)
            for (int k = 0; k < 6; ++k) {
                if (!pronta.temPreco[k]) continue;
                const CellValue v = celula(tab.Preco[k]);
                // A blank cell leaves the price at 0, which further down means that there is no
                // new price.
                if (emBranco(v)) continue;
                // A number takes the way through text so that it is cut to 15 significant digits.
                // A true boolean becomes the text "True", which lePrecoTexto refuses.
                preco[k] = v.kind == CellValue::Kind::Number && !v.boolean
                               ? lePrecoTexto(textoNumero(v.number, ctx_.locale), ctx_.locale)
                               : lePrecoTexto(texto(v, ctx_.locale), ctx_.locale);
            }
        if (!active && precoAnterior)
            for (int k = 0; k < 6; ++k) {
                const double ant = familia.number(i, col.anterior[k]);
                if (ant > 0) preco[k] = ant;
            }

        LinhaImportada l;
        // Tabela and, further down, Quantidade are for the other products of the family; the
        // fields in the next block are for the product whose own code is the one in the row.
        if (!tab.EntraSaiTabela.empty() && code != ref) {
            const CellValue v = celula(tab.EntraSaiTabela);
            if (!emBranco(v)) l.Tabela = maiusculo(texto(v, ctx_.locale)).left(1).toStdString();
        }
        if (code == ref) {
            // No configured column and a blank cell give the same answer, nothing, so the field
            // stays unset.
            auto le = [&](const std::string& letras) -> std::optional<CellValue> {
                if (letras.empty()) return std::nullopt;
                CellValue v = celula(letras);
                if (emBranco(v)) return std::nullopt;
                return v;
            };
            if (auto v = le(cfg.Origem)) l.Origem = inteiro(*v, ctx_.locale);
            for (int k = 0; k < 5; ++k)
                if (auto v = le(cfg.Flag[k])) {
                    // The text is not trimmed, is cut to three characters and is kept even when it
                    // gives a warning: "1234" is imported as "123" and reported. The warning takes
                    // its address from celulaAtual_, so no other cell may be read before it is
                    // built.
                    const QString tx = texto(*v, ctx_.locale);
                    l.Flag[k] = tx.left(3).toStdString();
                    if (!cabeNumaFlag(tx))
                        rel.avisos.push_back(
                            QString("Flag %1 '%2' (célula %3) não é um número inteiro de até três dígitos")
                                .arg(k + 1)
                                .arg(tx, celulaAtual_));
                }
            if (auto v = le(cfg.Flag[5])) l.Flag6 = inteiro(*v, ctx_.locale);
            if (auto v = le(cfg.ABC)) l.ABC = maiusculo(texto(*v, ctx_.locale)).left(1).toStdString();
            for (int k = 0; k < 3; ++k)
                if (auto v = le(cfg.Compras[k])) l.Compras[k] = maiusculo(texto(*v, ctx_.locale)).left(3).toStdString();
            if (auto v = le(cfg.Obs)) l.Obs = maiusculo(texto(*v, ctx_.locale)).left(150).toStdString();
        }

        LinhaRelatorio::Produto prod;
        prod.codigo = code;
        // A product needs a price other than 0, one of the first five flags, a Compras value, ABC,
        // Tabela or Obs to become a line. Origem, Flag6 and Quantidade do not count: with nothing
        // else the product is left out.
        bool algo = false;
        for (double p : preco) algo = algo || p != 0;
        for (const auto& f : l.Flag) algo = algo || (f && !f->empty());
        for (const auto& c : l.Compras) algo = algo || (c && !c->empty());
        algo = algo || !l.ABC.empty() || !l.Tabela.empty() || !l.Obs.empty();
        if (!algo) {
            rel.produtos.push_back(prod);
            continue;
        }

        l.CodRef = ref;
        l.Codigo = code;
        l.Produto = (familia.text(i, col.nome) + " " + familia.text(i, col.tipo) + " " + familia.text(i, col.cor))
                        .left(60)
                        .toStdString();
        for (int k = 0; k < 6; ++k) l.Preco[k] = familia.number(i, col.veldra[k]);
        l.PrecoMinimo = minimo1;
        l.PrecoMinimo2 = minimo2;
        l.NovoPreco = preco;
        l.Perc = ctx_.perc;
        l.Empresa = rel.empresa.left(60).toStdString();
        // The dashes are filled in after the test above; set earlier, they would make every
        // product look as if it had something to apply.
        if (l.ABC.empty()) l.ABC = "-";
        if (l.Obs.empty()) l.Obs = "-";
        l.RegraPrecoCalculo = tab.RegraPrecoCalculo;
        if (!tab.Quantidade.empty() && code != ref) {
            const CellValue v = celula(tab.Quantidade);
            if (!emBranco(v)) l.Quantidade = texto(v, ctx_.locale).left(6).toStdString();
        }
        // Checked only when both minimums are above 0. The first price is held against minimo1,
        // the other five against minimo2, and a price of 0 is passed over. With minimums 10 and 8,
        // prices 12 and 7 fail because 7 is below 8; the family's next product is then marked
        // "NÃO" even with prices of 20 and 15.
        if (active && minimo1 > 0 && minimo2 > 0) {
            bool falha = preco[0] > 0 && preco[0] < minimo1;
            for (int k = 1; k < 6; ++k) falha = falha || (preco[k] > 0 && preco[k] < minimo2);
            prod.porFamilia = !falha && failedRef == ref;
            if (falha || failedRef == ref) {
                l.Calculado = "NÃO";
                failedRef = ref;
                prod.abaixo = std::make_shared<const LinhaRelatorio::Abaixo>(
                    LinhaRelatorio::Abaixo{preco, minimo1, minimo2});
            }
        }
        // Tested before the line is handed over, so the list never gets more than maximo_ lines
        // from one import.
        if (feitas_ >= maximo_) throw ImportError(listTooLargeMessage(maximo_));
        // The number returned is the line's place in the list, kept for the report and the
        // warnings. The line is counted only after inclui has returned.
        prod.linhaLista = ctx_.inclui(l);
        ++feitas_;
        prod.incluido = true;
        rel.produtos.push_back(prod);
        rel.resultado = LinhaRelatorio::Resultado::Incluida;
    }
    // The warnings were written before the line had its number, so it is put in front here. If the
    // reference product was not included, the warning stays without one.
    for (QString& a : rel.avisos) {
        for (const auto& p : rel.produtos)
            if (p.codigo == ref && p.incluido) a = QString("linha %1 da lista: ").arg(p.linhaLista) + a;
    }
}

QString RelatorioImportacao::semLinhas() const {
    QString resumo;
    escreveTexto([&](const QString& l, bool detalhe) {
        // The summary line is recognised by the words " na lista; ", so a change to its wording in
        // escreveTexto has to be made here as well.
        if (!detalhe && l.contains(" na lista; ")) resumo = l;
    });
    return QString("Nenhuma linha foi incluída na lista: aba %1%2%3%4. %5")
        .arg(aba)
        .arg(nomeAba.isEmpty() ? QString() : QString(" (\"%1\")").arg(nomeAba))
        .arg(abaOculta ? ", uma aba oculta" : "")
        .arg(letraCodigo.isEmpty() ? QString() : ", " + colunasLidas())
        .arg(resumo);
}

QString RelatorioImportacao::colunasLidas() const {
    return QString("lida com as colunas %1 (código na coluna %2, loja na coluna %3)")
        .arg(layout.isEmpty() ? QString("de %1").arg(kConfigColunasFile)
                              : QString("do layout \"%1\" (config_columns.%1.ini)").arg(layout),
             letraCodigo.isEmpty() ? QString("nenhuma") : letraCodigo,
             letraEmpresa.isEmpty() ? QString("nenhuma") : letraEmpresa);
}

QStringList RelatorioImportacao::texto() const {
    QStringList out;
    escreveTexto([&](const QString& l, bool) { out << l; });
    return out;
}

// Passes the report on line by line instead of building it whole. The flag is true for lines about
// single rows, which a caller may limit, and false for the heading, totals and notices.
void RelatorioImportacao::escreveTexto(const std::function<void(const QString&, bool)>& linha) const {
    if (fim == Fim::NaoComecou) return;
    // The workbook or its sheet could not be opened, so there are no rows to tell of, only the
    // error.
    if (fim == Fim::Abertura) {
        linha(QString("Planilha %1, aba %2").arg(arquivo).arg(aba), false);
        linha(erro, false);
        return;
    }
    linha(QString("Planilha %1, aba %2").arg(arquivo).arg(aba) +
              (nomeAba.isEmpty() ? QString() : QString(" (\"%1\"%2)").arg(nomeAba, abaOculta ? ", oculta" : "")),
          false);
    // These are counted while the rows are written, so the totals line has to come after the loop.
    // The first three count rows; minimo counts products.
    int outra = 0, nao = 0, nada = 0, minimo = 0;
    for (const auto& l : linhas) {
        QString s = QString("Linha %1").arg(l.linha);
        if (!l.codigo.isEmpty()) s += QString(", código %1").arg(quoteValue(l.codigo, u""));
        switch (l.resultado) {
        case LinhaRelatorio::Resultado::OutraLoja:
            ++outra;
            s += QString(": outra loja (%1), ignorada")
                     .arg(l.empresa.isEmpty() ? QString("em branco") : quoteValue(l.empresa, u""));
            break;
        case LinhaRelatorio::Resultado::NaoEncontrado:
            ++nao;
            s += ": não encontrado";
            break;
        case LinhaRelatorio::Resultado::NadaAplicar:
            ++nada;
            s += ": nada a aplicar";
            break;
        case LinhaRelatorio::Resultado::Erro:
            s += QString(": erro%1: %2").arg(l.celula.isEmpty() ? QString() : " na célula " + l.celula, l.mensagem);
            break;
        case LinhaRelatorio::Resultado::Incluida: {
            QStringList codigos;
            for (const auto& p : l.produtos)
                if (p.incluido) codigos << QString::number(p.codigo);
            s += QString(": %1 incluída%2 (%3)")
                     .arg(codigos.size() == 1 ? "1 linha" : QString("%1 linhas").arg(codigos.size()))
                     .arg(codigos.size() == 1 ? "" : "s")
                     .arg(codigos.join(", "));
            break;
        }
        }
        linha(s, true);
        for (const auto& p : l.produtos) {
            // Named one by one only when another product of the row was included; otherwise the
            // line of the row already says that there was nothing to apply.
            if (!p.incluido && l.resultado == LinhaRelatorio::Resultado::Incluida)
                linha(QString("    %1: nada a aplicar").arg(p.codigo), true);
            if (!p.abaixoMinimo()) continue;
            ++minimo;
            // This product's own prices passed, so there are no figures to show against the
            // minimums.
            if (p.porFamilia) {
                linha(QString("    %1: NÃO, outro produto da família ficou abaixo do preço mínimo").arg(p.codigo),
                      true);
                continue;
            }
            QStringList precos;
            for (int k = 0; k < 6; ++k)
                if (p.abaixo->precos[k] > 0) precos << QString("P%1 %2").arg(k + 1).arg(moeda(p.abaixo->precos[k]));
            linha(QString("    %1: NÃO, abaixo do preço mínimo (%2; mínimos %3 e %4)")
                      .arg(p.codigo)
                      .arg(precos.join(", "), moeda(p.abaixo->minimo1), moeda(p.abaixo->minimo2)),
                  true);
        }
        for (const auto& a : l.avisos) linha("    " + a, true);
    }
    // %2 and %5 carry the plural ending, and arg fills each place where the marker stands: 1 gives
    // "1 linha incluída", 3 gives "3 linhas incluídas".
    linha(QString("%1 linha%2 incluída%2 na lista; %3 de outra loja, %4 não encontrado%5, %6 sem nada a aplicar, "
                  "%7 abaixo do preço mínimo")
              .arg(incluidas)
              .arg(incluidas == 1 ? "" : "s")
              .arg(outra)
              .arg(nao)
              .arg(nao == 1 ? "" : "s")
              .arg(nada)
              .arg(minimo),
          false);
    if (paradaEm > 0) {
        QString p = QString("parou na linha %1: código vazio").arg(paradaEm);
        if (codigosAbaixo > 0)
            p += QString("; há %1 linha%2 com código abaixo, a primeira na linha %3")
                     .arg(codigosAbaixo)
                     .arg(codigosAbaixo == 1 ? "" : "s")
                     .arg(primeiraAbaixo);
        linha(p, false);
    }
    for (const Repetido& r : repetidos) {
        QStringList ls;
        // At most five row numbers are listed: a code in seven rows shows the first five and "…",
        // while the count still says 7.
        for (size_t i = 0; i < r.linhas.size() && i < 5; ++i) ls << QString::number(r.linhas[i]);
        if (r.linhas.size() > 5) ls << "…";
        linha(QString("aviso: o código %1 aparece %2 vezes (linhas %3)")
                  .arg(r.codigo)
                  .arg(r.linhas.size())
                  .arg(ls.join(", ")),
              false);
    }
    if (fim == Fim::Erro) linha("Importação interrompida: " + erro, false);
    if (fim == Fim::Cancelada)
        linha(QString("Importação cancelada antes da linha %1: as linhas incluídas até ali ficaram na lista")
                  .arg(canceladaEm),
              false);
}

} // namespace tarvelo

namespace tarvelo {

namespace {

QJsonObject linhaJson(const LinhaRelatorio& l) {
    // Indexed by the value of Resultado, so the texts have to keep the order of the enum; a new
    // result needs its text at the same place.
    static const char* const kResultados[] = {"added", "other store", "not found", "nothing to apply", "error"};
    QJsonObject r{{"row", l.linha},
                  {"code", l.codigo},
                  {"store", l.empresa},
                  {"result", kResultados[static_cast<int>(l.resultado)]}};
    QJsonArray produtos;
    for (const auto& p : l.produtos) {
        QJsonObject o{{"code", static_cast<qint64>(p.codigo)}, {"added", p.incluido}};
        if (p.incluido) o["line"] = p.linhaLista;
        // The prices and minimums appear only for products marked below the minimum; byFamily
        // tells those marked because of another product of the family.
        if (p.abaixoMinimo()) {
            QJsonArray precos;
            for (double v : p.abaixo->precos) precos.append(v);
            o["belowMinimum"] = true;
            o["byFamily"] = p.porFamilia;
            o["prices"] = precos;
            o["minimums"] = QJsonArray{p.abaixo->minimo1, p.abaixo->minimo2};
        }
        produtos.append(o);
    }
    if (!produtos.isEmpty()) r["products"] = produtos;
    QJsonArray avisos;
    for (const QString& a : l.avisos) avisos.append(a);
    if (!avisos.isEmpty()) r["warnings"] = avisos;
    if (l.resultado == LinhaRelatorio::Resultado::Erro) {
        r["message"] = l.mensagem;
        r["cell"] = l.celula;
    }
    return r;
}

} // namespace

// Everything but the rows, which go under "rows".
static QJsonObject cabecalhoJson(const RelatorioImportacao& rel, QJsonArray rows) {
    // Indexed by the value of Fim, in the order of that enum.
    static const char* const kFins[] = {"not started", "workbook", "error", "done", "cancelled"};
    QJsonObject o{{"file", rel.arquivo},
                  {"sheet", rel.aba},
                  {"sheetRows", rel.linhasPlanilha},
                  {"rows", std::move(rows)},
                  {"linesAdded", rel.incluidas},
                  {"end", kFins[static_cast<int>(rel.fim)]}};
    // error and cancelledAt are left out when they do not apply, while layout, stoppedAt and
    // firstBelow are always there and null when there is no value.
    if (!rel.erro.isEmpty()) o["error"] = rel.erro;
    if (rel.fim == RelatorioImportacao::Fim::Cancelada) o["cancelledAt"] = rel.canceladaEm;
    o["sheetName"] = rel.nomeAba;
    o["layout"] = rel.layout.isEmpty() ? QJsonValue() : QJsonValue(rel.layout);
    o["codeColumn"] = rel.letraCodigo;
    o["storeColumn"] = rel.letraEmpresa;
    o["sheetHidden"] = rel.abaOculta;
    o["stoppedAt"] = rel.paradaEm > 0 ? QJsonValue(rel.paradaEm) : QJsonValue();
    o["codesBelow"] = rel.codigosAbaixo;
    o["firstBelow"] = rel.primeiraAbaixo > 0 ? QJsonValue(rel.primeiraAbaixo) : QJsonValue();
    QJsonArray rep;
    for (const RelatorioImportacao::Repetido& r : rel.repetidos) {
        QJsonArray ls;
        for (int l : r.linhas) ls.append(l);
        rep.append(QJsonObject{{"code", r.codigo}, {"rows", ls}});
    }
    o["repeated"] = rep;
    return o;
}

QJsonObject RelatorioImportacao::json() const {
    QJsonArray rows;
    for (const auto& l : linhas) rows.append(linhaJson(l));
    return cabecalhoJson(*this, std::move(rows));
}

// Gives the same object as json() in pieces, so that a long report is never held in memory as one
// document.
void RelatorioImportacao::escreveJson(const std::function<void(const QByteArray&)>& escreve) const {
    // The object without its rows, written compact; its empty rows array, the only `"rows":[]`
    // outside a string at the top level (a quote inside a string is escaped), is where they go.
    const QByteArray sem = QJsonDocument(cabecalhoJson(*this, {})).toJson(QJsonDocument::Compact);
    const qsizetype at = sem.indexOf("\"rows\":[]");
    // 8 is the length of "rows":[ with its quotes. The first piece therefore ends just after the
    // opening bracket, and what remains starts with the closing one.
    const qsizetype abre = at + 8;
    escreve(sem.left(abre));
    QByteArray bloco;
    for (size_t i = 0; i < linhas.size(); ++i) {
        // The comma goes before each row but the first, so the rows stay joined properly when a
        // piece ends between two of them.
        if (i > 0) bloco += ',';
        bloco += QJsonDocument(linhaJson(linhas[i])).toJson(QJsonDocument::Compact);
        // A piece is handed over once it passes 65536 bytes, so it can exceed that by up to one
        // row.
        if (bloco.size() > (1 << 16)) {
            escreve(bloco);
            bloco.clear();
        }
    }
    // Writes the rows still waiting and the rest of the object. With no rows at all this closes
    // the empty array.
    escreve(bloco + sem.mid(abre));
}

} // namespace tarvelo
