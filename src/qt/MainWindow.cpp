/*
 * Builds the main pricing screen from widgets that the binding hands out by model control name,
 * and passes window events back to the model. The constructor assembles a scrollable content
 * widget (entry bar, field columns, review tables, footer, two floating panels) and then the
 * status bar, while the model keeps the values and the logical focus. Keys, activation and closing
 * go to the model, and after keys and activation syncFocus brings the widget focus back in line
 * with it. The floating panels sit in no layout, so event filters call placeOverlays when one
 * shows or the content is resized. Fonts must be enlarged before widths are measured, because
 * widths come from sample texts in the widget's own font.
 */
#include "qt/MainWindow.h"

#include <QGuiApplication>
#include <QScreen>

#include "batch/Importacao.h"
#include "batch/TFrmLote.h"
#include "promotions/Promocoes.h"
#include "saving/Gravacao.h"
#include "qt/FormLayout.h"
#include "qt/ModalViews.h"
#include "qt/HistoricoView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QPointer>
#include <QTimer>
#include <QTableWidget>
#include <QHeaderView>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <utility>

namespace tarvelo {

using qt::FieldSpec;
using qt::TableRow;

namespace {

constexpr int kSpacing = 4;

// The grid's two spacings come after setSpacing, which on a QGridLayout overwrites both of them.
// For the same reason a caller that wants other margins or spacings has to set them after this
// call, as the footer's sales table does with its horizontal spacing of 6.
void compact(QLayout* l, int margin = 3) {
    l->setContentsMargins(margin, margin, margin, margin);
    l->setSpacing(kSpacing);
    if (auto* g = qobject_cast<QGridLayout*>(l)) {
        g->setVerticalSpacing(2);
        g->setHorizontalSpacing(3);
    }
}

// Resets the margins and spacing of the content it is given, so anything set on that layout
// beforehand is lost. Content with spacings of its own goes to qt::makeGroup directly.
QGroupBox* group(const QString& title, QLayout* content) {
    compact(content);
    return qt::makeGroup(title, content);
}

// A font set in pixels reports a point size of -1, so it grows by pixels instead, at 4/3 pixel a
// point in whole numbers: 5 points give 20 / 3 = 6 pixels. With 0 points the size stays and the
// weight alone changes. Call it before measuring a width with the widget's font metrics.
void enlargeFont(QWidget* w, int points, bool bold) {
    QFont f = w->font();
    if (f.pointSize() > 0) f.setPointSize(f.pointSize() + points);
    else f.setPixelSize(f.pixelSize() + points * 4 / 3);
    f.setBold(bold);
    w->setFont(f);
}

// A widget that asks for no more than its minimum: the rest of the screen is laid out first,
// and the room left over comes to it through its stretch.
class Yielding : public QWidget {
public:
    QSize sizeHint() const override { return minimumSizeHint(); }
};

// A captioned field that takes only the room it needs in a row of other things.
QWidget* packed(QWidget* field) {
    // Maximum makes the size hint an upper limit, so spare width in the row goes to its stretch
    // and not to the field. A null field is passed through untouched.
    if (field) field->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    return field;
}

// A widget whose room stays in the layout while it is hidden.
void keepRoomWhenHidden(QWidget* w) {
    // sizePolicy() returns a copy, so the flag has to be set on that copy and written back; the
    // other parts of the widget's policy survive.
    QSizePolicy sp = w->sizePolicy();
    sp.setRetainSizeWhenHidden(true);
    w->setSizePolicy(sp);
}

} // namespace

// These two installs run whenever a Partes is constructed, while instalaLote and instalaImportacao
// run in the body of the window's constructor, when the model member already exists.
MainWindow::Partes::Partes() {
    instalaPromocoes();
    instalaGravacao();
}

// The model is handed dialogs_ and clock_, and the binding is handed the model. C++ initialises
// members in the order of their declaration, whatever this list says, so the declarations must
// keep that order. The owner is not made the Qt parent: the window is tied to it further down
// through its destroyed signal.
MainWindow::MainWindow(QObject* owner, Folders folders)
    : QMainWindow(nullptr), dialogs_(this), model_(dialogs_, clock_, std::move(folders)), binding_(model_, this) {
    setObjectName("FormPrincipal");
    binding_.setNumericRightAligned(true);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true); // scroll bars only when the screen is smaller than the layout
    scroll_->setFocusPolicy(Qt::NoFocus);
    // The member gets its value when buildContent returns, so code that runs inside buildContent
    // must use the local pointer and not content_. The floating panels get their places from the
    // Show and Resize events that come later.
    content_ = buildContent();
    scroll_->setWidget(content_);
    setCentralWidget(scroll_);
    // Where the screen must scroll, the field with the focus is always in sight.
    // Once the focus has settled, for the layout may still move while the focus changes.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The signal covers the whole application, so focus going to nothing, to another window or
        // to the status bar is dropped here; the scroll area has nothing to bring into sight for
        // those.
        if (!now || !content_ || !content_->isAncestorOf(now)) return;
        // The widget may be deleted or lose the focus before the timer fires, hence the QPointer
        // and the second look at hasFocus. With this as the context object, the call is dropped if
        // the window itself goes first.
        QTimer::singleShot(0, this, [this, w = QPointer<QWidget>(now)] {
            if (!w || !w->hasFocus()) return;
            // The whole control, not only its text cursor as ensureWidgetVisible would.
            const QRect r(w->mapTo(content_, QPoint(0, 0)), w->size());
            // ensureVisible takes a point and the margins to keep round it, so the centre with
            // half the size gives the whole control plus 8 pixels on each side. A field of 60 by
            // 20 pixels asks for margins of 38 and 18.
            scroll_->ensureVisible(r.center().x(), r.center().y(), r.width() / 2 + 8, r.height() / 2 + 8);
        });
    });
    buildStatusBar();
    binding_.applyTabOrder();
    // The modal screens the main screen opens, each in its own dialog.
    dialogs_.modalRunner = [this](Form& f) { return qt::runModalView(f, this); };
    instalaLote(); // "Automático" opens the list screen
    instalaImportacao();

    // Stands in for Qt's parent and child deletion, since the window has no parent. With a null
    // owner no such tie is made, and the lifetime is the creator's business. With an owner the
    // window must have been created with new, because the handler ends in delete.
    if (owner) {
        connect(owner, &QObject::destroyed, this, [this] {
            // While a box of this window runs, its caller is still on the stack: go when it returns.
            if (dialogs_.running() > 0 || QApplication::activeModalWidget()) deleteLater();
            else delete this;
        });
    }
}

// The content is a child widget, destroyed by the base class after this class's own members.
// Without the removal, an event sent to it while those members are being torn down could still
// reach eventFilter, which uses the binding and the model.
MainWindow::~MainWindow() {
    if (content_) content_->removeEventFilter(this);
}

// Fixes a field's width to a sample text measured in the field's current font, so an enlarged font
// must be in place first. A later call for the same name replaces the earlier width, and a name
// without a widget is ignored.
void MainWindow::setWidth(const std::string& name, const QString& sample) {
    if (QWidget* w = binding_.widget(name))
        w->setFixedWidth(w->fontMetrics().horizontalAdvance(sample) + 7); // frame and margins
}

// Sets the field widths and then stacks the parts of the screen from top to bottom. The floating
// panels come last because their placing is measured against the top bar and the footer, which
// must exist by then.
QWidget* MainWindow::buildContent() {
    // Widths first: the layout helpers align fixed-width fields by their width.
    // Each sample is the widest value the field shows whole: a sign where it may be negative.
    const QString rate = "999,99", value = "-9999,9999", price = "99.999,99", small = "9.999,99";
    for (const char* n :
         {"eIPI_Entrada", "eSubstituicao", "ePIS_Entrada", "eCofins_Entrada", "eFrete", "eICMS_Entrada", "eIPI_Saida",
          "eICMS_Saida", "ePIS_Saida", "eCofins_Saida", "eDespesas", "eIRPJ", "eCSLL", "ePREVIDENCIA", "eFGTS", "eCAT"})
        setWidth(n, rate);
    for (const char* n : {"vIPI_Entrada", "vSubstituicao", "vPIS_Entrada", "vCofins_Entrada", "vFrete", "vICMS_Entrada",
                          "vIPI_Saida", "vICMS_Saida", "vPIS_Saida", "vCofins_Saida", "vDespesas", "vIRPJ", "vCSLL",
                          "vPrevidencia", "vFGTS", "eValorFabrica"})
        setWidth(n, value);
    for (Edit* e : model_.calculados) setWidth(e->name(), price);
    for (Edit* e : model_.atuais) setWidth(e->name(), price);
    for (Edit* e : model_.veldra) setWidth(e->name(), price);
    for (Edit* e : model_.fora) setWidth(e->name(), price);
    for (const char* n : {"eNF", "ePedido", "eCusto", "eFilial"}) setWidth(n, price);
    // Replaces the width the loop above has just given this field, to leave room for a minus sign.
    setWidth("eFilial", "-99.999,99");
    for (const char* n : {"eDifBalcao1", "eDifBalcao2"}) setWidth(n, "-9.999,99");
    for (const char* n : {"eDolarEntrada", "eDolarEntradaCalculado", "eDolarNegociado", "eDolarCalculado", "eDolarPago",
                          "eDolarRecalculado"})
        setWidth(n, small);
    for (const char* n : {"eVlr50", "eVlr60", "eVlr602", "eVlr70", "eVlr80", "eVlr90", "eQde501", "eQde502", "eQde503",
                          "eQde60", "eQde701", "eQde702", "eQde703", "eQde704", "eQde80"})
        setWidth(n, small);
    for (const char* n : {"ePromoNumerica", "ePromoComissao", "eQuantMaxima"}) setWidth(n, "999999");

    // The font grows first and the width is measured after it; the other way round, the larger
    // digits would be cut. The margin field below follows the same order.
    QLineEdit* codigo = binding_.lineEdit("eCodigo");
    enlargeFont(codigo, 2, true);
    setWidth("eCodigo", "99999999");
    QLineEdit* lucro = binding_.lineEdit("eLucro");
    enlargeFont(lucro, 5, true);
    setWidth("eLucro", "-9.999,99");
    binding_.comboBox("eLojas")->setMinimumContentsLength(12);
    // The list drops below the field with the current store highlighted, never opened over the
    // field with another store under the click that opened it.
    binding_.comboBox("eLojas")->setStyleSheet("QComboBox { combobox-popup: 0; }");
    binding_.widget("VlCalculado1")->setToolTip("A Vista: F7 traz o cursor para cá de qualquer campo");
    binding_.comboBox("eAutomatico")->setMinimumContentsLength(4);
    // With this policy the size hint follows the minimum length of 4 characters and not the
    // longest entry in the list. The next line then freezes that hint as the width, so the column
    // does not change with the entries.
    binding_.comboBox("eAutomatico")->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    binding_.comboBox("eAutomatico")->setFixedWidth(binding_.comboBox("eAutomatico")->sizeHint().width());

    auto* content = new QWidget;
    content->setObjectName("content");
    // Fields a little shorter than the style's default, so that the whole screen fits a
    // 1280 x 800 or 1366 x 768 screen.
    content->setStyleSheet("QLineEdit { padding: 0px 1px; }");
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(4, 2, 4, 2);
    v->setSpacing(kSpacing);
    // The bar is wrapped in a widget of its own, as the footer is below, so that placeOverlays can
    // read its geometry to find the room between the two.
    topBar_ = new QWidget;
    topBar_->setLayout(buildTopBar());
    v->addWidget(topBar_);
    v->addLayout(buildColumns());
    band_ = buildBand();
    v->addWidget(band_, 1); // the room the screen has beyond the fields goes to the review tables
    footer_ = new QWidget;
    footer_->setLayout(buildFooter());
    v->addWidget(footer_);
    buildOverlays(content);
    // A resize of the content moves the footer and changes the free room, so the floating panels
    // have to be placed again; no layout does that for them.
    content->installEventFilter(this);
    return content;
}

// Returns two lines: the entry fields with the store name and the buttons, and under them the
// product line. The stretch between the store name and the buttons holds the buttons at the right
// edge. On the product line the item text has the stretch and takes the spare width.
QLayout* MainWindow::buildTopBar() {
    auto& b = binding_;
    auto* bar = new QVBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(2);

    auto* entry = new QHBoxLayout;
    entry->setSpacing(10);
    entry->addWidget(packed(qt::makeField(b, "eLojas", "&Loja")));
    entry->addWidget(packed(qt::makeField(b, "eCodigo", "&Código")));
    entry->addWidget(packed(qt::makeField(b, "eData", "&Data")));
    // The store being priced, large, so that pricing at the wrong store is hard to miss.
    QLabel* loja = b.label("lblLoja");
    enlargeFont(loja, 7, true);
    loja->setStyleSheet("QLabel#lblLoja { color: #0b3d91; padding: 0 8px; }");
    // Measured after the font has grown. The 16 pixels are the style's padding, 8 on the left and
    // 8 on the right, so the sample fits whole between them.
    loja->setMinimumWidth(loja->fontMetrics().horizontalAdvance("XR-DORVALE") + 16);
    entry->addWidget(loja);
    entry->addStretch(1);
    auto* buttons = qt::makeButtonRow(b, {"btCalcular", "btGravar", "btRepetir", "Button5", "btFlags", "Button7",
                                          "Button2"});
    buttons->setSpacing(kSpacing);
    b.widget("Button2")->setToolTip("Histórico de cálculos do produto (F9)");
    entry->addLayout(buttons);
    bar->addLayout(entry);

    // The product on one line under the entry row, its room kept while no product is on the screen
    // so that nothing moves when one loads. The name shows whole as far as the line allows and the
    // item line takes what is left, never less than its first items; each cut one ends in "…"
    // with its whole text in its tooltip.
    auto* product = new QHBoxLayout;
    product->setSpacing(12);
    qt::ElidedLabel* nome = qt::makeElidedLabel(b, "lblProduto");
    enlargeFont(nome, 3, true);
    nome->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    nome->setMinimumHeight(nome->fontMetrics().height());
    product->addWidget(nome);
    QLabel* referencia = b.label("lblCodigo");
    enlargeFont(referencia, 1, false);
    product->addWidget(referencia);
    QLabel* usada = b.label("eBikeUsada");
    enlargeFont(usada, 1, true);
    product->addWidget(usada);
    qt::ElidedLabel* itens = qt::makeElidedLabel(b, "lblItens");
    itens->setMinimumWidth(itens->fontMetrics().horizontalAdvance("ESTOQUE: 9.999  -  EMBALAGEM: 99"));
    product->addWidget(itens, 1);
    product->addWidget(b.label("Label57"));
    QLabel* tipoCalculo = b.label("Label30");
    enlargeFont(tipoCalculo, 0, true);
    product->addWidget(tipoCalculo);
    QLabel* lucroVeldra = b.label("LabelLucroVeldra");
    enlargeFont(lucroVeldra, 0, true);
    product->addWidget(lucroVeldra);
    bar->addLayout(product);
    return bar;
}

// The label is made here and tied to the model's Panel1 by hand, instead of being asked from the
// binding by name as most fields are.
QWidget* MainWindow::buildProgressStrip() {
    // The progress text: a strip at the left of the status bar, where it takes no room from the
    // screen; it keeps its place when hidden, so that the status bar never changes height.
    auto* strip = new QLabel;
    strip->setObjectName("Panel1");
    strip->setTextFormat(Qt::PlainText);
    strip->setStyleSheet("QLabel#Panel1 { background: #fff2b3; color: #3d3000; border: 1px solid #d9b600;"
                         " border-radius: 3px; padding: 1px 8px; font-weight: bold; }");
    keepRoomWhenHidden(strip);
    // The height is measured with a single blank, so it covers one line of text plus the style's
    // padding and border. It is fixed before the binding takes over the label, and so does not
    // depend on what the model shows at that moment.
    strip->setText(" ");
    strip->setMinimumHeight(strip->sizeHint().height());
    binding_.bind(model_.Panel1, strip);
    return strip;
}

// Lays out four columns of group boxes, in the order of the calls to the column lambda, left to
// right. The fields are named by their model controls, so a renamed control has to be renamed here
// too. The closing stretch keeps the columns together at the left on a wide screen.
QLayout* MainWindow::buildColumns() {
    auto& b = binding_;
    auto* columns = new QHBoxLayout;
    columns->setSpacing(kSpacing);
    // Stacks the groups in the order listed. The stretch under the last one takes the spare
    // height, so a short column keeps its groups at the top at their natural height instead of
    // spreading them.
    auto column = [&](std::initializer_list<QWidget*> groups) {
        auto* c = new QVBoxLayout;
        c->setSpacing(kSpacing);
        for (QWidget* g : groups) c->addWidget(g);
        c->addStretch(1);
        columns->addLayout(c);
    };
    const QStringList rateHeaders = {"", "%", "Valor"};

    QGroupBox* compra = group("Compra", qt::makeFieldGrid(b, {{"eNF", "&Nota Fiscal"},
                                                              {"ePedido", "Pedido"},
                                                              {"eDataEntrada", "Data de Entrada"}}));
    QGroupBox* entrada = group("Impostos de Entrada",
                               qt::makeTable(b, rateHeaders,
                                             {{"IPI", {"eIPI_Entrada", "vIPI_Entrada"}},
                                              {"Subst. Tributária", {"eSubstituicao", "vSubstituicao"}},
                                              {"PIS", {"ePIS_Entrada", "vPIS_Entrada"}},
                                              {"Cofins", {"eCofins_Entrada", "vCofins_Entrada"}},
                                              {"Frete", {"eFrete", "vFrete"}},
                                              {"ICMS", {"eICMS_Entrada", "vICMS_Entrada"}}}));
    QGroupBox* custo = group("Custo", qt::makeFieldGrid(b, {{"eValorFabrica", "Valor de Fábrica"}, {"eCAT", "CAT"}}));
    auto* embalagemContent = new QVBoxLayout;
    compact(embalagemContent);
    QGroupBox* embalagem = qt::makeGroup(b, "panEmbalagem", embalagemContent);
    column({compra, entrada, custo, embalagem});

    QGroupBox* saida = group("Impostos de Saída", qt::makeTable(b, rateHeaders,
                                                                {{"IPI", {"eIPI_Saida", "vIPI_Saida"}},
                                                                 {"ICMS", {"eICMS_Saida", "vICMS_Saida"}},
                                                                 {"PIS", {"ePIS_Saida", "vPIS_Saida"}},
                                                                 {"Cofins", {"eCofins_Saida", "vCofins_Saida"}},
                                                                 {"Despesas", {"eDespesas", "vDespesas"}},
                                                                 {"IRPJ", {"eIRPJ", "vIRPJ"}},
                                                                 {"Cont. Social (CSLL)", {"eCSLL", "vCSLL"}},
                                                                 {"Previdência", {"ePREVIDENCIA", "vPrevidencia"}},
                                                                 {"FGTS", {"eFGTS", "vFGTS"}}}));
    QGridLayout* resultados = qt::makeFieldGrid(b, {{"eCusto", "Custo de Saída"},
                                                    {"eFilial", "Valor Filial"},
                                                    {"eLucro", "Lucro"},
                                                    {"eDifBalcao1", "%. Lucro B1"},
                                                    {"eDifBalcao2", "% Lucro B2:"}});
    // The price for a wanted margin, right before the margin, in the room its caption leaves;
    // it takes no focus, as F8 does not.
    QPushButton* margem = b.button("btPrecoMargem");
    margem->setToolTip("Preço pela margem (F8)");
    margem->setFixedWidth(margem->fontMetrics().horizontalAdvance("F8") + 14);
    b.keepFocusAway(model_.btPrecoMargem);
    b.refresh(model_.btPrecoMargem);
    // Row 2, column 0 is the caption of the third field in the list above: eCusto is row 0,
    // eFilial row 1 and eLucro row 2. A field inserted before eLucro changes the row, and both
    // uses of the 2 must follow. When the cell holds no widget the rearrangement is skipped.
    if (QLayoutItem* item = resultados->itemAtPosition(2, 0); item && item->widget()) {
        QWidget* legenda = item->widget();
        // removeWidget takes the caption out of the grid without deleting it. The same label then
        // goes into a small row with the button, and that row takes over the cell.
        resultados->removeWidget(legenda);
        auto* celula = new QWidget;
        auto* linha = new QHBoxLayout(celula);
        linha->setContentsMargins(0, 0, 0, 0);
        linha->setSpacing(kSpacing);
        linha->addWidget(legenda);
        linha->addStretch(1);
        linha->addWidget(margem);
        resultados->addWidget(celula, 2, 0);
    }
    QGroupBox* resultado = group("Resultado", resultados);
    column({saida, resultado});

    // Cells fill a row from the left under the headers. The two Balcão rows name three fields for
    // four price columns, so their last column stays empty.
    QGroupBox* precos = group("Preços",
                              qt::makeTable(b, {"", "Calculado", "Atual", "Veldra", "Fora do\nEstado"},
                                            {{"A Vista", {"VlCalculado1", "vlAtual1", "vlVeldra1", "vlrFora1"}},
                                             {"30 dias", {"VlCalculado2", "vlAtual2", "vlVeldra2", "vlrFora2"}},
                                             {"30 60 dias", {"VlCalculado3", "vlAtual3", "vlVeldra3", "vlrFora3"}},
                                             {"30 60 90 dias", {"VlCalculado4", "vlAtual4", "vlVeldra4", "vlrFora4"}},
                                             {"Balcão I", {"VlBalcao5", "VlAtual5", "VlVeldra5"}},
                                             {"Balcão I I", {"VlBalcao6", "VlAtual6", "VlVeldra6"}}}));
    QGridLayout* dolar = qt::makeFieldGrid(b, {{"eDolarEntrada", "Dolar Entrada"},
                                               {"eDolarEntradaCalculado", "Dolar Entrada Calculado"}});
    compact(dolar);
    auto* dolarBox = qt::makeGroup("Dólar", dolar);
    QGridLayout* cotacoes = qt::makeTable(b, {"", "Cotação", "Data"},
                                          {{"Negociado", {"eDolarNegociado", "eDtDolarNegociado"}},
                                           {"Calculado", {"eDolarCalculado", "eDtDolarCalculado"}},
                                           {"Pago", {"eDolarPago", "eDtDolarPago"}},
                                           {"Recalculado", {"eDolarRecalculado", "eDtDolarRecalculado"}}});
    compact(cotacoes);
    QGroupBox* cotacoesBox = qt::makeGroup(b, "eDolar", cotacoes);
    // An imported product shows the quotations: their room is kept, so that nothing moves then.
    keepRoomWhenHidden(cotacoesBox);
    // Keeping the box's own room is not enough: a field hidden by itself would still collapse
    // inside it and shrink the box. This must follow makeGroup, which puts the fields inside the
    // box; before that the search for children would not find them.
    for (QWidget* w : cotacoesBox->findChildren<QWidget*>()) keepRoomWhenHidden(w);
    column({precos, dolarBox, cotacoesBox});

    auto* promo = new QVBoxLayout;
    compact(promo);
    // The two flags side by side, then the sale limit and the setting one under the other: the
    // column stays as narrow as the panel's table.
    QGridLayout* flagFields = qt::makeFieldGrid(
        b, {{"ePromoNumerica", "Prom. Numér."}, {"ePromoComissao", "Prom. Comiss."}}, 2);
    QGridLayout* promoFields = qt::makeFieldGrid(b, {{"eQuantMaxima", "Qde. Máxima de Venda"},
                                                     {"eAutomatico", "Cálculo Automático"}});
    for (QGridLayout* g : {flagFields, promoFields}) {
        g->setContentsMargins(0, 0, 0, 0);
        g->setVerticalSpacing(2);
        g->setHorizontalSpacing(6);
        // columnCount() is the index just past the last used column, so the stretch goes to an
        // empty extra column. With columns 0 to 3 in use, column 4 takes the spare width and the
        // fields stay at the left.
        g->setColumnStretch(g->columnCount(), 1);
        promo->addLayout(g);
    }
    // There is no header row: the check boxes of the first row head the columns. An empty name
    // leaves a gap, so that a later field falls under its own box: the one gap in "Preço 2" puts
    // eVlr602 under cb60000, and the two in "Qde. 4" put eQde704 under cb70000.
    QGridLayout* painel = qt::makeTable(b, {},
                                        {{"", {"cb50000", "cb60000", "cb70000", "cb80000", "cb90000"}},
                                         {"Código", {"Label84", "Label90", "Label106", "Label118", "Label121"}},
                                         {"Preço", {"eVlr50", "eVlr60", "eVlr70", "eVlr80", "eVlr90"}},
                                         {"Preço 2", {"", "eVlr602"}},
                                         {"Qde. 1", {"eQde501", "eQde60", "eQde701", "eQde80"}},
                                         {"Qde. 2", {"eQde502", "", "eQde702"}},
                                         {"Qde. 3", {"eQde503", "", "eQde703"}},
                                         {"Qde. 4", {"", "", "eQde704"}}});
    painel->setContentsMargins(0, 4, 0, 0);
    painel->setHorizontalSpacing(2);
    painel->setVerticalSpacing(2);
    for (const char* n : {"cb50000", "cb60000", "cb70000", "cb80000", "cb90000"})
        b.widget(n)->setStyleSheet("QCheckBox { spacing: 2px; }");
    for (const char* n : {"Label84", "Label90", "Label106", "Label118", "Label121"}) {
        QLabel* code = b.label(n);
        code->setAlignment(Qt::AlignCenter);
        code->setCursor(Qt::PointingHandCursor); // a click opens that variant
    }
    promo->addLayout(painel);
    QGroupBox* promocoes = qt::makeGroup("Promoções", promo);

    auto* opcoes = new QGridLayout;
    compact(opcoes);
    opcoes->addWidget(b.widget("chCalculado"), 0, 0);
    opcoes->addWidget(b.widget("chPrecoPadrao"), 0, 1);
    opcoes->addWidget(b.widget("eECommerce"), 1, 0);
    opcoes->addWidget(b.widget("eRodape"), 1, 1);
    opcoes->addWidget(b.widget("eSTPago"), 2, 0);
    opcoes->addWidget(b.widget("eICMSPago"), 2, 1);
    opcoes->addWidget(b.widget("chFora"), 3, 0, 1, 2);
    QGroupBox* opcoesBox = qt::makeGroup("Opções", opcoes);
    column({promocoes, opcoesBox});
    columns->addStretch(1);
    return columns;
}

// Builds the two review tables side by side, sharing the width 3 to 2. Being a Yielding widget,
// the band asks for its minimum height alone and grows through the stretch buildContent gives it.
QWidget* MainWindow::buildBand() {
    auto& b = binding_;
    auto* band = new Yielding;
    band->setObjectName("faixaConferencia");
    auto* h = new QHBoxLayout(band);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(kSpacing);
    auto table = [&](const char* name) {
        // The name must stand for a control bound to a QTableWidget, since the result of the cast
        // is used at once.
        auto* t = qobject_cast<QTableWidget*>(b.widget(name));
        // The row height follows the font: text 16 pixels high gives rows of 20. Using the same
        // value as the minimum section size keeps rows from being made lower than a line of text.
        const int row = t->fontMetrics().height() + 4;
        t->verticalHeader()->setDefaultSectionSize(row);
        t->verticalHeader()->setMinimumSectionSize(row);
        t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding); // the band's share, whatever the cells hold
        t->setMinimumHeight(t->horizontalHeader()->sizeHint().height() + row + 6); // the titles and a row
        return t;
    };
    auto* familia = new QVBoxLayout;
    compact(familia);
    familia->addWidget(table("gridFamilia"));
    h->addWidget(qt::makeGroup("Preços da família ao gravar", familia), 3);
    auto* lojas = new QHBoxLayout;
    compact(lojas);
    lojas->addWidget(table("gridLojas"), 1);
    lojas->addWidget(b.widget("btOutrasLojas"), 0, Qt::AlignTop);
    h->addWidget(qt::makeGroup("Este código nas outras lojas", lojas), 2);
    return band;
}

// Lays out three boxes side by side: the sales figures per period, the last arrivals and the
// store's footer lines. The sales table is described as rows of control names, taken from the
// model's label arrays, and qt::makeTable turns those names into widgets.
QLayout* MainWindow::buildFooter() {
    auto& b = binding_;
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(kSpacing);
    const auto& g = model_.gradeQuantidades;
    auto name = [](const Label* l) { return l->name(); };
    std::vector<TableRow> rows;
    const QString periods[] = {"Até 30 dias", "Até 90 dias", "Até 366 dias", "Transferências"};
    for (int r = 0; r < 4; ++r) {
        TableRow row{periods[r], {}};
        for (Label* cell : g[r]) row.cells.push_back(name(cell));
        // Only the three sales periods have a sum, a profit and a margin. The fourth row, the
        // transfers, ends after its quantity cells, so the last three columns stay empty there.
        if (r < 3) {
            row.cells.push_back(name(model_.vendas[r]));
            row.cells.push_back(name(model_.lucros[r]));
            row.cells.push_back(name(model_.margens[r]));
        }
        rows.push_back(std::move(row));
    }
    QGridLayout* vendas = qt::makeTable(b,
                                        {"", "Normal", "50.000", "60.000", "70.000", "80.000", "À VISTA", "Total",
                                         "Vendas", "Lucro", "Margem"},
                                        rows);
    compact(vendas);
    // Has to follow compact, which sets the horizontal spacing of a grid to 3.
    vendas->setHorizontalSpacing(6);
    for (const auto& row : g)
        for (Label* cell : row) {
            QLabel* l = b.label(cell->name());
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The minimum comes from a sample and not from the current text, so the columns keep
            // their width while the figures are blank and do not jump when they arrive.
            l->setMinimumWidth(l->fontMetrics().horizontalAdvance("99.999"));
        }
    for (int i = 0; i < 3; ++i)
        for (Label* cell : {model_.vendas[i], model_.lucros[i], model_.margens[i]}) {
            QLabel* l = b.label(cell->name());
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            l->setMinimumWidth(l->fontMetrics().horizontalAdvance(cell == model_.margens[i] ? "999,9" : "999.999,99"));
        }
    for (int r = 0; r < 4; ++r) b.label(name(g[r][6]))->setStyleSheet("font-weight: bold;"); // the totals
    // Why the figures are blank, across the transfers' row: its cells are blank then too, and
    // the line is empty once a footer is read.
    QLabel* naoLido = b.label("lblRodape");
    naoLido->setStyleSheet("QLabel#lblRodape { color: #8a5a00; font-style: italic; }");
    naoLido->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The header takes row 0, so the transfers are row 4. Starting at column 3 and spanning 8, the
    // line covers columns 3 to 10, from "60.000" to "Margem". It shares those cells with the
    // transfer quantities, which works because one of the two is blank at a time.
    vendas->addWidget(naoLido, 4, 3, 1, 8);
    footer->addWidget(qt::makeGroup(b, "Grupo", vendas));

    auto* chegadas = new QGridLayout;
    compact(chegadas);
    auto caption = [](const QString& t) { return new QLabel(t); };
    chegadas->addWidget(caption("Última chegada"), 0, 0);
    chegadas->addWidget(b.widget(model_.Label12->name()), 0, 1);
    chegadas->addWidget(caption("Qtde."), 0, 2);
    chegadas->addWidget(b.widget(model_.Label17->name()), 0, 3);
    chegadas->addWidget(caption("Estoque anterior"), 1, 0);
    chegadas->addWidget(b.widget(model_.Label13->name()), 1, 1);
    chegadas->addWidget(caption("Estoque"), 1, 2);
    QLabel* estoque = b.label("Label15");
    enlargeFont(estoque, 0, true);
    chegadas->addWidget(estoque, 1, 3);
    chegadas->addWidget(caption("Fornecedor"), 2, 0);
    // One line, so that a long supplier never makes the footer taller.
    chegadas->addWidget(qt::makeElidedLabel(b, model_.LblUltimaChegada->name()), 2, 1, 1, 3);
    chegadas->addWidget(caption("Anteriores"), 3, 0);
    chegadas->addWidget(b.widget(model_.Label44->name()), 3, 1);
    chegadas->addWidget(b.widget(model_.Label48->name()), 3, 3);
    chegadas->addWidget(b.widget(model_.Label56->name()), 4, 1);
    chegadas->addWidget(b.widget(model_.Label58->name()), 4, 3);
    for (Label* q : {model_.Label17, model_.Label13, model_.Label48, model_.Label58, &model_.Label15})
        b.label(q->name())->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    chegadas->setColumnStretch(1, 1);
    auto* chegadasBox = qt::makeGroup(b, "grpChegadas", chegadas);
    // The sample joins the captions, a date and a quantity, so the box has its full width before
    // an arrival is loaded.
    chegadasBox->setMinimumWidth(
        chegadasBox->fontMetrics().horizontalAdvance("Estoque anterior 00/00/0000 Estoque 99.999") + 30);
    footer->addWidget(chegadasBox);

    auto* lojas = new QGridLayout;
    compact(lojas);
    lojas->setHorizontalSpacing(6);
    const int perColumn = 5;
    // Fills downwards first, five stores a column: index 7 goes to row 7 % 5 = 2 and column 7 / 5
    // = 1.
    for (size_t i = 0; i < model_.footerStores.size(); ++i)
        lojas->addWidget(b.widget(model_.footerStores[i]->name()), static_cast<int>(i) % perColumn,
                         static_cast<int>(i) / perColumn);
    footer->addWidget(qt::makeGroup("Rodapé da loja", lojas));
    footer->addStretch(1);
    return footer;
}

// Label8 has the stretch and takes the spare width. FCaption is added as a permanent widget, which
// Qt keeps at the right and does not cover with a temporary status message, as it may the others.
void MainWindow::buildStatusBar() {
    auto& b = binding_;
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(false);
    bar->addWidget(buildProgressStrip());
    bar->addWidget(b.widget("Label8"), 1); // the batch run's progress
    bar->addWidget(b.widget("eProgressBar"));
    bar->addWidget(b.widget("Label1"));
    bar->addWidget(b.widget("Label61"));
    bar->addPermanentWidget(b.widget("FCaption"));
}

// Puts the two panels into the content as children outside its layout, so they cover the fields
// instead of pushing them aside. Their position and size come from placeOverlays alone, which the
// event filter installed here calls when a panel shows.
void MainWindow::buildOverlays(QWidget* content) {
    // The history and the purchase panel float over the calculation fields: the clerk opens them
    // for a moment, and the fields keep their places meanwhile.
    const QString frame =
        "QGroupBox#%1 { border: 1px solid #7f8c99; border-radius: 4px; margin-top: 10px; padding-top: 6px; }"
        " QGroupBox#%1::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; font-weight: bold; }";
    auto* history = new QVBoxLayout;
    compact(history, 8);
    historyArea_ = new QWidget;
    historyArea_->setObjectName("Panel2Conteudo");
    auto* area = new QVBoxLayout(historyArea_);
    area->setContentsMargins(0, 0, 0, 0);
    area->addWidget(new qt::HistoricoView(model_, binding_), 1);
    history->addWidget(historyArea_, 1);
    history->addLayout(qt::makeButtonRow(binding_, {"btUsarCalculo", "Button8"}));
    auto* compras = new QVBoxLayout;
    compact(compras, 8);
    compras->addLayout(buildPurchaseTable());
    compras->addStretch(1);
    for (auto [name, body] : {std::pair{"Panel2", history}, std::pair{"panCompras", compras}}) {
        QGroupBox* panel = qt::makeGroup(binding_, name, body);
        panel->setParent(content); // hidden until the model shows it
        // arg puts the panel's name in both places of the style. Selecting by object name keeps
        // the frame off other group boxes nested inside the panel.
        panel->setStyleSheet(frame.arg(name));
        panel->installEventFilter(this);
    }
    placeOverlays();
}

// Works in two passes. The first sorts the panel's labels by the parts of their names into stores,
// periods and columns; the second looks the labels up again by those parts and lays them out. New
// stores, periods or columns therefore appear through the names of the model's labels, without a
// change here.
QLayout* MainWindow::buildPurchaseTable() {
    // The panel's cells are named <store row>_<what>: a block of rows per store, one row per
    // period of the footer grid, with the store's own cells spanning its block.
    struct Row {
        std::string prefix;
        std::map<std::string, Label*> cells;
    };
    std::vector<Row> rows;
    std::vector<std::string> own, periods, columns; // in the order the panel names them
    // Adds a value the first time it is seen, so the lists hold no duplicates and keep the order
    // of the model's controls, which becomes the order on the screen.
    auto note = [](std::vector<std::string>& list, const std::string& v) {
        if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
    };
    for (Control* c : model_.controls()) {
        // The type test also makes the static_cast to Label below valid. A label of the panel
        // without an underscore in its name belongs to no store row and is left out.
        if (c->parent() != &model_.panCompras || c->type() != ControlType::Label) continue;
        const std::string& n = c->name();
        const size_t cut = n.find('_');
        if (cut == std::string::npos) continue;
        const std::string prefix = n.substr(0, cut), what = n.substr(cut + 1);
        auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.prefix == prefix; });
        // insert may move the vector's storage, so the iterator it returns replaces the old one
        // before the row is used.
        if (row == rows.end()) row = rows.insert(rows.end(), Row{prefix, {}});
        row->cells[what] = static_cast<Label*>(c);
        // What follows the store prefix decides the kind of cell. For instance "30_Normal" gives
        // period "30" and column "Normal", "Margem30" gives period "30" (the six letters of
        // "Margem" are dropped), and "Loja" is one of the store's own cells. The second underscore
        // is tested first.
        if (const size_t p = what.find('_'); p != std::string::npos) {
            note(periods, what.substr(0, p));
            note(columns, what.substr(p + 1));
        } else if (what.rfind("Margem", 0) == 0) {
            note(periods, what.substr(6));
        } else {
            note(own, what);
        }
    }
    const std::map<std::string, QString> headers = {
        {"Loja", "Loja"},        {"Chegada", "Última chegada"}, {"EstoqueAnterior", "Est. anterior"},
        {"Quantidade", "Qtde."}, {"Estoque", "Estoque"},        {"Fornecedor", "Fornecedor"},
        {"Normal", "Normal"},    {"50000", "50.000"},           {"60000", "60.000"},
        {"70000", "70.000"},     {"80000", "80.000"},           {"AVista", "À VISTA"},
        {"Total", "Total"}};
    // A key missing from the table above is shown as it stands, so a new column still gets a
    // title.
    auto header = [&](const std::string& key) {
        auto it = headers.find(key);
        return it == headers.end() ? QString::fromStdString(key) : it->second;
    };

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(1);
    // The columns run: the store's own cells, the period, the quantities, the margin. With 6 own
    // cells and 7 quantity columns, the period is column 6, the quantities are 7 to 13 and the
    // margin is 14.
    const int periodCol = static_cast<int>(own.size());
    const int firstGridCol = periodCol + 1;
    const int marginCol = firstGridCol + static_cast<int>(columns.size());
    auto addHeader = [&](const QString& text, int col) {
        auto* h = new QLabel(text);
        h->setStyleSheet("font-weight: bold;");
        grid->addWidget(h, 0, col, Qt::AlignBottom | Qt::AlignHCenter);
    };
    for (size_t i = 0; i < own.size(); ++i) addHeader(header(own[i]), static_cast<int>(i));
    addHeader("Período", periodCol);
    for (size_t i = 0; i < columns.size(); ++i) addHeader(header(columns[i]), firstGridCol + static_cast<int>(i));
    addHeader("Margem", marginCol);

    // At least one row, because without periods the store's own cells still need a row and a span
    // of 0 is not valid.
    const int block = std::max<int>(1, static_cast<int>(periods.size()));
    int top = 1;
    for (const Row& r : rows) {
        for (size_t i = 0; i < own.size(); ++i) {
            // A store need not have each of the cells the others have; a missing one leaves its
            // place empty.
            auto it = r.cells.find(own[i]);
            if (it == r.cells.end()) continue;
            QLabel* l = binding_.label(it->second->name());
            const bool text = own[i] == "Loja" || own[i] == "Fornecedor";
            l->setAlignment((text ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignTop);
            if (own[i] == "Fornecedor") {
                l->setWordWrap(true);
                l->setMinimumWidth(l->fontMetrics().horizontalAdvance("DISTRIBUIDORA DE PEÇAS"));
            }
            if (own[i] == "Loja") enlargeFont(l, 0, true);
            grid->addWidget(l, top, static_cast<int>(i), block, 1);
        }
        for (size_t p = 0; p < periods.size(); ++p) {
            const int row = top + static_cast<int>(p);
            grid->addWidget(new QLabel(QString("Até %1 dias").arg(QString::fromStdString(periods[p]))), row, periodCol);
            // The key must be put together just as the first pass took it apart, "30_Normal" or
            // "Margem30"; otherwise the lookup fails and the cell silently stays empty.
            auto place = [&](const std::string& key, int col) {
                auto it = r.cells.find(key);
                if (it == r.cells.end()) return;
                QLabel* l = binding_.label(it->second->name());
                l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                l->setMinimumWidth(l->fontMetrics().horizontalAdvance("99.999"));
                grid->addWidget(l, row, col);
            };
            for (size_t c = 0; c < columns.size(); ++c)
                place(periods[p] + "_" + columns[c], firstGridCol + static_cast<int>(c));
            place("Margem" + periods[p], marginCol);
        }
        // The next store starts below this block and its line. With three periods the first store
        // has rows 1 to 3, the line is row 4 and the second store begins at row 5.
        top += block;
        // A thin line between stores.
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        grid->addWidget(line, top++, 0, 1, marginCol + 1);
    }
    // The empty column after the margin takes the spare width, so the table stays together at the
    // left of the panel.
    grid->setColumnStretch(marginCol + 1, 1);
    return grid;
}

// Fits both floating panels between the top bar and the footer, in the content's coordinates. It
// reads the geometry the layout has given those two, so it has to run again after the layout
// changes. Without them it falls back to 8 pixels from the content's edges.
void MainWindow::placeOverlays() {
    if (!content_) return;
    const int top = topBar_ ? topBar_->geometry().bottom() + 2 : 8;
    const int bottom = footer_ ? footer_->geometry().top() - 2 : content_->height() - 8;
    auto place = [&](Panel& p, int maxWidth, int maxHeight) {
        QWidget* w = binding_.boundWidget(p);
        if (!w) return;
        const int left = std::max(p.left(), 4);
        // The left margin is taken off on both sides: a content 1280 pixels wide and a left of 4
        // give 1272. In a very small window the lower limits of 300 and 200 win, and the panel may
        // then reach past the free room. The upper limits passed must not be below those two, as
        // std::clamp requires.
        const int width = std::clamp(content_->width() - 2 * left, 300, maxWidth);
        const int height = std::clamp(bottom - top - std::max(p.top(), 0), 200, maxHeight);
        w->setGeometry(left, top + std::max(p.top(), 0), width, height);
        w->raise();
    };
    place(model_.panCompras, 100000, 100000);
    // Raised after the purchase panel, so the history lies on top if both are visible.
    place(model_.Panel2, 100000, 100000); // the history uses the room the window has
}

// Watches the two floating panels and the content. It places the panels and then hands the event
// on, so the watched widgets still process it themselves. A panel is also placed when it shows,
// because the room may differ from when it was last seen.
bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
    const bool overlay = watched == binding_.boundWidget(model_.Panel2) ||
                         watched == binding_.boundWidget(model_.panCompras);
    if ((overlay && e->type() == QEvent::Show) || (watched == content_ && e->type() == QEvent::Resize)) placeOverlays();
    return QMainWindow::eventFilter(watched, e);
}

// Carries the focus from the model to the widgets, not the other way. It is called after steps in
// which the model may have moved its focus. The model may have no focused control; the binding is
// told so with a null and there is nothing to refresh.
void MainWindow::syncFocus() {
    Control* f = model_.focused();
    binding_.focusChanged(f); // moves the widget focus without running any reaction
    if (f) binding_.refresh(*f);
}

// The model's state is put into the widgets before the window appears. Showing and activating a
// window can make Qt choose a focus widget by itself, so the model's own choice is applied last.
void MainWindow::showScreen() {
    setWindowTitle(QString::fromStdString(model_.caption));
    binding_.refreshAll();
    // Fill the screen even where no window manager honours the maximised state.
    if (QScreen* sc = QGuiApplication::primaryScreen()) setGeometry(sc->availableGeometry());
    showMaximized();
    raise();
    activateWindow();
    syncFocus();
}

bool MainWindow::event(QEvent* e) {
    // Whether a box is open has to be noted on leaving, since it may have ended by the time the
    // window is active again. Leaving for a box sets the flag, and the return skips activate().
    // Leaving for another program with no box open clears it, and the return runs activate().
    if (e->type() == QEvent::WindowDeactivate) leftForOwnBox_ = dialogs_.running() > 0;
    const bool handled = QMainWindow::event(e);
    if (e->type() == QEvent::WindowActivate) {
        // Coming back from one of this window's own boxes is not coming back to the screen: an
        // error shown by the activation would otherwise come back for ever.
        if (!std::exchange(leftForOwnBox_, false)) model_.activate();
        syncFocus();
    }
    return handled;
}

// The model closes before the window hides. Its outcome is not looked at here, so the window
// closes in either case.
void MainWindow::closeEvent(QCloseEvent* e) {
    model_.guarded([&] { model_.close(); });
    QMainWindow::closeEvent(e); // hides; the window goes with its owner
}

// Translates the screen-wide keys for the model and lets Qt have the others. The default branch
// returns before k is used, so a new case has to set k. The model may move its focus in answer to
// a key, which syncFocus then shows.
void MainWindow::keyPressEvent(QKeyEvent* e) {
    // The screen-wide keys still reach the model when no field has the focus.
    Key k;
    switch (e->key()) {
    case Qt::Key_F5: k = Key::F5; break;
    case Qt::Key_F6: k = Key::F6; break;
    case Qt::Key_F7: k = Key::F7; break;
    case Qt::Key_F8: k = Key::F8; break;
    case Qt::Key_F9: k = Key::F9; break;
    case Qt::Key_Escape: k = Key::Esc; break;
    default: QMainWindow::keyPressEvent(e); return;
    }
    model_.userKey(k);
    syncFocus();
}

} // namespace tarvelo
