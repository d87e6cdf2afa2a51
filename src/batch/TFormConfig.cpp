/*
 * Runs the screen that maps spreadsheet columns to configuration items, moving values from a
 * ConfigColunas to the controls and back. The constructor builds a table of control pointers per
 * price table, which the other methods loop over instead of naming each field. Values come in
 * through preenche, which sets the texts first and then applies the price rules that may clear and
 * disable some of them. They go out through valores, which checks each field and throws at the
 * first bad one, so saving a layout and confirming both stop before they write. The name in
 * layout_ follows the selection in the layout list, while escolhido_ changes only when a layout is
 * picked and read.
 */
#include "batch/TFormConfig.h"

#include "record/Numeric.h"
#include "record/Quote.h"

#include <algorithm>
#include <charconv>

namespace tarvelo {

namespace {
// The position in this list is the number held in RegraPrecoCalculo, so reordering the entries
// would change the meaning of configurations already saved.
const std::vector<std::string> kRegras{"Cálculo", "Individual", "Preço Anterior"};
constexpr int kCalculo = 0, kPrecoAnterior = 2;

bool digitoOuPonto(char ch) { return (ch >= '0' && ch <= '9') || ch == '.'; }
} // namespace

TFormConfig::TFormConfig(Dialogs& dialogs, const Clock& clock, QString hostFolder)
    : Form(dialogs, clock), hostFolder_(std::move(hostFolder)) {
    caption = "";
    lblTitulo.setColor(color::Blue);
    lblTitulo.setFontColor(color::White);
    // The entries follow the member order of Coluna: rule, prices, quantity, indicator, table
    // letter, clear button. The null ones are fields this table lacks, which is why the loops
    // below test those pointers before using them.
    colunas[kNormal] = {&eRegraNr, {&eNrPreco1, &eNrPreco2, &eNrPreco3, &eNrPreco4, &eNrPreco5, &eNrPreco6},
                        nullptr,   nullptr,
                        nullptr,   &btLimparNr};
    colunas[k50000] = {&eRegra50,          {&e50Preco1, &e50Preco2, &e50Preco3, &e50Preco4, &e50Preco5, &e50Preco6},
                       &eQuantidade50,     &eEntraTabela50,
                       &eEntraSaiTabela50, &btLimpar50};
    colunas[k60000] = {&eRegra60,          {&e60Preco1, &e60Preco2, &e60Preco3, &e60Preco4, &e60Preco5, &e60Preco6},
                       &eQuantidade60,     &eEntraTabela60,
                       &eEntraSaiTabela60, &btLimpar60};
    colunas[k70000] = {&eRegra70,          {&e70Preco1, &e70Preco2, &e70Preco3, &e70Preco4, &e70Preco5, &e70Preco6},
                       &eQuantidade70,     &eEntraTabela70,
                       &eEntraSaiTabela70, &btLimpar70};
    colunas[k80000] = {&eRegra80,          {&e80Preco1, &e80Preco2, &e80Preco3, &e80Preco4, &e80Preco5, &e80Preco6},
                       &eQuantidade80,     &eEntraTabela80,
                       &eEntraSaiTabela80, &btLimpar80};
    colunas[k90000] = {&eRegra90,
                       {&e90Preco1, &e90Preco2, &e90Preco3, &e90Preco4, &e90Preco5, &e90Preco6},
                       nullptr,
                       &eEntraTabela90,
                       &eEntraSaiTabela90,
                       &btLimpar90};

    eCabecalho.setCaption("Linha Cabeçalho");
    eAba.setCaption("Número da Aba");
    eCodigo.setCaption("Código");
    eEmpresa.setCaption("Empresa");
    eOrigem.setCaption("Origem");
    Edit* flags[6] = {&eFlag1, &eFlag2, &eFlag3, &eFlag4, &eFlag5, &eFlag6};
    for (int i = 0; i < 6; ++i) flags[i]->setCaption("Flag " + std::to_string(i + 1));
    eFlagAbc.setCaption("ABC");
    eCompras1.setCaption("Ref. Qtd. Chd.");
    eCompras2.setCaption("Ref. Vlr. Chd.");
    eCompras3.setCaption("S/N");
    eObs.setCaption("Obs.:");
    for (Edit* e : {&eCompras1, &eCompras2, &eCompras3, &eObs}) e->setParent(&GroupBox1);

    // The list must be complete before the loop that installs the filters, because a field missing
    // from it would accept lower case and any length, and its Enter key would not move on.
    letras = {&eCodigo, &eEmpresa, &eOrigem};
    for (Edit* e : flags) letras.push_back(e);
    letras.push_back(&eFlagAbc);
    for (Edit* e : {&eCompras1, &eCompras2, &eCompras3, &eObs}) letras.push_back(e);
    for (auto& c : colunas) {
        c.regra->setItems(kRegras);
        for (size_t i = 0; i < c.precos.size(); ++i) {
            c.precos[i]->setCaption("Preço " + std::to_string(i + 1));
            letras.push_back(c.precos[i]);
        }
        if (c.quantidade) {
            c.quantidade->setCaption("Quantidade");
            letras.push_back(c.quantidade);
        }
        if (c.tabela) {
            c.tabela->setCaption("Tabela S/N");
            letras.push_back(c.tabela);
        }
    }

    // Letter fields: upper case, at most four characters; Enter moves on.
    for (Edit* e : letras) {
        // Only a to z are converted; other characters pass unchanged and are left for valores to
        // judge.
        e->filter = [](char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; };
        e->maxLength = static_cast<int>(kMaxLetras);
        // The field pointer is captured by value, since the loop variable is gone when the key
        // arrives; the field itself is a member and lives as long as the form.
        e->OnKeyPress = [this, e](char& ch) {
            if (ch == '\r') {
                ch = 0;
                proximoEnter(*e);
            }
        };
    }
    // The two numbers: digits and the dot only.
    for (Edit* e : {&eCabecalho, &eAba}) {
        e->filter = [](char ch) { return digitoOuPonto(ch) ? ch : char(0); };
        e->OnKeyPress = [this, e](char& ch) {
            if (ch == '\r') {
                ch = 0;
                proximoEnter(*e);
            }
        };
    }
    for (int t = 0; t < kTabelas; ++t) {
        Coluna& c = colunas[t];
        // The captured reference names an element of the member array, not the loop's local name,
        // so it stays valid after the constructor ends.
        c.regra->OnKeyPress = [this, &c](char& ch) {
            if (ch == '\r') {
                ch = 0;
                proximoEnter(*c.regra);
            }
        };
        // The normal table's rule also drives the promotion tables, so it gets a handler of its
        // own. The others change just their own column, with the index captured by value.
        c.regra->OnClick = t == kNormal ? std::function<void()>([this] { eRegraNrChange(); })
                                        : std::function<void()>([this, t] { RegraChange(t); });
        c.limpar->OnClick = [this, t] { LimparClick(t); };
    }
    // The 90 000 column cannot be edited; its keys are still read and written.
    {
        // Disabling the rule list here is also what makes eRegraNrChange and preenche pass over
        // this table, as both test whether the list is enabled.
        Coluna& c = colunas[k90000];
        c.regra->setEnabled(false);
        for (Edit* e : c.precos) e->setEnabled(false);
        c.indicador->setEnabled(false);
        c.tabela->setEnabled(false);
        c.limpar->setEnabled(false);
    }
    // The indicators only show; they are not stored.
    for (auto& c : colunas)
        if (c.indicador) c.indicador->setReadOnly(true);

    cbLayout.setCaption("Layout");
    cbLayout.OnClick = [this] { cbLayoutChange(); };
    btSalvarLayout.OnClick = [this] { btSalvarLayoutClick(); };
    btExcluirLayout.OnClick = [this] { btExcluirLayoutClick(); };
    btOk.OnClick = [this] { btOkClick(); };
    btCancelar.OnClick = [this] { closeModal(false); };

    ordemEnter = {&eCabecalho, &eAba, &eCodigo, &eEmpresa, &eOrigem};
    for (Edit* e : flags) ordemEnter.push_back(e);
    ordemEnter.push_back(&eFlagAbc);
    // Enter visits the tables in this order, not in index order. The 90 000 table is left out
    // because its fields are disabled.
    for (int t : {kNormal, k70000, k50000, k80000, k60000}) {
        const Coluna& c = colunas[t];
        ordemEnter.push_back(c.regra);
        for (Edit* e : c.precos) ordemEnter.push_back(e);
        if (c.quantidade) ordemEnter.push_back(c.quantidade);
        if (c.tabela) ordemEnter.push_back(c.tabela);
    }
    // Tab order starts as a copy of the Enter chain and then adds the purchase group, the layout
    // controls and the two closing buttons. The "Limpar" buttons are in neither.
    std::vector<Control*> tab = ordemEnter;
    for (Edit* e : {&eCompras1, &eCompras2, &eCompras3, &eObs}) tab.push_back(e);
    for (Control* c : std::initializer_list<Control*>{&cbLayout, &btSalvarLayout, &btExcluirLayout}) tab.push_back(c);
    tab.push_back(&btOk);
    tab.push_back(&btCancelar);
    setTabOrder(tab);
}

// Moves the focus to the next control of the chain that holds the given one, passing over those
// that cannot take it. Nothing happens when the control is in no chain or no later one can be
// focused.
void TFormConfig::proximoEnter(Control& c) {
    // The purchase group has a chain of its own; each chain ends at its last field.
    static const auto compras = [](TFormConfig& f) {
        return std::vector<Control*>{&f.eCompras1, &f.eCompras2, &f.eCompras3, &f.eObs};
    };
    std::vector<Control*> grupo = compras(*this);
    // Both choices are vectors of the same type, so the reference binds to the chosen one without
    // a copy, and the iterators below belong to it.
    const std::vector<Control*>& cadeia = std::find(grupo.begin(), grupo.end(), &c) != grupo.end() ? grupo : ordemEnter;
    auto it = std::find(cadeia.begin(), cadeia.end(), &c);
    if (it == cadeia.end()) return;
    ++it;
    // With the normal table's price 2 disabled, its price 1 goes on to the 70 000 price 1.
    if (&c == &eNrPreco1 && !eNrPreco2.enabled()) it = std::find(cadeia.begin(), cadeia.end(), &e70Preco1);
    // The search goes on from the target picked above, so a jump to the 70 000 price 1 still moves
    // further along if that field is disabled too.
    for (; it != cadeia.end(); ++it)
        if ((*it)->canFocus()) {
            focus(**it);
            if ((*it)->type() == ControlType::Edit) static_cast<Edit*>(*it)->selectAll();
            return;
        }
}

// Enables or clears a table's six prices according to its rule. With "Cálculo" (0) price 1 stays
// and prices 2 to 6 are emptied and disabled; with "Preço Anterior" (2) all six are. "Individual"
// (1) and no selection (-1) enable all six. Emptying them keeps letters in disabled fields from
// being read by valores.
void TFormConfig::RegraChange(int tabela) {
    Coluna& c = colunas[tabela];
    if (tabela == k90000) return; // the whole column stays disabled
    const int regra = c.regra->itemIndex();
    for (int i = 0; i < 6; ++i) {
        const bool desliga = regra == kPrecoAnterior || (regra == kCalculo && i > 0);
        if (desliga) c.precos[i]->setText("");
        c.precos[i]->setEnabled(!desliga);
    }
}

void TFormConfig::eRegraNrChange() {
    RegraChange(kNormal);
    for (int t = k50000; t < kTabelas; ++t) {
        if (!colunas[t].regra->enabled()) continue;
        // The rule is set before RegraChange, which reads the list's index to decide which prices
        // stay enabled.
        colunas[t].regra->setItemIndex(eRegraNr.itemIndex());
        RegraChange(t);
    }
}

// Empties a table's letters and unticks its indicator. The rule and the enabled state of the
// prices stay as they are.
void TFormConfig::LimparClick(int tabela) {
    Coluna& c = colunas[tabela];
    for (Edit* e : c.precos) e->setText("");
    if (c.quantidade) c.quantidade->setText("");
    if (c.tabela) c.tabela->setText("");
    if (c.indicador) c.indicador->setChecked(false);
}

// Fills the fields, then selects the remembered layout in the list without loading it, so the
// values shown remain those of the configuration passed in. Clearing escolhido_ marks that the
// user has picked none yet.
void TFormConfig::mostra(const ConfigColunas& cfg) {
    preenche(cfg);
    escolhido_.clear();
    std::string ultimo;
    try {
        ultimo = ultimoLayout(hostFolder_);
    } catch (const ConfigError& e) {
        dialogs().error(e.what()); // the screen still opens, with no layout chosen
    }
    listaLayouts(ultimo);
    focus(eCabecalho);
    eCabecalho.selectAll();
}

// Puts a configuration on the screen without touching the layout list or the names kept for it, so
// that both mostra and cbLayoutChange can use it.
void TFormConfig::preenche(const ConfigColunas& cfg) {
    eCabecalho.setText(std::to_string(cfg.Cabecalho));
    eAba.setText(std::to_string(cfg.Aba));
    eCodigo.setText(cfg.Codigo);
    eEmpresa.setText(cfg.Empresa);
    eOrigem.setText(cfg.Origem);
    Edit* flags[6] = {&eFlag1, &eFlag2, &eFlag3, &eFlag4, &eFlag5, &eFlag6};
    for (int i = 0; i < 6; ++i) flags[i]->setText(cfg.Flag[i]);
    eFlagAbc.setText(cfg.ABC);
    eCompras1.setText(cfg.Compras[0]);
    eCompras2.setText(cfg.Compras[1]);
    eCompras3.setText(cfg.Compras[2]);
    eObs.setText(cfg.Obs);
    for (int t = 0; t < kTabelas; ++t) {
        Coluna& c = colunas[t];
        const TTabela& tb = cfg.tabelas[t];
        for (int i = 0; i < 6; ++i) c.precos[i]->setText(tb.Preco[i]);
        if (c.quantidade) c.quantidade->setText(tb.Quantidade);
        if (c.tabela) c.tabela->setText(tb.EntraSaiTabela);
        // The active flag is worked out on a copy, because the configuration is const and
        // calculaAtiva changes the table it is called on.
        TTabela ativa = tb;
        ativa.calculaAtiva();
        if (c.indicador) {
            // A letter made only of spaces counts as none. The indicator is ticked when the table
            // is active and has no letter of its own.
            std::string letra = tb.EntraSaiTabela;
            letra.erase(std::remove(letra.begin(), letra.end(), ' '), letra.end());
            c.indicador->setChecked(ativa.Ativa && letra.empty());
        }
    }
    // The rules come after the texts because RegraChange clears prices: with "Cálculo", letters
    // the configuration holds for prices 2 to 6 are dropped from the screen here.
    for (int t : {kNormal, k50000, k60000, k70000, k80000, k90000}) {
        Coluna& c = colunas[t];
        if (!c.regra->enabled()) continue; // a disabled list is not set
        const int r = cfg.tabelas[t].RegraPrecoCalculo;
        // A stored rule outside 0 to 2, such as 3, selects nothing (-1), and RegraChange then
        // leaves the six prices enabled.
        c.regra->setItemIndex(r >= 0 && r < static_cast<int>(kRegras.size()) ? r : -1);
        RegraChange(t);
    }
}

void TFormConfig::listaLayouts(const std::string& nome) {
    cbLayout.setItems(layoutsSalvos(hostFolder_));
    const auto& itens = cbLayout.items();
    const auto it = std::find(itens.begin(), itens.end(), nome);
    cbLayout.setItemIndex(it == itens.end() ? -1 : static_cast<int>(it - itens.begin()));
    // A name that is no longer among the saved layouts is forgotten, so layout_ is either empty or
    // an entry of the list, and the delete button is enabled only in the second case.
    layout_ = it == itens.end() ? std::string() : nome;
    cbLayout.setEnabled(!itens.empty());
    btExcluirLayout.setEnabled(!layout_.empty());
}

// Loads the picked layout into the fields. The names are updated only after reading and filling
// succeed, so on a ConfigError layout_ still holds the previous one and the list can go back to
// it.
void TFormConfig::cbLayoutChange() {
    const int i = cbLayout.itemIndex();
    if (i < 0) {
        listaLayouts("");
        return;
    }
    const std::string nome = cbLayout.items()[i];
    try {
        preenche(leLayout(hostFolder_, nome));
    } catch (const ConfigError& e) {
        // A layout that cannot be read changes nothing on the screen.
        dialogs().error(e.what());
        listaLayouts(layout_);
        return;
    }
    layout_ = escolhido_ = nome;
    btExcluirLayout.setEnabled(true);
}

void TFormConfig::btSalvarLayoutClick() {
    // The fields are checked before a name is asked, so the user is not prompted for a layout that
    // could not be saved.
    const std::optional<ConfigColunas> c = valoresOuErro();
    if (!c) return;
    const std::optional<std::string> digitado = dialogs().input("Salvar layout como…", "Nome do layout:", layout_);
    if (!digitado) return;
    // Trimming comes before the name check and the lookup, so outer spaces neither make a
    // different layout nor slip past the question about replacing one.
    const std::string nome = QString::fromStdString(*digitado).trimmed().toStdString();
    if (const std::string p = problemaNomeLayout(nome); !p.empty()) {
        dialogs().error(p);
        return;
    }
    if (existeLayout(hostFolder_, nome) &&
        !dialogs().confirmDefaultNo("O layout \"" + nome + "\" já existe. Deseja substituí-lo?"))
        return;
    gravaLayout(hostFolder_, nome, *c);
    // Listing again selects the saved name and makes it the one "Ok" will remember; escolhido_ is
    // not changed, as nothing was picked from the list.
    listaLayouts(nome);
}

void TFormConfig::btExcluirLayoutClick() {
    if (layout_.empty()) return;
    if (!dialogs().confirmDefaultNo("Deseja excluir o layout \"" + layout_ + "\"?")) return;
    excluiLayout(hostFolder_, layout_);
    // No layout is selected afterwards, but the fields keep the values they had.
    listaLayouts("");
}

// Reads the fields in a fixed order and throws at the first bad one, so a caller never gets a
// partly checked configuration. The field is stored in campo before the throw, when the caller
// gave a pointer.
ConfigColunas TFormConfig::valores(Control** campo) const {
    auto falha = [&](const Edit& e, const std::string& texto) {
        // The const_cast is needed because this method is const while the caller needs a control
        // it can focus.
        if (campo) *campo = const_cast<Edit*>(&e);
        throw ConversionError(e.caption() + ": " + texto);
    };
    auto inteiro = [&](const Edit& e) {
        const std::string& s = e.text();
        int v = 0;
        // The whole text must be consumed: "12" passes, while "1.5" stops at the dot and is
        // refused even though the field lets the dot be typed. A number too large for an int fails
        // through the error code.
        auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size())
            falha(e, quoteValue(s) + " não é um número inteiro válido");
        return v;
    };
    // The function passed in returns the reason a number is refused, or an empty text when it is
    // accepted.
    auto limitado = [&](const Edit& e, std::string (*problema)(long long)) {
        const int v = inteiro(e);
        if (const std::string p = problema(v); !p.empty()) falha(e, quoteValue(e.text()) + " " + p);
        return v;
    };
    auto letra = [&](const Edit& e) {
        const std::string& s = e.text();
        // Length is counted in QString's UTF-16 units, not in UTF-8 bytes, so "Ç" counts as one
        // although it takes two bytes.
        size_t n = QString::fromStdString(s).size();
        if (n > kMaxLetras) falha(e, quoteValue(s) + " tem mais de " + std::to_string(kMaxLetras) + " caracteres");
        // Going byte by byte is enough here, because the bytes of a multi-byte UTF-8 character are
        // 0x80 or higher and cannot match a control code.
        for (char ch : s)
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) falha(e, "o texto tem um caractere de controle");
        const std::optional<std::string> letras = letrasDeColuna(s);
        if (!letras) falha(e, naoEColuna(s));
        return *letras;
    };
    ConfigColunas c;
    c.Cabecalho = limitado(eCabecalho, problemaCabecalho);
    c.Aba = limitado(eAba, problemaAba);
    c.Codigo = letra(eCodigo);
    c.Empresa = letra(eEmpresa);
    c.Origem = letra(eOrigem);
    const Edit* flags[6] = {&eFlag1, &eFlag2, &eFlag3, &eFlag4, &eFlag5, &eFlag6};
    for (int i = 0; i < 6; ++i) c.Flag[i] = letra(*flags[i]);
    c.ABC = letra(eFlagAbc);
    // Braces evaluate their items from left to right, so the first bad field of the three is the
    // one reported.
    c.Compras = {letra(eCompras1), letra(eCompras2), letra(eCompras3)};
    c.Obs = letra(eObs);
    for (int t = 0; t < kTabelas; ++t) {
        const Coluna& col = colunas[t];
        TTabela& tb = c.tabelas[t];
        for (int i = 0; i < 6; ++i) tb.Preco[i] = letra(*col.precos[i]);
        if (col.quantidade) tb.Quantidade = letra(*col.quantidade);
        if (col.tabela) tb.EntraSaiTabela = letra(*col.tabela);
        tb.RegraPrecoCalculo = col.regra->itemIndex();
        // This comes after the table's other values are set, so the active flag reflects what is
        // on the screen.
        tb.calculaAtiva();
    }
    return c;
}

// Turns the exception of valores into an error box and an empty result. Other exceptions pass
// through to the caller.
std::optional<ConfigColunas> TFormConfig::valoresOuErro() {
    Control* campo = nullptr;
    try {
        return valores(&campo);
    } catch (const ConversionError& e) {
        dialogs().error(e.what());
        if (campo) {
            focus(*campo);
            // The cast holds because valores only ever stores an Edit in campo.
            static_cast<Edit*>(campo)->selectAll();
        }
        return std::nullopt;
    }
}

void TFormConfig::btOkClick() {
    // Every value is checked before the file is touched; a bad one keeps the screen open on it.
    const std::optional<ConfigColunas> c = valoresOuErro();
    if (!c) return;
    if (gravaAoConfirmar) {
        // If either write throws, confirmada keeps its earlier value and the form is not closed.
        gravaConfigColunas(hostFolder_, *c);
        gravaUltimoLayout(hostFolder_, layout_);
    }
    // Set before closing, so the confirmed values are there when the modal call returns.
    confirmada = c;
    closeModal(true);
}

bool TFormConfig::formKey(Key k) { return modalDialogKey(k); }

} // namespace tarvelo
