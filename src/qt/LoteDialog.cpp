#include "qt/LoteDialog.h"

#include "qt/FormLayout.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QMenu>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvelo::qt {

namespace {
// The most the panels under the grid take: the report, the stores' rows, the variants.
constexpr int kAlturaPaineis = 170;
} // namespace

LoteDialog::LoteDialog(TFrmLote& model, QWidget* parent) : ModelDialog(model, parent), lote_(model) {
    setUpListWindow("FrmLote");
    auto& b = binding_;

    auto* top = new QHBoxLayout;
    top->addWidget(b.widget("Button1"));
    top->addWidget(b.widget("btnPromo"));
    top->addWidget(b.widget("btTodasLojas"));
    for (const char* n : {"eNaoCalcular", "eLucroNegativo", "eSalvarPrecos", "eMaiorValor"}) {
        top->addSpacing(12);
        top->addWidget(b.widget(n));
    }
    top->addStretch(1);

    grid_ = qobject_cast<QTableView*>(b.widget("DBGrid1"));
    grid_->setMinimumSize(600, 200);

    // The "Aumentar" spin field: the model's text with a step up and a step down.
    QLineEdit* valor = b.lineEdit("eValor");
    valor->setFixedWidth(valor->fontMetrics().horizontalAdvance("-99999") + 16);
    valor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* spin = new QVBoxLayout;
    spin->setSpacing(0);
    for (int delta : {1, -1}) {
        auto* step = new QToolButton;
        step->setObjectName(delta > 0 ? "eValorUp" : "eValorDown");
        step->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
        step->setFixedSize(16, valor->sizeHint().height() / 2);
        step->setFocusPolicy(Qt::NoFocus);
        connect(step, &QToolButton::clicked, this, [this, delta] {
            lote_.IncrementaValor(delta);
            binding_.refreshAll();
        });
        spin->addWidget(step);
    }
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(b.widget("Label1"));
    bottom->addWidget(valor);
    bottom->addLayout(spin);
    bottom->addWidget(b.widget("Label2"));
    bottom->addWidget(b.widget("Button1111"));
    bottom->addSpacing(16);
    bottom->addWidget(b.widget("eQtd"));
    bottom->addStretch(1);
    bottom->addLayout(makeButtonRow(b, {"Button8", "Button2", "Button6", "Button3", "Button4", "btDesfazer",
                                        "btSimular", "btCalcular", "btFechar"}));
    // The results view's row above it: the count per mark, the filter by mark, the variants and
    // the export (hidden on the list screen, where the row takes no room).
    auto* resultados = new QHBoxLayout;
    resultados->addWidget(b.widget("lblContagem"), 1);
    resultados->addSpacing(8);
    resultados->addWidget(b.widget("lblFiltroMarca"));
    resultados->addWidget(b.widget("eFiltroMarca"));
    resultados->addWidget(b.widget("btVariantes"));
    resultados->addWidget(b.widget("btExportar"));

    // The insert panel floats over the grid's lower left corner, clear of the first lines.
    auto* panel = new QHBoxLayout;
    panel->addWidget(b.widget("Label3"));
    panel->addWidget(b.widget("Label4"));
    QLineEdit* codigo = b.lineEdit("eCodigo");
    codigo->setFixedWidth(codigo->fontMetrics().horizontalAdvance("999999999") + 16);
    panel->addWidget(codigo);
    panel->addWidget(b.widget("Button9"));
    QGroupBox* frame = b.groupBox("Panel2");
    panel->setSizeConstraint(QLayout::SetFixedSize); // a floating panel as large as its content
    frame->setLayout(panel);
    frame->setStyleSheet("QGroupBox#Panel2 { border: 2px solid #7f8c99; border-radius: 4px; background: #f4f6f8; }");
    frame->setAutoFillBackground(true);
    panel_ = frame;
    frame->installEventFilter(this); // placed and sized whenever it shows

    // The import: its progress, and its report in a panel that folds away.
    QWidget* progresso = b.widget("pbImportacao");
    QGroupBox* relatorio = b.groupBox("pnRelatorio");
    relatorio->setCheckable(true);
    relatorio->setChecked(true);
    // A report of a line a row runs to tens of thousands of lines: a plain text view lays out
    // only the lines in sight, where a label lays out all of them whenever it is measured.
    auto* dobra = new QWidget(relatorio); // what folds away
    dobra->setObjectName("rolagemRelatorio");
    auto* texto = new QPlainTextEdit(dobra);
    texto->setObjectName("lblRelatorio");
    texto->setReadOnly(true);
    texto->setLineWrapMode(QPlainTextEdit::NoWrap);
    texto->setMinimumHeight(80);
    texto->setFocusPolicy(Qt::ClickFocus); // selectable, but out of the Tab order
    QPalette fundo = texto->palette();
    fundo.setColor(QPalette::Base, fundo.color(QPalette::Window)); // as the window behind, not a field
    texto->setPalette(fundo);
    b.bind(lote_.lblRelatorio, texto);
    auto* emDobra = new QVBoxLayout(dobra);
    emDobra->setContentsMargins(0, 0, 0, 0);
    emDobra->addWidget(texto);
    auto* dentro = new QVBoxLayout(relatorio);
    dentro->addWidget(dobra);
    connect(relatorio, &QGroupBox::toggled, dobra, &QWidget::setVisible);

    // "Tirar Tabela": a menu that opens just below the button and stands for the model's own
    // menu panel (whose item buttons stay hidden in it); each item runs its removal.
    auto* menu = new QMenu(this);
    menu->setObjectName("PopupMenu1Menu");
    auto* itens = new QVBoxLayout;
    for (const auto& botao : lote_.itensMenu) itens->addWidget(b.widget(*botao));
    b.groupBox("PopupMenu1")->setLayout(itens);
    for (const ItemTirarTabela& item : itensTirarTabela()) {
        QAction* a = menu->addAction(QString::fromStdString(item.caption));
        a->setObjectName(item.nome);
        connect(a, &QAction::triggered, this, [this, &item] {
            lote_.guarded([&] { lote_.TirarTabelaClick(item); });
            binding_.refreshAll();
        });
    }
    b.button("btnPromo")->setMenu(menu);

    // The results view: the variants of the current line, under the grid.
    QGroupBox* variantes = b.groupBox("pnVariantes");
    auto* gradeVariantes = qobject_cast<QTableView*>(b.widget("gridVariantes"));
    gradeVariantes->setMinimumHeight(gradeVariantes->verticalHeader()->defaultSectionSize() * 3 +
                                     gradeVariantes->horizontalHeader()->sizeHint().height() + 4);
    variantes->setMaximumHeight(kAlturaPaineis);
    (new QVBoxLayout(variantes))->addWidget(gradeVariantes);
    // A double click on a line opens its variants.
    connect(grid_, &QTableView::doubleClicked, this, [this] {
        if (!lote_.resultados()) return;
        lote_.guarded([&] { lote_.AbreVariantes(); });
        binding_.refreshAll();
    });

    auto* v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addWidget(grid_, 1);
    v->addWidget(variantes);
    // The import's progress with its "Cancelar", shown while it runs.
    auto* importacao = new QHBoxLayout;
    importacao->addWidget(progresso, 1);
    importacao->addWidget(b.widget("btCancelarImportacao"));
    v->addLayout(importacao);
    // The import's report and "Todas as lojas" with a progress row per store, side by side and
    // of a bounded height, so that the window fits a small screen with thirteen stores.
    QGroupBox* lojas = b.groupBox("pnLojas");
    QLabel* linhasLojas = b.label("lblLojas");
    linhasLojas->setTextFormat(Qt::PlainText);
    linhasLojas->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* rolagemLojas = new QScrollArea;
    rolagemLojas->setObjectName("rolagemLojas");
    rolagemLojas->setWidget(linhasLojas);
    rolagemLojas->setWidgetResizable(true);
    rolagemLojas->setFrameShape(QFrame::NoFrame);
    (new QVBoxLayout(lojas))->addWidget(rolagemLojas);
    relatorio->setMaximumHeight(kAlturaPaineis);
    lojas->setMaximumHeight(kAlturaPaineis);
    auto* paineis = new QHBoxLayout;
    paineis->addWidget(relatorio, 3);
    paineis->addWidget(lojas, 2);
    v->addLayout(paineis);
    v->addLayout(resultados);
    v->addLayout(bottom);

    b.bindAll();
    b.applyTabOrder();
    b.refreshAll();
    frame->raise();
    resize(1200, 660);
}

void LoteDialog::placePanel() {
    if (!panel_ || !grid_) return;
    panel_->adjustSize();
    const QRect g = grid_->geometry();
    panel_->move(g.left() + 24, std::max(g.top() + 32, g.bottom() - panel_->height() - 32));
    panel_->raise();
}

bool LoteDialog::eventFilter(QObject* watched, QEvent* e) {
    if (watched == panel_ && e->type() == QEvent::Show) placePanel();
    return ModelDialog::eventFilter(watched, e);
}

void LoteDialog::resizeEvent(QResizeEvent* e) {
    ModelDialog::resizeEvent(e);
    placePanel();
}

void LoteDialog::closeEvent(QCloseEvent* e) {
    if (!lote_.closed()) lote_.guarded([&] { lote_.closeByUser(); });
    e->accept();
    QDialog::reject();
}

void LoteDialog::reject() {
    // Esc: the list screen has no cancel button; a results view closes, as its model says.
    if (!lote_.closed() && lote_.resultados()) {
        lote_.userKey(Key::Esc);
        binding_.refreshAll();
    }
    if (lote_.closed()) QDialog::reject();
}

bool LoteDialog::run(TFrmLote& model, QWidget* parent) {
    LoteDialog dlg(model, parent);
    return dlg.runModel();
}

} // namespace tarvelo::qt
