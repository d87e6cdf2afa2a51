/*
 * Drives the batch list screen and the rows its grid shows: lines arrive from typed codes, a list
 * file or the registered import, are edited in the grid, and are handed on when the screen closes.
 * ListaGrid translates between grid rows and list lines through the filter by mark, and the list's
 * callbacks refresh that filter, the line count and the painting after a change. Closing runs
 * FormClose first, for the work file, and closeModal last, with ExecutarLote and Simulacao already
 * set for the opener. The same screen becomes a results view through MostraResultados, once
 * csDados, variantes and simulacaoResultados are filled. Undoing a run works from its journal and
 * leaves the list alone.
 */
#include "batch/TFrmLote.h"
#include "journal/Diario.h"
#include "saving/Gravacao.h"

#include "batch/Execucao.h"
#include "batch/ListFile.h"
#include "batch/RelatorioXlsx.h"
#include "batch/TirarTabela.h"
#include "record/StoreTable.h"
#include "record/Numeric.h"
#include "record/Quote.h"
#include "UTarvelo/TFormPrincipal.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <limits>

namespace tarvelo {

// --- the grid's rows -----------------------------------------------------------------------

const FieldDef* ListaGrid::def(const std::string& field) const {
    // The list's own fields come first, then the standard ones; the result may be null for a name
    // neither knows, so callers test it before use.
    const int i = list_.fields().indexOf(field);
    return i >= 0 ? &list_.fields()[i] : standardField(field);
}

// A name without a definition counts as text, as the variants' column does.
bool ListaGrid::numericField(const std::string& field) const {
    const FieldDef* f = def(field);
    return f && f->type != FieldType::Text;
}

// The variants' column is answered before the field lookup because no field of the list backs it.
// Its counts are kept by list line, not by grid row, hence linha(); a line beyond the counted
// ones, or one with a count of zero, shows blank.
std::string ListaGrid::cellText(int row, const std::string& field) const {
    if (field == kColunaVariantes) {
        const int l = linha(row);
        return l >= 0 && l < static_cast<int>(variantes.size()) && variantes[l] > 0 ? std::to_string(variantes[l]) : "";
    }
    const FieldDef* f = def(field);
    if (!f) return {};
    return displayText(*f, list_.line(linha(row)).value(field));
}

// Gives the line's text for editing, where cellText gives the value formatted for its field type.
std::string ListaGrid::editText(int row, const std::string& field) const {
    if (!def(field)) return {};
    return list_.line(linha(row)).text(field);
}

int ListaGrid::currentRow() const {
    if (filtro_.empty()) return list_.current();
    const auto it = std::find(linhas_.begin(), linhas_.end(), list_.current());
    return it == linhas_.end() ? -1 : static_cast<int>(it - linhas_.begin());
}

// An empty mark removes the filter; grid rows and list lines then have the same numbers.
void ListaGrid::filtra(const std::string& marca) {
    filtro_ = marca;
    refiltra();
}

// Rebuilds linhas_ from nothing, in list order, which keeps it sorted. A list without the
// "Calculado" field has no marks to compare, so with a filter set the grid has no rows.
void ListaGrid::refiltra() {
    linhas_.clear();
    if (filtro_.empty()) return;
    const bool temMarca = list_.fields().indexOf("Calculado") >= 0;
    for (int i = 0; i < list_.count(); ++i)
        if (temMarca && list_.line(i).text("Calculado") == filtro_) linhas_.push_back(i);
}

// Only text fields have a width to report; the others, and unknown names, give 0.
int ListaGrid::maxLength(const std::string& field) const {
    const FieldDef* f = def(field);
    return f && f->type == FieldType::Text ? f->width : 0;
}

// The list line is worked out once, before the write, so that the report names the line that was
// edited even if the change alters what the filter keeps. The text is read back from the list
// instead of taken from the argument: an entry that the list stores as the same text is not
// reported as an edit.
void ListaGrid::setCellText(int row, const std::string& field, const std::string& text) {
    const int i = linha(row);
    const std::string antes = list_.line(i).text(field);
    list_.setField(i, field, text);
    if (const std::string depois = list_.line(i).text(field); aoDigitar && depois != antes)
        aoDigitar(i, field, antes, depois);
}

// --- the screen ----------------------------------------------------------------------------

namespace {

// The variants' grid: the variant, its table, its six prices before and after the line.
std::vector<GridColumn> colunasVariantes() {
    // The price columns' names end in a digit from 1 to 6, and VariantesGrid::cellText takes the
    // price's index from that last character; a renamed field must keep it.
    std::vector<GridColumn> c = {{"Codigo", "Variante", 70, true}, {"Tabela", "Tabela", 55, true}};
    for (int k = 1; k <= 6; ++k) c.push_back({"Antes" + std::to_string(k), "Antes " + std::to_string(k), 70, true});
    for (int k = 1; k <= 6; ++k) c.push_back({"Depois" + std::to_string(k), "Gravado " + std::to_string(k), 100, true});
    return c;
}

// A whole number of 32 bits written in digits (an optional sign), nothing else.
bool codigoInteiro(const std::string& text, int32_t& out) {
    // Only spaces around the number are skipped: " 123 " gives 123. "12a" fails because from_chars
    // stops before the end, and a number beyond 32 bits fails by its error code. After a false
    // result out may already hold the digits read, so callers must not use it.
    const auto a = text.find_first_not_of(' ');
    if (a == std::string::npos) return false;
    const auto b = text.find_last_not_of(' ');
    const char* p = text.data() + a;
    const char* end = text.data() + b + 1;
    auto r = std::from_chars(p, end, out);
    return r.ec == std::errc() && r.ptr == end;
}

} // namespace

// Puts the screen in its opening state and connects each control to its handler. The handlers
// capture this, so the screen must stay at one address while it lives.
TFrmLote::TFrmLote(TFormPrincipal& principal)
    : Form(principal.dialogs(), principal.clock()), principal_(principal), qryLote(principal.AIBZEB, "qryLote") {
    caption = "Calculo em Lote";
    for (CheckBox* c : {&eNaoCalcular, &eLucroNegativo, &eSalvarPrecos, &eMaiorValor}) c->setFontColor(color::Red);
    eNaoCalcular.setEnabled(false);
    eLucroNegativo.setChecked(true);
    eValor.setText("0");

    // The insert panel waits for "Inserir Item". Its controls get it as parent, which is also how
    // Button9Click tells that the focus is inside it.
    Panel2.setVisible(false);
    for (Control* c : std::initializer_list<Control*>{&Label3, &Label4, &eCodigo, &Button9}) c->setParent(&Panel2);
    eCodigo.setText("0");
    eCodigo.rightAligned = true;

    {
        // A results view's count of the variants each line changed, beside the line's message.
        std::vector<GridColumn> colunas = gridColumns();
        // The count goes right after "Mensagem", or last when that column is absent; the test for
        // end() keeps depois + 1 from stepping past the end. It stays hidden until
        // MostraResultados has variants to count.
        auto depois = std::find_if(colunas.begin(), colunas.end(), [](const GridColumn& c) { return c.field == "Mensagem"; });
        GridColumn variantes{kColunaVariantes, "Variantes", 60, true, GridColumn::Align::Center};
        variantes.visible = false;
        colunas.insert(depois == colunas.end() ? depois : depois + 1, variantes);
        DBGrid1.setColumns(std::move(colunas));
    }
    DBGrid1.setData(&grade);
    gridVariantes.setColumns(colunasVariantes());
    gridVariantes.setData(&variantesGrid_);
    gridVariantes.setReadOnly(true);
    gridVariantes.setParent(&pnVariantes);
    pnVariantes.setVisible(false);
    btVariantes.setVisible(false);
    btVariantes.OnClick = [this] { btVariantesClick(); };
    // The filter is found again before the grid is told of the change: linhas_ holds positions in
    // the list, and after a deletion they could point at other lines or past the end.
    csDados.onChange = [this] {
        grade.refiltra();
        DBGrid1.dataChanged();
    };
    csDados.onPost = [this](int) { csDadosAfterPost(); };
    // Typed values belong to this store alone, so they are kept as sentences for the buyer, with
    // the line counted from 1.
    grade.aoDigitar = [this](int i, const std::string& campo, const std::string& antes, const std::string& depois) {
        edicoes.soNestaLoja.push_back("linha " + std::to_string(i + 1) + " (código " + csDados.line(i).text("Codigo") +
                                      "): " + campo + " de " + quoteValue(antes, "\"") + " para " +
                                      quoteValue(depois, "\"") + ", digitado");
    };

    // These belong to the results view and appear in MostraResultados.
    for (Control* c : std::initializer_list<Control*>{&lblContagem, &lblFiltroMarca, &eFiltroMarca, &btExportar})
        c->setVisible(false);
    btExportar.OnClick = [this] { btExportarClick(); };
    btTodasLojas.OnClick = [this] { btTodasLojasClick(); };
    btTodasLojas.setEnabled(false);
    lblLojas.setParent(&pnLojas);
    pnLojas.setVisible(false);
    eFiltroMarca.setItemIndex(0);
    eFiltroMarca.OnClick = [this] { eFiltroMarcaClick(); };
    pbImportacao.setVisible(false);
    btCancelarImportacao.setVisible(false);
    // The click only raises a flag, which the running import has to look at; importacaoEmCurso
    // lowers it when the next import starts.
    btCancelarImportacao.OnClick = [this] { cancelaImportacao = true; };
    pnRelatorio.setVisible(false);
    lblRelatorio.setParent(&pnRelatorio);

    OpenDialog1.caption = "Abrir";
    OpenDialog1.initialDir = pastaListas().toStdString();
    OpenDialog1.filter = "Listas (*.xml)";
    OpenDialog1.defaultExt = ".xml";

    setTabOrder({&Button1,    &btnPromo,   &eNaoCalcular, &eLucroNegativo, &eSalvarPrecos, &eMaiorValor, &DBGrid1,
                 &eValor,     &Button1111, &Button8,      &Button2,        &Button6,       &Button3,     &Button4,
                 &btCalcular, &btSimular,  &btDesfazer,   &btFechar,       &eCodigo,       &Button9});

    Button1.OnClick = [this] { Button1Click(); };
    Button8.OnClick = [this] { Button8Click(); };
    Button9.OnClick = [this] { Button9Click(); };
    DBGrid1.OnEnter = [this] { DBGrid1Enter(); };
    eCodigo.filter = digitsOnly;
    eCodigo.OnKeyPress = [this](char& ch) { eCodigoKeyPress(ch); };
    eCodigo.OnKeyUp = [this](Key k) { eCodigoKeyUp(k); };
    Button6.OnClick = [this] { Button6Click(); };
    Button2.OnClick = [this] { Button2Click(); };
    Button1111.OnClick = [this] { Button1111Click(); };
    Button3.OnClick = [this] { Button3Click(); };
    Button4.OnClick = [this] { Button4Click(); };
    eNaoCalcular.OnClick = [this] { eNaoCalcularClick(); };
    btCalcular.OnClick = [this] { btCalcularClick(); };
    btSimular.OnClick = [this] { btSimularClick(); };
    btDesfazer.OnClick = [this] { btDesfazerClick(); };
    btFechar.OnClick = [this] { btFecharClick(); };
    btnPromo.OnClick = [this] { btnPromoClick(); };
    PopupMenu1.setVisible(false);
    // Each button's handler holds a reference to its item, not a copy, so the items must outlive
    // the screen.
    for (const ItemTirarTabela& item : itensTirarTabela()) {
        itensMenu.push_back(std::make_unique<Button>(*this, item.nome, item.caption));
        Button& b = *itensMenu.back();
        b.setParent(&PopupMenu1);
        b.OnClick = [this, &item] { TirarTabelaClick(item); };
    }
    // A returned 0 drops the typed character. The minus sign is accepted at any position, so text
    // such as "5-" can still be typed; valorAumentar reads text that is no number as 0.
    eValor.filter = [](char ch) { return (ch >= '0' && ch <= '9') || ch == '-' ? ch : char(0); };

    // Created: the column configuration; a file that cannot be read shows as any other error.
    if (!principal_.folders.host.isEmpty()) guarded([&] { leConfigColunas(principal_.folders.host, configColunas); });
    guarded([&] { focus(DBGrid1); });
}

// csDados is declared before the controls and so is destroyed after them. Its callbacks use the
// grid and the count label, and are detached here so that no late notification reaches a destroyed
// control.
TFrmLote::~TFrmLote() {
    csDados.onChange = nullptr;
    csDados.onPost = nullptr;
}

// The folder set on the main screen wins; listFolder() serves only when none is set.
QString TFrmLote::pastaListas() const {
    return principal_.folders.listFiles.isEmpty() ? listFolder() : principal_.folders.listFiles;
}

void TFrmLote::btnPromoClick() {
    // Just below the button, at its bottom-left corner.
    PopupMenu1.setLeft(btnPromo.left());
    PopupMenu1.setTop(btnPromo.top() + kAlturaBotao);
    PopupMenu1.setVisible(true);
}

// The menu is hidden before the work starts, so it is gone whatever the outcome. The call also
// hands over the journal's folder, the user, the time and the lock timeout.
void TFrmLote::TirarTabelaClick(const ItemTirarTabela& item) {
    PopupMenu1.setVisible(false);
    TirarTabela(dialogs(), qryLote, csDados, item, principal_.eLojas.text(),
                {pastaListas() + "/journal", principal_.UsuarioAtual, principal_.clock().now(),
                 gravacao(principal_).saveLockTimeout});
}

void TFrmLote::handleError(std::exception_ptr e) { principal_.reportError(e); }

// The value is read in 64 bits and checked before it is narrowed: "3000000000" gives 0 and not a
// wrapped number.
int TFrmLote::valorAumentar() const {
    const long long v = toIntDef(eValor.text(), 0);
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return 0;
    return static_cast<int>(v);
}

// The sum is made in 64 bits so that it cannot overflow; a step past either end of the 32-bit
// range leaves the field as it is. Text that is no number counts as 0, so a step of 1 from it
// gives 1.
void TFrmLote::IncrementaValor(int delta) {
    guarded([&] {
        const long long v = static_cast<long long>(valorAumentar()) + delta;
        if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
            eValor.setText(std::to_string(v));
    });
}

// Without a registered import the button does nothing.
void TFrmLote::Button1Click() {
    if (importacao) importacao(*this);
}

void TFrmLote::Button8Click() {
    Panel2.setVisible(true);
    focus(eCodigo);
}

// The focus moves to the grid only if it was on one of the panel's own controls; anywhere else it
// stays where the user put it.
void TFrmLote::Button9Click() {
    Panel2.setVisible(false);
    if (Control* f = focused(); f && f->parent() == &Panel2) focus(DBGrid1);
}

void TFrmLote::DBGrid1Enter() { Panel2.setVisible(false); }

// Backspace, Enter and Esc pass along with the digits; any other character is set to 0, which
// discards it.
void TFrmLote::eCodigoKeyPress(char& ch) {
    if ((ch >= '0' && ch <= '9') || ch == '\b' || ch == '\r' || ch == '\x1b') return;
    ch = 0;
}

// Enter adds the typed code and Esc closes the panel. The two last steps run after every key, so
// "Executar" follows the list even when the code was refused.
void TFrmLote::eCodigoKeyUp(Key k) {
    if (k == Key::Esc) {
        Panel2.setVisible(false);
        focus(DBGrid1);
    } else if (k == Key::Enter) {
        AdicionaCodigo();
    }
    habilitaCalcular();
    module().CalculaPrecos = true;
}

// The whole text is selected so that the next code typed replaces the last one.
void TFrmLote::focaCodigo() {
    if (eCodigo.canFocus()) focus(eCodigo);
    eCodigo.selectAll();
}

// Adds one line from the product's record. An invalid or unknown code leaves the list untouched,
// and in every case the focus returns to the field for the next code.
void TFrmLote::AdicionaCodigo() {
    int32_t codigo = 0;
    if (!codigoInteiro(eCodigo.text(), codigo)) {
        dialogs().error(quoteValue(eCodigo.text(), "\"") + " não é um código válido");
        focaCodigo();
        return;
    }
    const Rows r = qryLote.open(
        "select Codigo, Nome, Tipo, Cor, Fabricante, Veldra2 from Produtos where Codigo = :Codigo",
        {{":Codigo", QVariant(codigo)}});
    if (r.empty()) {
        dialogs().error("Código não encontrado");
        focaCodigo();
        return;
    }
    BatchLine l = csDados.newLine();
    l.set("Codigo", r.integer(0, "Codigo"));
    l.set("Produto", (r.text(0, "Nome") + " " + r.text(0, "Tipo") + " " + r.text(0, "Cor")).toStdString());
    // A product without this value gets a line with "Valor" unset instead of a zero.
    if (!r.value(0, "Veldra2").isNull()) l.set("Valor", r.number(0, "Veldra2"));
    l.set("Perc", valorAumentar());
    l.set("Empresa", EmpresaLote);
    // "-": nothing to write, as an imported line that read nothing, so that the run leaves the
    // family's ABC class and purchase note as they are.
    l.set("ABC", "-");
    l.set("Obs", "-");
    // Noted before the append, because the line is moved into the list and its code can no longer
    // be read from l afterwards.
    edicoes.soNestaLoja.push_back("código " + l.text("Codigo") + ", incluído à mão");
    csDados.append(std::move(l));
    focaCodigo();
}

void TFrmLote::Button6Click() {
    // An empty list: the list reports it, as any other error.
    struct Depois {
        TFrmLote& t;
        // A destructor runs on every way out, also when removeCurrent throws, so "Executar" always
        // matches what is left in the list.
        ~Depois() { t.habilitaCalcular(); }
    } depois{*this};
    // Position and code are taken before the removal, since afterwards the current line is another
    // one or none.
    const int atual = csDados.current();
    const std::string codigo = atual >= 0 ? csDados.line(atual).text("Codigo") : std::string();
    csDados.removeCurrent();
    // Which line of its code it was, so that every store's list loses the same one.
    int qual = 1;
    // Counts the earlier lines of the same code: with codes 10, 20, 10, 10 and the last one
    // deleted, two earlier lines match and qual is 3. Lines before the deleted one keep their
    // positions, so counting after the removal gives the same result.
    for (int i = 0; i < atual; ++i) qual += csDados.line(i).text("Codigo") == codigo;
    // Reached only when a line was really removed. The order of the entries matters, because each
    // position refers to the list as earlier deletions left it.
    edicoes.apagadas.push_back({toIntDef(codigo, 0), qual});
}

void TFrmLote::Button2Click() {
    if (dialogs().confirm("Confirma limpar lista ativa?")) {
        csDados.clear();
        // No list of the workbook is left to run at every store.
        btTodasLojas.setEnabled(false);
    }
    habilitaCalcular();
}

void TFrmLote::Button1111Click() {
    btCalcular.setEnabled(true);
    const int p = valorAumentar();
    DBGrid1.setColumnVisible("Perc", p != 0);
    edicoes.todos = p;
    for (int i = 0; i < csDados.count(); ++i) {
        // The line is changed as a copy and posted whole, so the list never holds a new price
        // beside the old cost and profit.
        BatchLine l = csDados.line(i);
        const double preco2 = l.number("Preco2");
        l.set("Perc", p);
        // With Preco2 at 200, 10 gives 220, -10 gives 180 and 0 gives 200 again.
        l.set("NovoPreco2", preco2 * p * 0.01 + preco2);
        // Cost and profit were those of the former price, so they are emptied and not left beside
        // the new one.
        l.clear("CustoSaida");
        l.clear("Lucro");
        csDados.post(i, std::move(l));
    }
    csDados.first();
}

// The folder is made before the name is asked for, so a folder that cannot be created is reported
// before the user types. Cancelling the name writes nothing.
void TFrmLote::Button3Click() {
    const QString pasta = pastaListas();
    if (!QDir().mkpath(pasta)) throw ListFileError("Não foi possível criar a pasta \"" + pasta.toStdString() + "\"");
    const auto nome = dialogs().input("Salvar Arquivo", "Digite o nome do arquivo a ser salvo", "");
    if (!nome) return;
    if (const std::string problema = listNameProblem(*nome); !problema.empty()) {
        dialogs().error(problema);
        return;
    }
    writeListFile(pasta + "/" + QString::fromStdString(*nome) + ".xml", csDados);
    dialogs().information("Lista Salva");
}

void TFrmLote::Button4Click() {
    const auto arquivo = dialogs().openFile(OpenDialog1);
    if (!arquivo) return;
    // The list is no longer the workbook's: it is not run at every store.
    btTodasLojas.setEnabled(false);
    // The button above is already off at this point, so it stays off even if reading the file
    // throws.
    openListFile(QString::fromStdString(*arquivo), csDados);
}

// Allowing a negative profit matters only when prices are calculated, so that box is disabled
// while "Não calcular" is ticked.
void TFrmLote::eNaoCalcularClick() { eLucroNegativo.setEnabled(!eNaoCalcular.checked()); }

void TFrmLote::csDadosAfterPost() {
    eQtd.setCaption("Qtd.: " + std::to_string(csDados.count()));
    // An import's blocks are painted by its own passes, which take the user's input too.
    if (!importando_) repaint();
}

// ExecutarLote is set before the screen closes, because the opener goes on from closeModal's
// result.
void TFrmLote::btCalcularClick() {
    module().ExecutarLote = true;
    FormClose();
    closeModal(true);
}

void TFrmLote::btSimularClick() {
    // A preview runs what "Executar" would run.
    if (!btCalcular.enabled()) return;
    // Set before the shared close path, which ends the screen: the opener must find the flag in
    // place.
    Simulacao = true;
    btCalcularClick();
}

// Undoes a journal's run in stages: the choice and its confirmations, the search for later runs on
// the same rows, the check of their journals, and only then the writes. Each refusal up to that
// point leaves the database as it was. The results of all the runs are gathered in one message at
// the end.
void TFrmLote::btDesfazerClick() {
    Dialogs::FileOptions o;
    o.caption = "Desfazer lote";
    o.initialDir = (pastaListas() + "/journal").toStdString();
    o.filter = "Diários de lote (*.jsonl)";
    o.defaultExt = ".jsonl";
    const auto arquivo = dialogs().openFile(o);
    if (!arquivo) return;
    const LeituraDiario diario(QString::fromStdString(*arquivo));
    if (!dialogs().confirmDefaultNo(diario.resumo() +
                                    "\n\nDesfazer este lote? Cada registro volta ao que era antes dele, menos os "
                                    "que mudaram depois do lote."))
        return;
    // A journal from before signing is undone only when the user says so, warned.
    if (!diario.assinado() &&
        !dialogs().confirmDefaultNo("Este diário não tem assinatura: foi gravado antes da assinatura dos diários, ou "
                                    "não por um lote deste banco, e nada garante o que ele diz.\n\nDesfazer mesmo "
                                    "assim?"))
        return;
    TFormPrincipal& m = principal_;
    const IdentidadeBanco banco = identidadeBanco(m.Qry_Geral);
    // An unsigned journal gets this far only after the second confirmation, and semAssinatura
    // carries that consent. Later runs are searched for both beside the chosen file and in the
    // list folder's journal, as the file may have been opened from elsewhere.
    const OpcoesDesfazer opcoes{.semAssinatura = !diario.assinado(),
                                .pastas = {QFileInfo(diario.caminho()).absolutePath(), pastaListas() + "/journal"}};
    // Later runs that wrote the same rows go back first, the newest first, when the user says so.
    const std::vector<Posterior> posteriores = posterioresPendentes(m.Qry_Geral, diario, banco, opcoes.pastas);
    if (!posteriores.empty()) {
        // The consent given above covers the chosen journal alone, so one unsigned later journal
        // stops everything before a single row is written.
        for (const Posterior& p : posteriores)
            if (!p.diario->assinado()) {
                dialogs().message("O diário posterior " + p.diario->caminho().toStdString() +
                                  " gravou os mesmos registros e não tem assinatura: desfaça-o antes, sozinho. Nada "
                                  "foi desfeito.");
                return;
            }
        if (!dialogs().confirmDefaultNo("Lotes posteriores gravaram os mesmos registros e não foram desfeitos: " +
                                        mensagemPosteriores(posteriores) +
                                        ".\n\nDesfazer esses lotes antes deste, do mais novo ao mais velho?"))
            return;
        // Every journal checked before the first write.
        for (const Posterior& p : posteriores) confereDiario(m.Qry_Geral, *p.diario, banco, {});
    }
    std::string t;
    // Undoes one journal and adds its summary to t. Returns false when the run ended with an
    // error, which stops the ones that follow.
    auto desfaz = [&](const LeituraDiario& d, const OpcoesDesfazer& op) {
        std::vector<RowDesfeita> mantidas;
        int listadas = 0;
        const ResultadoDesfazer r = desfazLote(m.Qry_Geral, gravacao(m).saveLockTimeout, d, banco, m.UsuarioAtual,
                                               m.clock().now(),
                                               [&](const RowDesfeita& x) {
                                                   // Counting goes on after the thirtieth kept row, but
                                                   // only the first 30 are stored: with 42 kept, the
                                                   // table has 30 and the text ends with 12 more.
                                                   if (x.como == RowDesfeita::Como::Mantida && ++listadas <= 30)
                                                       mantidas.push_back(x);
                                               },
                                               op);
        if (!t.empty()) t += "\n\n";
        // A heading for each journal is needed only when several are undone in one go.
        if (!posteriores.empty()) t += cabecalhoDesfazer(d) + "\n";
        t += resumoDesfazer(r);
        if (const std::string nao = loteNaoTerminou(d); !nao.empty()) t += "\n" + nao + ".";
        if (!mantidas.empty()) t += "\n\nMantidos (mudaram depois do lote):\n" + tabelaMantidas(mantidas);
        if (listadas > 30) t += "... e mais " + std::to_string(listadas - 30);
        return r.erro.empty();
    };
    bool seguiu = true;
    // Later runs must go back before the chosen one. After a failure the remaining ones, and the
    // chosen one too, are skipped, since undoing an older run under a newer one would break that
    // order. Here semAssinatura keeps its default, as these journals are signed.
    for (const Posterior& p : posteriores)
        if (seguiu) seguiu = desfaz(*p.diario, OpcoesDesfazer{.pastas = opcoes.pastas});
    if (seguiu) desfaz(diario, opcoes);
    dialogs().message(t);
}

// The list still goes to the work file through FormClose, but ExecutarLote is off, so nothing is
// run.
void TFrmLote::btFecharClick() {
    module().ExecutarLote = false;
    FormClose();
    closeModal(false);
}

// A screen already closed is left alone, so a second close neither writes the work file again nor
// changes the modal result.
void TFrmLote::closeByUser() {
    if (closed()) return;
    // The close box during an import cancels it; the screen closes afterwards as usual.
    if (importando_) {
        cancelaImportacao = true;
        return;
    }
    FormClose();
    closeModal(false);
}

void TFrmLote::FormClose() {
    if (!gravaTrabalho) return;
    // The screen closes even when the work file cannot be written: the error is shown, and
    // the list still reaches the opener.
    try {
        writeListFile(arquivoTemporario(), csDados);
    } catch (...) { handleError(std::current_exception()); }
}

// A column from the workbook is shown when the configuration names a sheet column for it, that is,
// when its entry is not empty. The price columns depend on precos alone.
void TFrmLote::OcultarColunas(bool precos) {
    const ConfigColunas& c = configColunas;
    auto letra = [](const std::string& s) { return !s.empty(); };
    // True when at least one of the table's price entries is filled in.
    auto algumPreco = [&](int t) {
        for (const std::string& p : c.tabelas[t].Preco)
            if (letra(p)) return true;
        return false;
    };
    DBGrid1.setColumnVisible("Origem", letra(c.Origem));
    // The configuration counts from 0 and the fields from 1: Flag[0] decides for "Flag1".
    for (int i = 0; i < 6; ++i) DBGrid1.setColumnVisible("Flag" + std::to_string(i + 1), letra(c.Flag[i]));
    DBGrid1.setColumnVisible("ABC", letra(c.ABC));
    for (const char* f : {"Perc", "CustoSaida", "Lucro", "PrecoMinimo", "Mensagem"})
        DBGrid1.setColumnVisible(f, precos);
    for (int i = 1; i <= 6; ++i) DBGrid1.setColumnVisible("Gravado" + std::to_string(i), precos);
    for (int i = 1; i <= 6; ++i) {
        DBGrid1.setColumnVisible("Preco" + std::to_string(i), precos);
        DBGrid1.setColumnVisible("NovoPreco" + std::to_string(i), precos);
    }
    // The table is worth showing when either of the two promotion tables has its entry/exit column
    // or at least one price configured.
    DBGrid1.setColumnVisible("Tabela", letra(c.tabelas[k50000].EntraSaiTabela) ||
                                           letra(c.tabelas[k70000].EntraSaiTabela) || algumPreco(k50000) ||
                                           algumPreco(k70000));
    DBGrid1.setColumnVisible("Quantidade", letra(c.tabelas[k50000].Quantidade) || letra(c.tabelas[k70000].Quantidade));
    for (int i = 0; i < 3; ++i) DBGrid1.setColumnVisible("Compras" + std::to_string(i + 1), letra(c.Compras[i]));
    DBGrid1.setColumnVisible("Obs", letra(c.Obs));
}

// A call that repeats the present state does nothing. Without that test a second start would save
// the controls as already disabled, and the end of the import would leave them that way.
void TFrmLote::importacaoEmCurso(bool emCurso) {
    if (emCurso == importando_) return;
    importando_ = emCurso;
    if (emCurso) {
        cancelaImportacao = false;
        habilitadosAntes_.clear();
        for (Control* c : controls())
            if (c != &btCancelarImportacao && c != &DBGrid1 && c->type() != ControlType::Label &&
                c->type() != ControlType::Panel && c->type() != ControlType::ProgressBar) {
                // The former state is saved with the control, so that one that was disabled before
                // the import stays disabled after it.
                habilitadosAntes_.push_back({c, c->enabled()});
                c->setEnabled(false);
            }
        gradeSomenteLeitura_ = DBGrid1.readOnly();
        DBGrid1.setReadOnly(true);
        // Keeps the grid where the user scrolled it while the import adds lines.
        DBGrid1.scrollToCurrent = false;
    } else {
        for (const auto& [c, habilitado] : habilitadosAntes_) c->setEnabled(habilitado);
        habilitadosAntes_.clear();
        DBGrid1.setReadOnly(gradeSomenteLeitura_);
        DBGrid1.scrollToCurrent = true;
    }
    btCancelarImportacao.setVisible(emCurso);
}

// Turns the list screen into the view of a finished run. It reads csDados, variantes and
// simulacaoResultados, so these must be filled before the call.
void TFrmLote::MostraResultados() {
    resultados_ = true;
    lblContagem.setCaption(contaMarcas(csDados.lines()).texto());
    for (Control* c : std::initializer_list<Control*>{&lblContagem, &lblFiltroMarca, &eFiltroMarca, &btExportar})
        c->setVisible(true);
    btTodasLojas.setVisible(false);
    // A preview's stored prices are those it would store.
    for (int k = 1; k <= 6; ++k) {
        const std::string n = std::to_string(k);
        if (GridColumn* c = DBGrid1.column("Gravado" + n)) c->title = (simulacaoResultados ? "Seria gravado " : "Gravado ") + n;
        if (GridColumn* c = gridVariantes.column("Depois" + n)) c->title = (simulacaoResultados ? "Seria gravado " : "Gravado ") + n;
    }
    // A variant names its line counted from 1, the counts are indexed from 0: two variants with
    // linha 3 make grade.variantes[2] equal to 2. Variants whose line is outside the list are not
    // counted.
    grade.variantes.assign(csDados.count(), 0);
    for (const VarianteGravada& v : variantes)
        if (v.linha >= 1 && v.linha <= csDados.count()) ++grade.variantes[v.linha - 1];
    DBGrid1.setColumnVisible(kColunaVariantes, !variantes.empty());
    btVariantes.setVisible(!variantes.empty());
    DBGrid1.dataChanged();
    gridVariantes.dataChanged();
}

// Keeps "Simular" in step with "Executar" and the variants' panel in step with the current line,
// without either having to be called from every handler that changes them.
void TFrmLote::settled() {
    btSimular.setEnabled(btCalcular.enabled());
    if (pnVariantes.visible()) mostraVariantes();
}

// Outside a results view Esc is not taken here, so it does not close a list still being edited.
bool TFrmLote::formKey(Key k) {
    if (k != Key::Esc || !resultados_) return false;
    closeByUser();
    return true;
}

void TFrmLote::btVariantesClick() {
    pnVariantes.setVisible(!pnVariantes.visible());
    mostraVariantes();
}

void TFrmLote::AbreVariantes() {
    pnVariantes.setVisible(!variantes.empty());
    mostraVariantes();
}

// Collects the current line's variants and writes the panel's title. The line number shown is the
// one in the list, so it stays the same under a filter, and a current row of -1 passes through
// linha() unchanged and gives the title for no line chosen.
void TFrmLote::mostraVariantes() {
    const int linha = grade.linha(grade.currentRow());
    std::vector<size_t> indices;
    for (size_t i = 0; i < variantes.size(); ++i)
        if (variantes[i].linha == linha + 1) indices.push_back(i);
    std::string titulo;
    if (linha < 0 || linha >= csDados.count()) titulo = "Variantes: nenhuma linha escolhida";
    else {
        const std::string cabeca = "Linha " + std::to_string(linha + 1) + " (código " + csDados.line(linha).text("Codigo") + "): ";
        if (indices.empty()) titulo = cabeca + "nenhuma variante " + (simulacaoResultados ? "seria gravada" : "gravada");
        else
            titulo = cabeca + std::to_string(indices.size()) + (indices.size() == 1 ? " variante " : " variantes ") +
                     (simulacaoResultados ? (indices.size() == 1 ? "seria gravada" : "seriam gravadas")
                                          : (indices.size() == 1 ? "gravada" : "gravadas")) +
                     " pela família";
    }
    pnVariantes.setCaption(titulo);
    // settled() calls this again and again; only a changed set of variants resets the selected
    // row, so that the user's place in the panel is kept while the line stays the same.
    if (indices != variantesGrid_.indices) {
        variantesGrid_.indices = std::move(indices);
        variantesGrid_.atual = 0;
        gridVariantes.dataChanged();
    }
}

// The last character of the field gives the price: "Antes3" reads antes[2] and "Depois3" reads
// depois[2]. A price that is not there shows blank, not zero.
std::string TFrmLote::VariantesGrid::cellText(int row, const std::string& field) const {
    if (row < 0 || row >= rowCount()) return {};
    const VarianteGravada& v = t_.variantes.at(indices[row]);
    if (field == "Codigo") return std::to_string(v.codigo);
    if (field == "Tabela") return v.tabela;
    const bool antes = field.rfind("Antes", 0) == 0;
    const int k = field.back() - '1';
    if (k < 0 || k >= 6) return {};
    const auto& p = antes ? v.antes[k] : v.depois[k];
    return p ? formatFixed(*p, 2, true) : std::string();
}

// A cancelled or refused name ends it before anything is written. The closing message comes after
// escreve has returned, so a write that throws is never announced as done.
void exportaPlanilha(Dialogs& d, const QString& pasta, const std::string& sugerido,
                     const std::function<int(const QString&)>& escreve) {
    if (!QDir().mkpath(pasta)) throw ListFileError("Não foi possível criar a pasta \"" + pasta.toStdString() + "\"");
    const auto nome = d.input("Exportar", "Digite o nome da planilha a ser gravada", sugerido);
    if (!nome) return;
    if (const std::string problema = listNameProblem(*nome); !problema.empty()) {
        d.error(problema);
        return;
    }
    const QString arquivo = pasta + "/" + QString::fromStdString(*nome) + ".xlsx";
    const int cortados = escreve(arquivo);
    d.information("Planilha gravada: " + arquivo.toStdString() +
                  (cortados ? "\n" + avisoCortados(cortados) + "." : std::string()));
}

// The store is the results view's own when it has one, otherwise the one selected on the main
// screen; a store not found goes by the text that was selected. The suggested time uses a hyphen
// because Windows allows no colon in file names.
void TFrmLote::btExportarClick() {
    const StoreInfo* loja = findStore(lojaResultados.empty() ? principal_.eLojas.text() : lojaResultados);
    const std::string nomeLoja = loja ? loja->name : principal_.eLojas.text();
    // A preview's workbook is never taken for a run's.
    const std::string sugerido = std::string(simulacaoResultados ? "Simulação " : "Resultado ") + nomeLoja + " " +
                                 clock().now().toString("yyyy-MM-dd HH-mm").toStdString();
    // All the lines of the list go to the workbook, whatever mark the grid is filtered by.
    exportaPlanilha(dialogs(), pastaListas(), sugerido, [&](const QString& arquivo) {
        return escreveResultadosXlsx(arquivo, {{nomeLoja, csDados.lines(), 0, {}, variantes}}, false, {},
                                     simulacaoResultados);
    });
}

// The first item, "Todas", clears the filter. If the filter hides the current line, the first kept
// line becomes current, so that the variants' panel has a line to follow; with no line kept
// nothing is selected.
void TFrmLote::eFiltroMarcaClick() {
    grade.filtra(eFiltroMarca.itemIndex() > 0 ? eFiltroMarca.text() : std::string());
    if (grade.rowCount() > 0 && grade.currentRow() < 0) grade.setCurrentRow(0);
    DBGrid1.dataChanged();
}

// The main screen reaches this screen only through the registered action, so this must run before
// "Automático" is used.
void instalaLote() {
    module().acaoLote = [](TFormPrincipal& m) { Automatico(m); };
}

} // namespace tarvelo
