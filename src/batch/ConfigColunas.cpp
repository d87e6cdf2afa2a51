/*
 * Reads and writes the INI files that say which spreadsheet column holds which item: the main
 * configuration and the named layouts beside it. One key list, built by chaves(), drives both the
 * parser and the writer, so the two agree on sections, key names and order. Reading goes from the
 * file's bytes to parseConfigColunas, which normalises the letters, checks the numbers and then
 * works out each table's Ativa. Writing builds and checks the complete text before the file is
 * replaced. Errors of the INI and file helpers are rethrown as ConfigError, so a caller has one
 * type to catch.
 */
#include "batch/ConfigColunas.h"

#include "batch/ListFile.h"
#include "data/IniFile.h"
#include "record/Quote.h"
#include "record/SafeFile.h"
#include "workbook/Workbook.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <charconv>
#include <optional>
#include <vector>

namespace tarvelo {

namespace {

constexpr const char* kSecoes[kTabelas] = {"NORMAL", "50000", "60000", "70000", "80000", "90000"};
constexpr const char* kFlags[6] = {"Flag1", "Flag2", "Flag3", "Flag4", "Flag5", "Flag6"};
constexpr const char* kCompras[3] = {"COMPRAS1", "COMPRAS2", "COMPRAS3"};
constexpr const char* kPrecos[6] = {"Preco1", "Preco2", "Preco3", "Preco4", "Preco5", "Preco6"};

// NORMAL and 90000 have no Quantidade key; the four sections between them do. Reader and writer
// both follow this through chaves().
bool temQuantidade(int t) { return t != kNormal && t != k90000; }
bool temTabela(int t) { return t != kNormal; }

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// Every key of the file in its fixed order, with where its value lives.
struct Chave {
    std::string secao;
    std::string nome;
    // Exactly one of letras and numero is set. The reader and the writer test letras and otherwise
    // dereference numero unchecked, so a new key must fill one of them.
    std::string* letras = nullptr;
    int* numero = nullptr;
    int padrao = 0; // the number of a key missing from an existing file
};

// The entries point into c itself, so they are usable only while c stays alive and in place. Keys
// of one section must stay next to each other: the writer opens a new section header each time the
// name changes.
template <class C>
std::vector<Chave> chaves(C& c) {
    using S = std::string;
    std::vector<Chave> v;
    // The cast lets one list serve a const configuration when writing and a mutable one when
    // reading; a caller that passed a const object may only read through the pointers.
    auto* m = const_cast<ConfigColunas*>(&c);
    v.push_back({"LINHA", "Cabecalho", nullptr, &m->Cabecalho, 1});
    v.push_back({"ABA", "Aba", nullptr, &m->Aba, 1});
    v.push_back({"COLUNA", "Codigo", &m->Codigo});
    v.push_back({"COLUNA", "Empresa", &m->Empresa});
    v.push_back({"COLUNA", "Origem", &m->Origem});
    for (int i = 0; i < 6; ++i) v.push_back({"COLUNA", kFlags[i], &m->Flag[i]});
    v.push_back({"COLUNA", "ABC", &m->ABC});
    for (int i = 0; i < 3; ++i) v.push_back({"COMPRAS", kCompras[i], &m->Compras[i]});
    v.push_back({"COMPRAS", "OBS", &m->Obs});
    for (int t = 0; t < kTabelas; ++t) {
        TTabela& tb = m->tabelas[t];
        for (int i = 0; i < 6; ++i) v.push_back({S(kSecoes[t]), kPrecos[i], &tb.Preco[i]});
        if (temQuantidade(t)) v.push_back({S(kSecoes[t]), "Quantidade", &tb.Quantidade});
        if (temTabela(t)) v.push_back({S(kSecoes[t]), "EntraSaiTabela", &tb.EntraSaiTabela});
        v.push_back({S(kSecoes[t]), "RegraPrecoCalculo", nullptr, &tb.RegraPrecoCalculo, 0});
    }
    return v;
}

// True for a blank or tab at either end, or for a matching pair of quotes around the value: " A"
// and "'A'" qualify, "A B" and a lone quote character do not.
bool precisaAspas(const std::string& v) {
    if (v.empty()) return false;
    auto branco = [](char ch) { return ch == ' ' || ch == '\t'; };
    if (branco(v.front()) || branco(v.back())) return true;
    return v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
}

} // namespace

// Derived from the six price letters alone, and a text of blanks counts as unset. It has to run
// again after the letters change, since Ativa also takes part in the comparison of tables.
void TTabela::calculaAtiva() {
    Ativa = false;
    for (const auto& p : Preco)
        if (!trim(p).empty()) Ativa = true;
}

bool operator==(const TTabela& a, const TTabela& b) {
    return a.Preco == b.Preco && a.EntraSaiTabela == b.EntraSaiTabela && a.Quantidade == b.Quantidade &&
           a.RegraPrecoCalculo == b.RegraPrecoCalculo && a.Ativa == b.Ativa;
}

bool ConfigColunas::precoAnterior() const {
    for (const auto& t : tabelas)
        if (t.RegraPrecoCalculo == 2) return true;
    return false;
}

bool ConfigColunas::algumaAtiva() const {
    for (const auto& t : tabelas)
        if (t.Ativa) return true;
    return false;
}

const char* secaoDaTabela(int tabela) { return kSecoes[tabela]; }

std::string problemaCabecalho(long long v) {
    if (v >= 0 && v <= kMaxCabecalho) return {};
    return "não é uma linha de 0 a " + std::to_string(kMaxCabecalho);
}

std::string problemaAba(long long v) {
    if (v >= 1 && v <= kMaxAba) return {};
    return "não é um número de aba de 1 a " + std::to_string(kMaxAba);
}

// Blank text is a valid setting and gives an empty string, while nullopt means refused: " ab "
// gives "AB", and "ABCD" fails on its length before columnNumber is asked.
std::optional<std::string> letrasDeColuna(const std::string& text) {
    const QString t = QString::fromStdString(text).trimmed().toUpper();
    if (t.isEmpty()) return std::string();
    if (t.size() > 3 || columnNumber(t) == 0) return std::nullopt;
    return t.toStdString();
}

std::string naoEColuna(const std::string& text) {
    return quoteValue(text) + " não é uma coluna (de uma a três letras, de A a XFD)";
}

// Fills a fresh configuration key by key and throws at the first bad value, so a caller never
// receives a half-read one.
ConfigColunas parseConfigColunas(const std::string& text, const QString& fileName) {
    ConfigColunas c;
    IniFile ini;
    try {
        ini = IniFile::parse(QByteArray::fromStdString(text), fileName);
    } catch (const IniError& e) { throw ConfigError(e.what()); }
    for (const Chave& k : chaves(c)) {
        const std::optional<QString> v = ini.value(QString::fromStdString(k.secao), QString::fromStdString(k.nome));
        // It throws every time, which is why the code after a call can go on as if the value were
        // good.
        auto recusa = [&](const std::string& porque) {
            throw ConfigError(fileName.toStdString() + ": [" + k.secao + "] " + k.nome + " " + porque);
        };
        if (k.letras) {
            const std::optional<std::string> letras = letrasDeColuna(v ? v->toStdString() : std::string());
            // Only a key that is present can fail here: a missing one was passed on as empty text,
            // which is accepted, so v holds a value.
            if (!letras) recusa(naoEColuna(v->toStdString()));
            *k.letras = *letras;
            continue;
        }
        *k.numero = k.padrao;
        // A key present but blank keeps the default just set, as a missing one does: "Aba=" gives
        // sheet 1.
        if (!v || v->trimmed().isEmpty()) continue;
        bool ok = false;
        const int n = v->trimmed().toInt(&ok);
        if (!ok) recusa(quoteValue(v->toStdString()) + " não é um número inteiro");
        // The two bounded numbers are recognised by the address of their field. A price rule has
        // no bounds here, so -1 (none) is read like 0, 1 or 2.
        const std::string fora = k.numero == &c.Cabecalho ? problemaCabecalho(n)
                                 : k.numero == &c.Aba     ? problemaAba(n)
                                                          : std::string();
        if (!fora.empty()) recusa(std::to_string(n) + " " + fora);
        *k.numero = n;
    }
    // Ativa has no key in the file, so it is computed once all the letters are in.
    for (auto& t : c.tabelas) t.calculaAtiva();
    return c;
}

namespace {

// Reads a configuration file that exists; far beyond the few hundred bytes the screen writes.
ConfigColunas leArquivoConfig(const QString& path) {
    QByteArray bytes;
    try {
        // The limit is 16 MiB: 16 shifted left by 20 bits.
        bytes = readRegularFile(path, 16ll << 20);
    } catch (const FileError& e) { throw ConfigError(e.what()); }
    return parseConfigColunas(bytes.toStdString(), path);
}

void gravaArquivo(const QString& path, const std::string& texto) {
    try {
        replaceFile(path, texto);
    } catch (const FileError& e) { throw ConfigError(e.what()); }
}

constexpr const char* kPrefixoLayout = "config_columns.";
constexpr const char* kSufixoLayout = ".ini";

} // namespace

bool leConfigColunas(const QString& dir, ConfigColunas& out) {
    const QString path = QDir(dir).filePath(kConfigColunasFile);
    if (!QFileInfo::exists(path)) {
        out = ConfigColunas{};
        return false;
    }
    // Assigned only after the whole read succeeded; when it throws, the caller's configuration is
    // unchanged.
    out = leArquivoConfig(path);
    return true;
}

std::string textoConfigColunas(const ConfigColunas& c) {
    std::string out, secao;
    for (const Chave& k : chaves(c)) {
        // secao starts empty and no key has an empty section, so the first key opens a header, and
        // the blank line comes only between sections.
        if (k.secao != secao) {
            if (!secao.empty()) out += "\n";
            out += "[" + k.secao + "]\n";
            secao = k.secao;
        }
        std::string v = k.letras ? *k.letras : std::to_string(*k.numero);
        // A line break inside a value would end its line and begin another, so control characters
        // are refused. The unsigned cast lets UTF-8 bytes from 0x80 up pass where char is signed.
        for (char ch : v)
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f)
                throw ConfigError(k.nome + ": o valor tem um caractere de controle");
        if (precisaAspas(v)) v = "\"" + v + "\"";
        out += k.nome + "=" + v + "\n";
    }
    return out;
}

void gravaConfigColunas(const QString& dir, const ConfigColunas& c) {
    const QString path = QDir(dir).filePath(kConfigColunasFile);
    gravaArquivo(path, textoConfigColunas(c)); // every value checked before the file is touched
}

std::string problemaNomeLayout(const std::string& nome) {
    if (trim(nome).empty()) return "O nome do layout não pode ficar vazio";
    // The length is counted in UTF-16 units, not bytes: fifty accented letters pass although they
    // take 100 bytes in UTF-8.
    if (QString::fromStdString(nome).size() > kMaxNomeLayout)
        return "O nome " + quoteValue(nome) + " não pode ser usado: é longo demais (mais de " +
               std::to_string(kMaxNomeLayout) + " caracteres)";
    return listNameProblem(nome);
}

// Reading, writing, deleting and testing a layout all get their path here, so none of them touches
// the disk with a refused name.
QString arquivoLayout(const QString& dir, const std::string& nome) {
    if (const std::string p = problemaNomeLayout(nome); !p.empty()) throw ConfigError(p);
    return QDir(dir).filePath(QString(kPrefixoLayout) + QString::fromStdString(nome) + kSufixoLayout);
}

std::vector<std::string> layoutsSalvos(const QString& dir) {
    std::vector<std::string> nomes;
    const QString prefixo = kPrefixoLayout, sufixo = kSufixoLayout;
    QDirIterator it(dir, {prefixo + "*" + sufixo}, QDir::Files);
    // The cap applies while the folder is read, before sorting, so beyond it the directory's own
    // order decides which names are listed.
    while (it.hasNext() && nomes.size() < static_cast<size_t>(kMaxLayouts)) {
        const QString arquivo = it.nextFileInfo().fileName();
        // The filter ignores case; the prefix and the suffix must be exact.
        if (!arquivo.startsWith(prefixo) || !arquivo.endsWith(sufixo)) continue;
        // "config_columns.LOJA.ini" gives "LOJA": 15 characters go from the front and 4 from the
        // end.
        const std::string nome = arquivo.mid(prefixo.size(), arquivo.size() - prefixo.size() - sufixo.size())
                                     .toStdString();
        if (problemaNomeLayout(nome).empty()) nomes.push_back(nome);
    }
    std::sort(nomes.begin(), nomes.end(), [](const std::string& a, const std::string& b) {
        const int c = QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive);
        // Names that differ only in case are ordered by their bytes, "Loja" before "loja", which
        // gives the sort one definite result.
        return c != 0 ? c < 0 : a < b;
    });
    return nomes;
}

// A name that cannot be a layout's throws ConfigError here instead of giving false.
bool existeLayout(const QString& dir, const std::string& nome) { return QFileInfo::exists(arquivoLayout(dir, nome)); }

ConfigColunas leLayout(const QString& dir, const std::string& nome) {
    const QString path = arquivoLayout(dir, nome);
    if (!QFileInfo::exists(path)) throw ConfigError("O layout \"" + nome + "\" não existe");
    return leArquivoConfig(path);
}

void gravaLayout(const QString& dir, const std::string& nome, const ConfigColunas& c) {
    gravaArquivo(arquivoLayout(dir, nome), textoConfigColunas(c));
}

void excluiLayout(const QString& dir, const std::string& nome) {
    const QString path = arquivoLayout(dir, nome);
    // A file that is already gone counts as deleted.
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        throw ConfigError("Não foi possível excluir o arquivo \"" + path.toStdString() + "\": " + osReason(errno));
}

std::string ultimoLayout(const QString& dir) {
    const QString path = QDir(dir).filePath(kUltimoLayoutFile);
    if (!QFileInfo::exists(path)) return {};
    try {
        // One name of at most a few hundred bytes.
        const IniFile ini = IniFile::parse(readRegularFile(path, 64 << 10), path);
        return ini.value("LAYOUT", "Ultimo", QString()).toStdString();
    } catch (const FileError& e) { throw ConfigError(e.what()); } catch (const IniError& e) {
        throw ConfigError(e.what());
    }
}

void gravaUltimoLayout(const QString& dir, const std::string& nome) {
    try {
        if (ultimoLayout(dir) == nome) return;
    } catch (const ConfigError&) {
        // A file that cannot be read is written again.
    }
    if (!nome.empty()) arquivoLayout(dir, nome); // a name that cannot be a layout's is not remembered
    std::string v = nome;
    if (precisaAspas(v)) v = "\"" + v + "\"";
    gravaArquivo(QDir(dir).filePath(kUltimoLayoutFile), "[LAYOUT]\nUltimo=" + v + "\n");
}

} // namespace tarvelo
