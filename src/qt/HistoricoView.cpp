#include "qt/HistoricoView.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QSplitter>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace tarvelo::qt {

namespace {

constexpr int kAVista = 4; // the cash price's column
constexpr int kCusto = 10; // the exit cost's column
constexpr int kLucro = 11; // the margin's column

} // namespace

HistoricoView::HistoricoView(TFormPrincipal& model, FormBinding& binding, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName("HistoricoView");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    QLabel* linha = binding.label(model.lblHistorico.name());
    linha->setWordWrap(false);
    v->addWidget(linha);

    // The table over the whole width, the chart under its rows: the columns fit without a
    // scroll bar at 1280 and 1366 pixels, and the room below the rows is the chart's.
    auto* split = new QSplitter(Qt::Vertical);
    table_ = qobject_cast<QTableView*>(binding.widget(model.gridHistorico));
    table_->setAlternatingRowColors(true);
    table_->setWordWrap(false);
    // The exit cost and the margin next to the cash price, in sight without scrolling the table.
    table_->horizontalHeader()->moveSection(kCusto, kAVista + 1);
    table_->horizontalHeader()->moveSection(kLucro, kAVista + 2);
    split->addWidget(table_);

    auto* chart = new QChart;
    chart->setTitle("Preço à vista, custo de saída e margem");
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    // Numbers on the axes as the screen writes them: "2.896", "33,3".
    chart->setLocalizeNumbers(true);
    chart->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    auto* view = new QChartView(chart);
    view->setObjectName("graficoHistorico");
    view->setRenderHint(QPainter::Antialiasing);
    // Dragging across the chart widens that stretch of time (saves of one day among months of
    // them); the right button goes back.
    view->setRubberBand(QChartView::HorizontalRubberBand);
    view->setMinimumHeight(220);
    view->setFocusPolicy(Qt::NoFocus); // the keyboard goes round the table and the buttons
    chartView_ = view;
    split->addWidget(view);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    // The table keeps a few rows in sight however short the panel is.
    table_->setMinimumHeight(table_->horizontalHeader()->sizeHint().height() +
                             4 * table_->verticalHeader()->defaultSectionSize() + 4);
    table_->installEventFilter(this);
    v->addWidget(split, 1);

    model_.OnHistorico = [this] { refresh(); };
    refresh();
}

HistoricoView::~HistoricoView() { model_.OnHistorico = nullptr; }

void HistoricoView::refresh() {
    // The rows come through the binding; the columns fit what they now hold.
    fitColumns();
    fillChart();
}

bool HistoricoView::eventFilter(QObject* watched, QEvent* e) {
    if (watched == table_ && e->type() == QEvent::Resize) fitColumns();
    return QWidget::eventFilter(watched, e);
}

void HistoricoView::fitColumns() {
    table_->resizeColumnsToContents();
    QHeaderView* h = table_->horizontalHeader();
    const int room = table_->viewport()->width();
    std::vector<std::pair<int, int>> largura; // column, width its contents want
    int total = 0;
    for (int c = 0; c < h->count(); ++c)
        if (!h->isSectionHidden(c)) {
            largura.push_back({c, h->sectionSize(c)});
            total += h->sectionSize(c);
        }
    if (room <= 0 || total <= room) return;
    // Too wide for the panel: the widest columns give way first, none below its title's width
    // (a cut cell shows whole in its tooltip).
    auto ate = [&](int c, int w, int teto) { return std::min(w, std::max(teto, h->sectionSizeHint(c))); };
    int teto = 0;
    for (auto [c, w] : largura) teto = std::max(teto, w);
    for (; teto > 40; teto -= 2) {
        int soma = 0;
        for (auto [c, w] : largura) soma += ate(c, w, teto);
        if (soma <= room) break;
    }
    for (auto [c, w] : largura) h->resizeSection(c, ate(c, w, teto));
}

void HistoricoView::fillChart() {
    auto* chart = static_cast<QChartView*>(chartView_)->chart();
    chart->removeAllSeries();
    for (QAbstractAxis* a : chart->axes()) {
        chart->removeAxis(a);
        delete a;
    }
    const auto& linhas = model_.historico;
    if (linhas.empty()) return;
    auto* vista = new QLineSeries;
    vista->setName("Preço à vista");
    auto* custo = new QLineSeries;
    custo->setName("Custo de saída");
    auto* lucro = new QLineSeries;
    lucro->setName("Margem (%)");
    double minV = 0, maxV = 0, minL = 0, maxL = 0;
    bool primeiro = true;
    // Oldest first along the time axis.
    for (auto it = linhas.rbegin(); it != linhas.rend(); ++it) {
        const double x = static_cast<double>(it->dataHora.toMSecsSinceEpoch());
        vista->append(x, it->vista);
        custo->append(x, it->custo);
        lucro->append(x, it->lucro);
        if (primeiro) {
            minV = std::min(it->vista, it->custo);
            maxV = std::max(it->vista, it->custo);
            minL = maxL = it->lucro;
            primeiro = false;
        }
        minV = std::min({minV, it->vista, it->custo});
        maxV = std::max({maxV, it->vista, it->custo});
        minL = std::min(minL, it->lucro);
        maxL = std::max(maxL, it->lucro);
    }
    for (QLineSeries* s : {vista, custo, lucro}) {
        s->setPointsVisible(true);
        chart->addSeries(s);
    }
    auto* eixoX = new QDateTimeAxis;
    eixoX->setTickCount(std::clamp(static_cast<int>(linhas.size()), 2, 5));
    const QDateTime fim = linhas.front().dataHora, inicio = linhas.back().dataHora;
    // The points spread by their time over the whole width, with a margin in proportion to the
    // time they cover, and the labels as fine as that time: hours within a day.
    const qint64 periodo = inicio.msecsTo(fim);
    const qint64 folga = std::max<qint64>(periodo / 50, 60 * 1000);
    eixoX->setRange(inicio.addMSecs(-folga), fim.addMSecs(folga));
    if (inicio.date() == fim.date()) {
        eixoX->setFormat("HH:mm");
        eixoX->setTitleText("Hora, " + inicio.toString("dd/MM/yyyy"));
    } else if (periodo < 7LL * 24 * 3600 * 1000) {
        eixoX->setFormat("dd/MM HH:mm");
        eixoX->setTitleText("Data e hora");
    } else {
        eixoX->setFormat("dd/MM/yy");
        eixoX->setTitleText("Data");
    }
    auto* eixoValor = new QValueAxis;
    eixoValor->setTitleText("R$");
    eixoValor->setLabelFormat("%.0f");
    const double folgaV = std::max(1.0, (maxV - minV) * 0.1);
    eixoValor->setRange(std::max(0.0, minV - folgaV), maxV + folgaV);
    auto* eixoLucro = new QValueAxis;
    eixoLucro->setTitleText("Margem (%)");
    eixoLucro->setLabelFormat("%.1f");
    const double folgaL = std::max(1.0, (maxL - minL) * 0.1);
    eixoLucro->setRange(minL - folgaL, maxL + folgaL);
    chart->addAxis(eixoX, Qt::AlignBottom);
    chart->addAxis(eixoValor, Qt::AlignLeft);
    chart->addAxis(eixoLucro, Qt::AlignRight);
    for (QLineSeries* s : {vista, custo, lucro}) s->attachAxis(eixoX);
    vista->attachAxis(eixoValor);
    custo->attachAxis(eixoValor);
    lucro->attachAxis(eixoLucro);

    // Hovering a point shows its calculation: date, user and values.
    for (QLineSeries* s : {vista, custo, lucro}) {
        connect(s, &QLineSeries::hovered, this, [this](const QPointF& p, bool state) {
            if (!state) {
                QToolTip::hideText();
                return;
            }
            const auto& linhas = model_.historico;
            const TFormPrincipal::LinhaHistorico* perto = nullptr;
            double melhor = 0;
            for (const auto& l : linhas) {
                const double d = std::abs(static_cast<double>(l.dataHora.toMSecsSinceEpoch()) - p.x());
                if (!perto || d < melhor) {
                    perto = &l;
                    melhor = d;
                }
            }
            if (!perto) return;
            const QString texto = QString("%1\n%2%3\nÀ vista: %4\nCusto de saída: %5\nMargem: %6%")
                                      .arg(QString::fromStdString(perto->textos[0]),
                                           QString::fromStdString(perto->usuario),
                                           perto->lote ? " (lote " + QString::fromStdString(perto->textos[3]) + ")"
                                                       : QString(),
                                           QString::fromStdString(perto->textos[4]),
                                           QString::fromStdString(perto->textos[10]),
                                           QString::fromStdString(perto->textos[11]));
            QToolTip::showText(QCursor::pos(), texto, chartView_);
        });
    }
}

} // namespace tarvelo::qt
