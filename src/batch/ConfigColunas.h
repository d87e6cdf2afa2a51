#pragma once
#include <QString>

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvelo {

// The spreadsheet columns of one price table.
struct TTabela {
    std::array<std::string, 6> Preco; // column letters of the new prices of levels 1 to 6
    std::string EntraSaiTabela;       // column of the "S"/"N" table instruction (variants)
    std::string Quantidade;           // column of the quantity limit (variants)
    int RegraPrecoCalculo = 0;        // 0 Cálculo, 1 Individual, 2 Preço Anterior, -1 none
    bool Ativa = false;               // some price letter is set (computed on reading)

    void calculaAtiva();
};

// The tables in the order the configuration keeps them.
enum Tabela { kNormal = 0, k50000, k60000, k70000, k80000, k90000, kTabelas };

// What config_columns.ini says: which spreadsheet column holds which item.
struct ConfigColunas {
    int Cabecalho = 0; // the row of the headings; data starts on the next one
    int Aba = 0;       // 1-based sheet number
    std::string Codigo, Empresa, Origem;
    std::array<std::string, 6> Flag;
    std::string ABC;
    std::array<std::string, 3> Compras;
    std::string Obs;
    std::array<TTabela, kTabelas> tabelas;

    // A table's price rule is "Preço Anterior" somewhere.
    bool precoAnterior() const;
    // Some table has price letters.
    bool algumaAtiva() const;

    bool operator==(const ConfigColunas&) const = default;
};
bool operator==(const TTabela& a, const TTabela& b);

// The section name of a table in the file ("NORMAL", "50000" ...).
const char* secaoDaTabela(int tabela);

// A configuration file that cannot be read or written; the message names the file.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr const char* kConfigColunasFile = "config_columns.ini";

// The bounds of the two numbers: a header line of 0 to 1 048 575 (the last row of a sheet has
// nothing under it), a sheet of 1 to the most a workbook lists (the import then checks it
// against the workbook's own sheets).
constexpr int kMaxCabecalho = 1048575;
constexpr int kMaxAba = 4096;
// Why a number cannot be the header line or the sheet number: empty when it can.
std::string problemaCabecalho(long long v);
std::string problemaAba(long long v);
// A column setting: empty (not imported) or one to three letters naming a column up to XFD,
// blanks around it and lower case allowed. Gives the letters trimmed and in upper case, or
// nothing when the text names no column.
std::optional<std::string> letrasDeColuna(const std::string& text);
// The message for a setting that names no column (its text quoted).
std::string naoEColuna(const std::string& text);

// Reads `dir`/config_columns.ini. Without the file the configuration is left empty (header
// line and sheet 0, no letters, every rule 0) and false is returned; a key missing from an
// existing file takes its default (header line and sheet 1, empty letters, rule 0).
// Throws ConfigError, naming the section and key, for a file that is no regular file (a FIFO
// is refused without blocking), a line that cannot be read, a number that is not a whole number
// or is out of its bounds, a column setting that names no column.
bool leConfigColunas(const QString& dir, ConfigColunas& out);
ConfigColunas parseConfigColunas(const std::string& text, const QString& fileName);

// The file's text, every key in its fixed order.
std::string textoConfigColunas(const ConfigColunas& c);
// Writes the whole file in one step (a new file moved over the old one). Throws ConfigError
// when it cannot be written; the old file is then left as it was.
void gravaConfigColunas(const QString& dir, const ConfigColunas& c);

// Named layouts: one file per layout beside config_columns.ini, "config_columns.NOME.ini", with
// the same keys and format, read and checked as config_columns.ini is.
constexpr int kMaxNomeLayout = 50; // characters: the file name stays within 255 bytes
constexpr int kMaxLayouts = 1000;  // the most listed in the drop-down
// The file that remembers the layout "Ok" used last ([LAYOUT] Ultimo=NOME).
constexpr const char* kUltimoLayoutFile = "config_layout.ini";
// Why a name cannot be a layout's (empty, longer than kMaxNomeLayout, a slash or backslash, "..",
// a control character, one of <>:"|?*), or empty when it can: the name never leaves the folder.
std::string problemaNomeLayout(const std::string& nome);
// The layout's file in `dir`; throws ConfigError for a name that cannot be a layout's.
QString arquivoLayout(const QString& dir, const std::string& nome);
// The names of the layouts in `dir`, sorted without regard to case; at most kMaxLayouts, and only
// files whose name is a layout's.
std::vector<std::string> layoutsSalvos(const QString& dir);
bool existeLayout(const QString& dir, const std::string& nome);
// Reads a layout as leConfigColunas reads the configuration. Throws ConfigError for a bad name,
// a layout that does not exist, or a file that cannot be read (naming the file, section and key).
ConfigColunas leLayout(const QString& dir, const std::string& nome);
// Writes a layout whole (a new file moved over the old one); throws ConfigError.
void gravaLayout(const QString& dir, const std::string& nome, const ConfigColunas& c);
// Removes a layout's file; throws ConfigError when it cannot be removed.
void excluiLayout(const QString& dir, const std::string& nome);
// The layout "Ok" used last: empty when none is remembered. Throws ConfigError for a file that
// cannot be read (at most 64 KiB are read).
std::string ultimoLayout(const QString& dir);
// Remembers the layout "Ok" used (empty: none); writes only when it changes, so that a folder
// without layouts gets no new file.
void gravaUltimoLayout(const QString& dir, const std::string& nome);

} // namespace tarvelo
