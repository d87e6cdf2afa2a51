/*
 * Arranges the widgets that a FormBinding supplies into rows, grids, tables, group boxes and
 * button rows. Controls are looked up by name, and a name the form lacks leaves a gap or a null
 * result instead of stopping the build. Captions and field rows are registered as companions of
 * their control, so its visibility carries over to them. The grid, table and button-row builders
 * return layouts not yet installed on a widget, and installing them gives the loose captions a
 * parent. The eliding label works out its shortened text afresh at each paint.
 */
#include "qt/FormLayout.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>

namespace tarvelo::qt {

namespace {

QLabel* makeCaption(FormBinding& b, Control& c, QWidget* field, const QString& caption) {
    auto* label = new QLabel(caption);
    label->setBuddy(field); // an "&" in the caption focuses the field
    b.addCompanion(c, label);
    return label;
}

// Equal limits mean the widget cannot grow, so callers align it within its space instead of
// letting it fill.
bool hasFixedWidth(const QWidget* w) { return w->minimumWidth() == w->maximumWidth(); }

} // namespace

QWidget* makeField(FormBinding& b, const std::string& name, const QString& caption, QWidget* parent) {
    Control* c = b.form().find(name);
    QWidget* field = c ? b.widget(*c) : nullptr;
    if (!field) return nullptr;
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!caption.isEmpty()) layout->addWidget(makeCaption(b, *c, field, caption));
    layout->addWidget(field);
    // Only a captionless field of free width fills the row; otherwise the stretch takes the spare
    // width and keeps caption and field together.
    if (hasFixedWidth(field) || !caption.isEmpty()) layout->addStretch();
    b.addCompanion(*c, row);
    return row;
}

QGridLayout* makeFieldGrid(FormBinding& b, const std::vector<FieldSpec>& fields, int columns) {
    auto* grid = new QGridLayout;
    // The column count divides below, so zero must not get through.
    if (columns < 1) columns = 1;
    for (size_t i = 0; i < fields.size(); ++i) {
        Control* c = b.form().find(fields[i].name);
        QWidget* field = c ? b.widget(*c) : nullptr;
        // Row and column come from the index, so a skipped field leaves its place empty and the
        // later ones do not move up.
        if (!field) continue;
        const int row = static_cast<int>(i) / columns;
        // Each pair takes two grid columns: with columns = 2, field 3 lands in row 1, its caption
        // in column 2 and its widget in column 3.
        const int col = static_cast<int>(i) % columns * 2;
        if (!fields[i].caption.isEmpty()) grid->addWidget(makeCaption(b, *c, field, fields[i].caption), row, col);
        grid->addWidget(field, row, col + 1, hasFixedWidth(field) ? Qt::AlignLeft : Qt::Alignment());
    }
    return grid;
}

// Column 0 holds the row captions, so headers[0] stands above them and headers[i + 1] above
// cells[i].
QGridLayout* makeTable(FormBinding& b, const QStringList& headers, const std::vector<TableRow>& rows) {
    auto* grid = new QGridLayout;
    const int top = headers.isEmpty() ? 0 : 1;
    for (int col = 0; col < headers.size(); ++col) {
        if (headers[col].isEmpty()) continue;
        auto* h = new QLabel(headers[col]);
        h->setAlignment(Qt::AlignCenter);
        grid->addWidget(h, 0, col, Qt::AlignBottom);
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        const int row = top + static_cast<int>(r);
        Control* first = nullptr;
        for (size_t i = 0; i < rows[r].cells.size(); ++i) {
            Control* c = rows[r].cells[i].empty() ? nullptr : b.form().find(rows[r].cells[i]);
            QWidget* cell = c ? b.widget(*c) : nullptr;
            if (!cell) continue;
            if (!first) first = c;
            grid->addWidget(cell, row, static_cast<int>(i) + 1,
                            hasFixedWidth(cell) ? Qt::AlignHCenter : Qt::Alignment());
        }
        if (rows[r].caption.isEmpty()) continue;
        // A row without any bound cell gets a plain label, which follows no control's visibility.
        auto* caption = first ? makeCaption(b, *first, b.widget(*first), rows[r].caption) : new QLabel(rows[r].caption);
        grid->addWidget(caption, row, 0);
    }
    grid->setColumnStretch(grid->columnCount(), 1); // the cells stay together on the left
    return grid;
}

QGroupBox* makeGroup(const QString& title, QLayout* content, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    if (content) box->setLayout(content);
    return box;
}

QGroupBox* makeGroup(FormBinding& b, const std::string& panelName, QLayout* content) {
    // The cast gives null when the panel is bound to something else, such as a QLabel; content
    // then stays with the caller.
    auto* box = qobject_cast<QGroupBox*>(b.widget(panelName));
    // Qt refuses a second layout on a widget, so the box must not have one yet.
    if (box && content) box->setLayout(content);
    return box;
}

QBoxLayout* makeButtonRow(FormBinding& b, const std::vector<std::string>& names) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (const auto& n : names)
        if (QWidget* w = b.widget(n)) row->addWidget(w);
    return row;
}

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Ignored makes layouts disregard the text's width, so a long text cannot push its neighbours
    // aside.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

// QLabel's own painting is not called, since it would draw the whole text; a frame or pixmap set
// on the label would not show.
void ElidedLabel::paintEvent(QPaintEvent*) {
    updateTip();
    QPainter p(this);
    style()->drawItemText(&p, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(), shownText(),
                          foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    updateTip();
}

bool ElidedLabel::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) updateTip(); // the text may have changed since the last paint
    return QLabel::event(e);
}

void ElidedLabel::updateTip() {
    const QString tip = shownText() == text() ? QString() : text();
    // Compared first because this runs at every paint, and setting a tooltip sends a change event
    // each time.
    if (toolTip() != tip) setToolTip(tip);
}

ElidedLabel* makeElidedLabel(FormBinding& b, const std::string& name) {
    Control* c = b.form().find(name);
    if (!c) return nullptr;
    auto* label = new ElidedLabel(b.root());
    // The binding finds widgets by this object name.
    label->setObjectName(QString::fromStdString(name));
    b.bind(*c, label);
    return label;
}

} // namespace tarvelo::qt
