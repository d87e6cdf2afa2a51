/*
 * Builds the main pricing screen, wires its keys and clicks, keeps its database connection on the
 * chosen store and wipes the record between products. The constructor creates the controls and
 * obtains the promotion and save parts from factories in module(), which must be installed
 * beforehand. start connects and settles on the head store, then activate reads the database
 * locations, standard prices and permissions. From there a store choice goes through TrocaBanco,
 * which moves BaseAtual and LojaAnterior, and the focus arriving at eCodigo runs EntradaCodigo,
 * which empties the screen. Errors handed to handleError end in the log and a dialog, after a
 * reconnect when the connection was lost.
 */
#include "UTarvelo/TFormPrincipal.h"

#include "engine/Engine.h"
#include "data/ErrorLog.h"
#include "record/CodeRanges.h"
#include "record/Numeric.h"

#include <QDir>

#include <atomic>
#include <stdexcept>

namespace tarvelo {

// A function-local static is built on the first call, so libraries may register their factories
// during start-up whatever the order of static initialisation. All screens get the same object: a
// flag set by one is seen by the others.
Module& module() {
    static Module m;
    return m;
}

namespace {
// The counter is raised before use, giving AIBZEB_1, AIBZEB_2 and so on; being atomic, it cannot
// hand one name to two screens even when they are built on different threads.
QString nextConnectionName() {
    static std::atomic<int> n{0};
    return QString("AIBZEB_%1").arg(++n);
}

// Shared by the read-ahead in activate and the open in CarregaPrecosPadrao, so both send the same
// statement. The prices arrive ascending and without repeats.
const char* const kPrecosPadrao = "SELECT DISTINCT VALOR FROM VALORES_PADRAO ORDER BY VALOR";

// Names of the footer grid cells, by row and column.
const char* const kGrid[4][7] = {
    {"Label32", "Label33", "Label34", "Label35", "Label36", "Label37", "Label53"},
    {"Label73", "Label74", "Label75", "Label77", "Label78", "Label80", "Label83"},
    {"Label28", "Label38", "Label39", "Label40", "Label41", "Label42", "Label43"},
    {"Label4", "Label5", "Label10", "Label16", "Label18", "Label20", "Label24"},
};

// On a server, the databases start-up and the first load read: the host's, the support database
// and the head store's, so that their attachments open side by side. None when dbconfig.ini
// cannot be read (the activation reports it).
std::vector<QString> abertasNoInicio(const QString& host, const QString& dir) {
    // With a host that is not on a server the list stays empty, and start then relies on its
    // ordinary connect alone.
    if (!emServidor(host)) return {};
    StoreLocations l;
    try {
        // This reads into a local object; module().locations is filled later by activate. A false
        // result and an exception both end in an empty list, so start-up goes on.
        if (!l.read(dir)) return {};
    } catch (const std::exception&) { return {}; }
    // The host has already passed the server test; the support and head databases must each pass
    // it themselves to be added.
    std::vector<QString> v{host};
    for (const QString& x : {l.support(), l.head()})
        if (emServidor(x)) v.push_back(x);
    return v;
}

// A part of the screen from the factory its library installed; a screen without it would lose
// saves or the promotion panel without a word, so it is not built at all.
template <class P>
std::unique_ptr<P> makePart(const std::function<std::unique_ptr<P>(TFormPrincipal&)>& factory, TFormPrincipal& screen,
                            const char* install) {
    // The exception leaves the constructor, so no half-built screen exists, and its text names the
    // install function to call.
    if (!factory) throw std::logic_error(std::string("TFormPrincipal needs its parts: call ") + install + "() first");
    return factory(screen);
}
} // namespace

// The three queries are bound to the one connection, so switching its database moves all of them
// together. The order of the steps in the body matters, because later ones use controls and tables
// that earlier ones created.
TFormPrincipal::TFormPrincipal(Dialogs& dialogs, const Clock& clock, Folders f)
    : Registro(dialogs, clock), folders(std::move(f)), AIBZEB(nextConnectionName()), Qry_Geral(AIBZEB, "Qry_Geral"),
      qryGeral(AIBZEB, "qryGeral"), qry_Geral2(AIBZEB, "qry_Geral2") {
    // Comes first because ligaRodape hooks the radio buttons made here, and the clearing methods
    // dereference the footer label pointers it fills.
    buildFooter();
    ligaCalculo(*this);
    // Goes through controls() as it stands at this moment: an edit field created afterwards would
    // miss the shared key rule and would not be in campos.
    wire();
    // Filled before the promotion factory runs, so that the part it builds finds the tables in
    // place on the screen it receives.
    montaTabelas();
    promocoes_ = makePart(module().criaPromocoes, *this, "instalaPromocoes");
    ligaCarga();
    gravacao_ = makePart(module().criaGravacao, *this, "instalaGravacao");
    ligaRodape();
    ligaConferencia();
    ligaHistorico();

    // Creation: labels emptied, the code right-aligned, the promotion panel emptied unarmed.
    lblProduto.setCaption("");
    lblItens.setCaption("");
    lblCodigo.setCaption("");
    eCodigo.rightAligned = true;
    eCodigo.setText("");
    painelArmado = false;
    LimpaPainelPromocoes();
}

TFormPrincipal::~TFormPrincipal() = default;

// The position of each entry is fixed by tabelaDoCodigo, from 50000 at index 0 to 90000 at index
// 4, so the rows cannot be reordered alone. Field counts differ: 60000 has two price fields, 70000
// four quantities and 90000 none. The entries point at this screen's own controls and are valid as
// long as it lives.
void TFormPrincipal::montaTabelas() {
    tabelas = {{
        {"50000", " da tabela 50.000", &cb50000, &Label84, {&eVlr50}, {&eQde501, &eQde502, &eQde503}},
        {"60000", " da tabela 60 000", &cb60000, &Label90, {&eVlr60, &eVlr602}, {&eQde60}},
        {"70000", " da tabela 70 000", &cb70000, &Label106, {&eVlr70}, {&eQde701, &eQde702, &eQde703, &eQde704}},
        {"80000", " da tabela 80 000", &cb80000, &Label118, {&eVlr80}, {&eQde80}},
        {"90000", " da tabela 90 000", &cb90000, &Label121, {&eVlr90}, {}},
    }};
}

// A null result is a normal answer, not a failure: it means the code belongs to none of the five
// promotion tables. LeEstoqueDaFamilia depends on this to pick the family's base row; code 1234,
// for example, gives null and its stock is the one shown.
TFormPrincipal::TabelaPromocao* TFormPrincipal::tabelaDoCodigo(long long codigo) {
    switch (priceTableOrTop(codigo)) {
    case PriceTable::T50: return &tabelas[0];
    case PriceTable::T60: return &tabelas[1];
    case PriceTable::T70: return &tabelas[2];
    case PriceTable::T80: return &tabelas[3];
    case PriceTable::T90: return &tabelas[4];
    default: return nullptr;
    }
}

// These forwards dereference the parts, so they may be called only once the constructor has built
// the one they use.
void TFormPrincipal::LimpaPainelPromocoes() { promocoes_->LimpaPainelPromocoes(); }
void TFormPrincipal::LiberaPainelPromocoes() { promocoes_->LiberaPainelPromocoes(); }
void TFormPrincipal::CarregaPainelPromocoes() { promocoes_->CarregaPainelPromocoes(); }
void TFormPrincipal::GravarCalculo() { gravacao_->GravarCalculo(); }
std::vector<LinhaGravacao> TFormPrincipal::LinhasGravacao() const { return gravacao_->LinhasGravacao(); }

// Taken from the label of the loaded product rather than from eCodigo, whose text may already be
// changing. Blank once SemProduto has run.
std::string TFormPrincipal::referenciaTexto() const {
    return QString::fromStdString(lblCodigo.caption()).trimmed().toStdString();
}

// True means the save must stop here. cargaFalhou is lowered again by EntradaCodigo.
bool TFormPrincipal::RecusaCargaIncompleta() {
    if (!cargaFalhou) return false;
    dialogs().message("O produto não foi carregado por inteiro (a carga parou num erro): nada foi gravado. "
                      "Carregue o produto de novo antes de gravar.");
    // Arriving in eCodigo runs EntradaCodigo, which empties the incomplete record, so the product
    // has to be loaded afresh.
    focus(eCodigo);
    return true;
}

// footerLabels and footerStores own the controls; the grid, the money arrays and the named members
// are borrowed pointers. Growing the vectors does not invalidate them, since each label is
// allocated separately.
void TFormPrincipal::buildFooter() {
    auto label = [&](const std::string& name) {
        footerLabels.push_back(std::make_unique<Label>(*this, name));
        return footerLabels.back().get();
    };
    // LeRodape gives the positions their meaning: rows 0 to 2 are the 30, 90 and 366 day periods
    // and row 3 the transfers; columns 0 to 4 are the price tables, 5 is cash and 6 the total.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 7; ++c) gradeQuantidades[r][c] = label(kGrid[r][c]);
    const char* v[] = {"Label45", "Label46", "Label47"};
    const char* l[] = {"Label49", "Label50", "Label51"};
    const char* m[] = {"Label55", "Label54", "Label52"};
    // Index i is the period, shortest first. The margin labels are therefore listed by period and
    // not by the number in their names.
    for (int i = 0; i < 3; ++i) {
        vendas[i] = label(v[i]);
        lucros[i] = label(l[i]);
        margens[i] = label(m[i]);
    }
    Label12 = label("Label12");
    Label13 = label("Label13");
    LblUltimaChegada = label("LblUltimaChegada");
    Label17 = label("Label17");
    Label44 = label("Label44");
    Label48 = label("Label48");
    Label56 = label("Label56");
    Label58 = label("Label58");
    // One button per store in stores() order, so a button's index is also the store's index. The
    // total button must stay last: LeRodapeMarcado takes an index from kStoreCount upwards as the
    // sum of the stores.
    for (const StoreInfo& s : stores())
        footerStores.push_back(std::make_unique<RadioButton>(*this, s.radio, s.radioCaption));
    footerStores.push_back(std::make_unique<RadioButton>(*this, "cTotal", "TOTAL GERAL"));
}

void TFormPrincipal::wire() {
    eLojas.setItems(storeNames());

    std::vector<Control*> order = {&eLojas,          &eCodigo,       &eData,         &eNF,
                                   &ePedido,         &eIPI_Entrada,  &eSubstituicao, &ePIS_Entrada,
                                   &eCofins_Entrada, &eFrete,        &eICMS_Entrada, &eDataEntrada,
                                   &eValorFabrica,   &eCAT,          &eIPI_Saida,    &eICMS_Saida,
                                   &ePIS_Saida,      &eCofins_Saida, &eDespesas,     &eIRPJ,
                                   &eCSLL,           &ePREVIDENCIA,  &eFGTS,         &eCusto,
                                   &eFilial,         &eLucro};
    // The calculated fields join the walk right after eLucro, in their own order.
    for (Edit* e : calculados) order.push_back(e);
    for (Control* c : std::initializer_list<Control*>{&eDifBalcao1,
                                                      &eDifBalcao2,
                                                      &vlrFora1,
                                                      &vlrFora2,
                                                      &vlrFora3,
                                                      &vlrFora4,
                                                      &eDolarEntrada,
                                                      &eDolarEntradaCalculado,
                                                      &eDolarNegociado,
                                                      &eDtDolarNegociado,
                                                      &eDolarCalculado,
                                                      &eDtDolarCalculado,
                                                      &eDolarPago,
                                                      &eDtDolarPago,
                                                      &eDolarRecalculado,
                                                      &eDtDolarRecalculado,
                                                      &ePromoNumerica,
                                                      &ePromoComissao,
                                                      &eQuantMaxima,
                                                      &eQde501,
                                                      &eQde502,
                                                      &eQde503,
                                                      &eQde60,
                                                      &eQde701,
                                                      &eQde702,
                                                      &eQde703,
                                                      &eQde704,
                                                      &eQde80,
                                                      &eAutomatico,
                                                      &chCalculado,
                                                      &chPrecoPadrao,
                                                      &eECommerce,
                                                      &chFora,
                                                      &eRodape,
                                                      &eSTPago,
                                                      &eICMSPago,
                                                      &btCalcular,
                                                      &btGravar,
                                                      &btRepetir,
                                                      &Button5,
                                                      &btFlags,
                                                      &Button7,
                                                      &Button2})
        order.push_back(c);
    // Must precede the loop further down that reads tabOrder() to give the option boxes their
    // Enter handling.
    setTabOrder(order);

    // The shared key rule of the record's edit fields.
    for (Control* c : controls()) {
        // eCodigo is left out because it gets a handler of its own below, and so it is absent from
        // campos too.
        if (c->type() != ControlType::Edit || c == &eCodigo) continue;
        auto* e = static_cast<Edit*>(c);
        campos.push_back(e);
        // Replaces a handler set earlier, so a field with special keys has to receive its own
        // after this loop.
        e->OnKeyPress = [this](char& ch) { sharedKey(ch); };
    }

    // eCodigo: digits, Backspace, Enter and Esc only.
    eCodigo.filter = digitsOnly;
    // Setting ch to 0 consumes the key, so neither Esc nor Enter reaches the field as a character.
    eCodigo.OnKeyPress = [this](char& ch) {
        if (ch == '\x1b') {
            eCodigo.selectAll();
            ch = 0;
            return;
        }
        if (ch == '\r') {
            ch = 0;
            IcmsEntradaPadrao = 0;
            // The date is in place before the focus moves. That move also runs OnExit, which
            // clears the footer when the code is above zero.
            eData.setDate(clock().today());
            focus(eData);
        }
    };
    eCodigo.OnEnter = [this] { EntradaCodigo(); };
    eCodigo.OnExit = [this] {
        if (toIntDef(eCodigo.text()) > 0) LimpaRodape();
    };

    // Letters choose a store as a list does; the store is switched once the choice settles.
    eLojas.typeAhead = true;
    eLojas.OnClick = [this] { TrocaLoja(); };
    eLojas.OnKeyPress = [this](char& ch) {
        if (ch == '\r') {
            ch = 0;
            TrocaLoja();
        }
    };
    // Left with another store chosen by letters: that store is switched to, the focus goes on.
    eLojas.OnExit = [this] {
        // TrocaBanco alone is called, since TrocaLoja would pull the focus to eCodigo. After a
        // successful TrocaLoja the two names are equal, so the exit caused by its own focus move
        // does not switch a second time.
        if (eLojas.text() != LojaAnterior) TrocaBanco();
    };
    eRodape.OnClick = [this] { focus(eCodigo); };
    // The Enter walk goes on past the list and the option boxes as past an edit field.
    for (Control* c : tabOrder())
        if ((c->type() == ControlType::CheckBox || c == &eAutomatico) && !c->OnKeyPress)
            c->OnKeyPress = [this](char& ch) {
                if (ch != '\r') return;
                ch = 0;
                selectNext(true);
            };

    // Both option boxes share this reaction, yet the button states follow chCalculado alone:
    // ticked hides btCalcular and enables the other three. The focus moves last, and entering
    // eCodigo then disables btGravar and btRepetir again through EntradaCodigo, while Button5
    // keeps the state given here.
    auto optionClick = [this] {
        btCalcular.setVisible(!chCalculado.checked());
        btGravar.setEnabled(chCalculado.checked());
        btRepetir.setEnabled(chCalculado.checked());
        Button5.setEnabled(chCalculado.checked());
        focus(eCodigo);
    };
    chCalculado.OnClick = optionClick;
    chPrecoPadrao.OnClick = optionClick;

    Button5.OnClick = [this] { Button5Click(); };
}

void TFormPrincipal::Button5Click() {
    // With no action registered the click does nothing.
    if (module().acaoLote) module().acaoLote(*this);
}

// The key is changed in place: typing 12.5 enters 12,5, the decimal comma these fields use. Enter
// is consumed and becomes a step to the next control.
void TFormPrincipal::sharedKey(char& ch) {
    if (ch == '.') ch = ',';
    else if (ch == '\r') {
        ch = 0;
        selectNext(true);
    }
}

// Returning true marks the key as handled; other keys are reported as unhandled.
bool TFormPrincipal::formKey(Key k) {
    // The history panel covers the record: nothing saves or moves behind it while it shows.
    const bool doRegistro = k == Key::F5 || k == Key::F6 || k == Key::F7 || k == Key::F8;
    if (doRegistro && Panel2.visible()) return true;
    switch (k) {
    case Key::Backspace: {
        // The field's own editing, then the focus goes back one control.
        Control* f = focused();
        if (f && f->type() == ControlType::Edit) {
            auto* e = static_cast<Edit*>(f);
            char ch = '\b';
            if (e->OnKeyPress && e != &eCodigo) e->OnKeyPress(ch);
            // Because the key is consumed here, the character has to be deleted by hand. A
            // read-only or hidden field keeps its text, but the focus still goes back.
            if (!e->readOnly() && e->showing()) e->deleteBack();
        }
        selectNext(false);
        return true;
    }
    case Key::Esc:
        // With the history open, Esc closes just that; a second press is needed to reach eCodigo,
        // whose entry empties the record.
        if (Panel2.visible()) {
            FechaHistorico();
            return true;
        }
        focus(eCodigo);
        // Entering eCodigo may send the focus on (the purchase panel closing): only the field
        // that has it is selected.
        if (focused() == &eCodigo) eCodigo.selectAll();
        return true;
    case Key::F5:
        // A save by key is marked as the clerk's, not the batch's.
        module().GravacaoLote = false;
        // Tested before CalculoAlterado, so an incomplete load is reported even when there is no
        // changed calculation to save.
        if (PodeCalcular && btGravar.visible() && RecusaCargaIncompleta()) return true;
        if (PodeCalcular && CalculoAlterado && btGravar.visible()) GravarCalculo();
        return true;
    case Key::F8: AbrePrecoPelaMargem(); return true;
    case Key::F9:
        // "Historico" has a key of its own: with the tab order it lies far behind the fields.
        if (!Panel2.visible() && Button2.showing()) Button2.OnClick();
        return true;
    case Key::F6:
        // btRepetir has no click reaction of its own.
        if (PodeCalcular && btRepetir.OnClick) btRepetir.OnClick();
        return true;
    case Key::F7:
        // Straight to the cash price, outside the tab order.
        if (VlCalculado1.canFocus()) focus(VlCalculado1);
        return true;
    default: return false;
    }
}

// A standard exception becomes a dialog and a false result, so the caller has to check the return
// value.
bool TFormPrincipal::start(const std::string& cap, int idPlugin, const std::string& database, const std::string& user,
                           const std::string& password) {
    try {
        IdPlugin = idPlugin;
        caption = cap;
        FCaption.setCaption(cap);
        UsuarioAtual = user;
        AIBZEB.disconnect();
        AIBZEB.setDatabaseName(QString::fromStdString(database));
        AIBZEB.setParams({"user_name=" + QString::fromStdString(user), "password=" + QString::fromStdString(password)});
        // Opened before the ordinary connect, so that the attachments needed first are started
        // together instead of one after another.
        AIBZEB.openSideBySide(abertasNoInicio(QString::fromStdString(database), folders.host));
        AIBZEB.connect();
        // Set only after connect succeeded; until then temporary switches have no valid database
        // to come back to.
        BaseAtual = BaseInicial = QString::fromStdString(database);
        // Centres the group: a screen 1000 wide and a group 600 wide give 500 - 300 = 200.
        Grupo.setLeft(screenWidth / 2 - Grupo.width() / 2);
        abreNaLojaSede();
        panCompras.setTop(2);
        panCompras.setLeft(7);
        return true;
    } catch (const std::exception& e) {
        dialogs().information(e.what());
        return false;
    }
}

// semBanco makes activate skip its reads and TrocaBanco leave the connection alone. Since
// AvaliaPermissoes will not run, both permissions are granted here.
void TFormPrincipal::startWithoutDatabase(const std::string& cap, const std::string& user) {
    semBanco = true;
    caption = cap;
    FCaption.setCaption(cap);
    UsuarioAtual = user;
    PodeCalcular = true;
    PodePromocoes = true;
    abreNaLojaSede();
}

// The batch flags live in module(), so opening a screen lowers them for the others as well.
void TFormPrincipal::abreNaLojaSede() {
    // The screen-wide state starts clear and the head store is taken as the connected one.
    module().LoteEmExecucao = false;
    module().GravacaoLote = false;
    LimpaRodape();
    for (Label* l : {&Label57, &Label1, &Label8, &LabelLucroVeldra}) l->setCaption("");
    eLojas.setItemIndex(0);
    guarded([&] {
        focus(eLojas);
        // Recorded before the focus leaves eLojas: its OnExit then finds no difference and makes
        // no switch.
        LojaAnterior = eLojas.text();
        focus(eCodigo);
    });
}

void TFormPrincipal::activate() {
    guarded([&] {
        if (!semBanco) {
            // Has to come first, because the support location used below is read from this
            // configuration.
            LeConfiguracaoBases();
            // The support database's reads go together: the standard prices and the permissions.
            Connection::ReadAhead antecipadas(AIBZEB);
            // Gathers the statements that the two methods below open, so they can be sent in one
            // go while antecipadas is still in scope.
            std::vector<BoundSql> leituras{{kPrecosPadrao, {}}};
            for (BoundSql& b : permissionReads()) leituras.push_back(std::move(b));
            TrocaTemporaria(module().locations.support(), [&] { Qry_Geral.readAhead(leituras); });
            CarregaPrecosPadrao();
            AvaliaPermissoes();
        }
        // Outside the database test, so a screen without one gets its buttons too, and after the
        // permissions that decide them.
        for (Button* b : {&btGravar, &btRepetir, &Button5}) b->setVisible(PodeCalcular);
    });
}

void TFormPrincipal::close() {
    // Also closes the attachments TrocaBanco left open for stores visited earlier.
    AIBZEB.disconnectAll();
    setClosed(true);
}

// The result goes to the shared module(), so activating one screen refreshes the locations for
// all.
void TFormPrincipal::LeConfiguracaoBases() { module().locations.read(folders.host); }

void TFormPrincipal::CarregaPrecosPadrao() {
    TrocaTemporaria(module().locations.support(), [&] {
        Rows r = Qry_Geral.open(kPrecosPadrao);
        std::vector<double> list;
        list.reserve(r.size());
        for (int i = 0; i < r.size(); ++i) list.push_back(r.number(i, "Valor"));
        // Replaced only when the whole list has been read; if a read throws, the previous prices
        // remain.
        precosPadrao = std::move(list);
    });
}

void TFormPrincipal::AvaliaPermissoes() {
    TrocaTemporaria(module().locations.support(),
                    [&] { evaluatePermissions(Qry_Geral, QString::fromStdString(UsuarioAtual), permissoes); });
}

void TFormPrincipal::chooseStore(const std::string& name) {
    guarded([&] {
        // Drops letters still waiting to settle, which could otherwise choose another store after
        // this one.
        cancelTypeAhead();
        eLojas.setText(name);
        TrocaLoja();
    });
}

// When the switch throws, the focus stays where it was. After a successful one, entering eCodigo
// clears what was loaded from the previous store.
void TFormPrincipal::TrocaLoja() {
    TrocaBanco();
    focus(eCodigo);
}

void TFormPrincipal::TrocaBanco() {
    const std::string loja = eLojas.text();
    // A store whose connection was lost is switched to again when chosen once more.
    if (loja != LojaAnterior || (!semBanco && !AIBZEB.connected())) {
        // Text that matches no list entry has index -1 and causes no switch when a database is in
        // use.
        if (eLojas.itemIndex() >= 0 || semBanco) {
            if (!semBanco && eLojas.itemIndex() >= 0) {
                // The attachment of the store left stays open: coming back to it costs no connect.
                const QString location = module().locations.store(eLojas.itemIndex());
                AIBZEB.setDatabaseName(location);
                // Point BaseAtual at the chosen store before connecting: a failed connect must
                // not let a later temporary switch fall back to the previous store's database.
                BaseAtual = location;
                AIBZEB.connect();
            }
            // Reached only after a successful connect, so the band rule does not change for a
            // store that could not be opened.
            LojaBalcaoPorFaixa = isBandStore(loja);
        }
    }
    // Last on purpose. Going from store A to B with a failing connect leaves LojaAnterior at A and
    // BaseAtual at B, so choosing B again still counts as a change and connects once more.
    LojaAnterior = loja;
}

void TFormPrincipal::MostraProgresso(const std::string& text) {
    Panel1.setLeft(5);
    Panel1.setCaption(text);
    Panel1.setVisible(true);
    // The database read that usually follows blocks the event loop, so without an immediate
    // repaint the text would not appear in time.
    repaint();
}

// Runs whenever the focus enters eCodigo and puts the screen back to its state before a load.
void TFormPrincipal::EntradaCodigo() {
    // Disarmed before the boxes are emptied: on an armed panel, unticking one deletes its
    // promotion row.
    painelArmado = false;
    LimpaPainelPromocoes();
    for (Button* b : {&btGravar, &btRepetir, &Button7, &btCalcular, &btFlags}) b->setEnabled(false);
    if (panCompras.visible()) {
        // Hidden before the focus moves on, so the next entry stays in eCodigo. The clearing below
        // still runs in full after the move.
        panCompras.setVisible(false);
        focus(eDataEntrada);
    }
    Panel1.setVisible(false);
    Panel1.setTop(0);
    panEmbalagem.setVisible(false);
    memIPI = memSubstituicao = memICMS = Memoria{};
    memICMSSaida = 0;
    flagsPromocao = FlagsPromocao{};
    LimpaRodape();
    for (Label* l : {&eBikeUsada, &Label57, &Label30, &Label1, &Label61, &LabelLucroVeldra}) l->setCaption("");
    eAutomatico.setItemIndex(-1);
    ResetaRegistro();
    // The store shown counts as settled from here. If its connection is down, TrocaBanco notices
    // through connected() rather than through a changed name.
    LojaAnterior = eLojas.text();
    CalculoAlterado = false;
    cargaFalhou = false;
}

void TFormPrincipal::SemProduto() {
    for (Label* l : {&lblProduto, &lblItens, &lblCodigo}) l->setCaption("");
    eCodigo.setText("");
    // Entering eCodigo resets the record; when the focus is there already it would not run.
    if (focused() == &eCodigo) EntradaCodigo();
    else focus(eCodigo);
}

// Leaves the cells blank, not zero: blank means no footer was read, while 0 means it was read and
// nothing was found.
void TFormPrincipal::LimpaRodape() {
    for (Label* l : {Label12, Label13, LblUltimaChegada, Label44, Label48, Label56, Label58, Label17, &Label15})
        l->setCaption("");
    RodapeNaoLido();
    // The promotion panel's contents. The boxes are unticked without their reactions: this
    // also runs on an armed panel (a footer shown after a load), and clearing the screen must
    // never delete a variant's promotion row.
    for (Edit* e : {&eVlr50, &eVlr60, &eVlr602, &eVlr70, &eVlr80, &eVlr90}) e->setValue(0);
    for (Edit* e : {&eQde501, &eQde502, &eQde503, &eQde60, &eQde701, &eQde702, &eQde703, &eQde704, &eQde80})
        e->setText("");
    for (Label* l : {&Label84, &Label90, &Label106, &Label118, &Label121}) l->setCaption("");
    for (CheckBox* c : {&cb50000, &cb60000, &cb70000, &cb80000, &cb90000}) c->setChecked(false);
}

void TFormPrincipal::RodapeNaoLido() {
    for (auto& row : gradeQuantidades)
        for (Label* l : row) l->setCaption("");
    for (int i = 0; i < 3; ++i)
        for (Label* l : {vendas[i], lucros[i], margens[i]}) l->setCaption("");
    grpChegadas.setCaption("Chegadas");
    // With this down CalculaMargensRodape returns at once, so a click on the group does not write
    // 0,0 into blank margins.
    rodapeLido = false;
}

// Gives the running sums their start, as LeRodape adds by reading a caption back: 0 plus 3 sold
// shows 3. LeRodapeMarcado calls it once before visiting the stores, not per store, or the grand
// total would keep just the last one.
void TFormPrincipal::ZeraRodape() {
    for (auto& row : gradeQuantidades)
        for (Label* l : row) l->setCaption("0");
    for (int i = 0; i < 3; ++i)
        for (Label* l : {vendas[i], lucros[i], margens[i]}) l->setCaption("0");
}

// Compares addresses, not names, against the labels buildFooter made; Label15 and the store
// buttons are not among them.
bool TFormPrincipal::figuraDoRodape(const Control& c) const {
    for (const auto& l : footerLabels)
        if (l.get() == &c) return true;
    return false;
}

void TFormPrincipal::handleError(std::exception_ptr ep) {
    // Noted before the reconnect and the dialog, so the log names the control in use when the
    // error arose.
    const std::string focusName = focused() ? focused()->name() : std::string();
    ErrorInfo info = describeError(ep);
    bool lost = false;
    try {
        // Thrown again only to reach the typed exception; anything but a DatabaseError leaves lost
        // false.
        std::rethrow_exception(ep);
    } catch (const DatabaseError& e) { lost = e.connectionLost(); } catch (...) {
    }
    if (info.message.find("deadlock") != std::string::npos || lost) {
        // Same database again: a lost server connection never recovers on its own.
        try {
            // A failure here is swallowed so that the original error is still logged and shown.
            // Choosing the store again then makes TrocaBanco try the connection anew.
            AIBZEB.reconnect();
        } catch (...) {}
    }
    // With no host folder the log is skipped and the dialog alone reports the error.
    if (!folders.host.isEmpty()) {
        appendErrorLog(QDir(folders.host).filePath("ZEBError.log"),
                       {clock().now(), QString::fromStdString(info.className), QString::fromStdString(info.message),
                        QString::fromStdString(focusName), QString::fromStdString(caption)});
    }
    dialogs().information(info.message + "\n\nPara mais informações fale com o Administrador do Sistema");
}

} // namespace tarvelo
