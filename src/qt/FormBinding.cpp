#include "qt/FormBinding.h"

#include <QHeaderView>
#include <QTableWidget>

#include "qt/GridModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolTip>

namespace tarvelo::qt {

namespace {

// The text last put into a plain text view, as the model had it.
constexpr const char* kTextShown = "tarveloTextShown";

struct Counter {
    explicit Counter(int& n) : n_(n) { ++n_; }
    ~Counter() { --n_; }
    int& n_;
};

QColor toQColor(uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Visible (enabled) here and in every model parent: widgets need not nest like the model.
bool chainVisible(const Control& c) {
    for (const Control* p = &c; p; p = p->parent())
        if (!p->visible()) return false;
    return true;
}

bool chainEnabled(const Control& c) {
    for (const Control* p = &c; p; p = p->parent())
        if (!p->enabled()) return false;
    return true;
}

bool inside(const Control& c, const Control& container) {
    for (const Control* p = c.parent(); p; p = p->parent())
        if (p == &container) return true;
    return false;
}

// Model positions count characters; a QLineEdit counts UTF-16 units.
int utf16Position(const QString& text, int chars) {
    int i = 0;
    for (int n = 0; n < chars && i < text.size(); ++n) i += text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    return i;
}

int charPosition(const QString& text, int units) {
    int n = 0;
    for (int i = 0; i < units && i < text.size(); ++i) n += !text[i].isLowSurrogate();
    return n;
}

// The anchor and the cursor of a line edit's selection, in UTF-16 units.
std::pair<int, int> anchorAndCursor(const QLineEdit* le) {
    const int cursor = le->cursorPosition();
    if (!le->hasSelectedText()) return {cursor, cursor};
    const int start = le->selectionStart();
    return {cursor == start ? start + le->selectionLength() : start, cursor};
}

// The clipboard of the window system.
class SystemClipboard : public Clipboard {
public:
    std::string text() const override { return QGuiApplication::clipboard()->text().toStdString(); }
    void setText(const std::string& t) override { QGuiApplication::clipboard()->setText(QString::fromStdString(t)); }
};

// Whether a line edit's text is wider than the room it has for it (its frame and margins off).
bool textCut(const QLineEdit* le) {
    const QMargins m = le->textMargins();
    const int frame = le->hasFrame() ? le->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, le) : 0;
    const int room = le->contentsRect().width() - m.left() - m.right() - 2 * frame - 4;
    return le->fontMetrics().horizontalAdvance(le->text()) > room;
}

// A field the model's focus is not on shows its text from the start, so that a value wider
// than the field keeps its sign and leading digits in sight; a selection stays as it is.
void showFromStart(QLineEdit* le) {
    if (le->hasSelectedText()) {
        const int start = le->selectionStart();
        const int length = static_cast<int>(le->selectedText().size());
        le->setSelection(start + length, -length); // the caret at the selection's start
    } else {
        le->setCursorPosition(0);
    }
}

// The characters a user means to type: everything but control characters.
QString printable(const QString& text) {
    QString out;
    for (QChar ch : text)
        if (ch.unicode() >= 0x20 && ch.unicode() != 0x7f) out += ch;
    return out;
}

// A width that fits the largest number the field shows, for fields the binding creates.
int numericWidth(const Edit& e, const QFontMetrics& fm) {
    if (e.width() > 0) return e.width();
    QString sample;
    const QString decimals(e.decimals(), QChar('9'));
    switch (e.kind()) {
    case FieldKind::Money: sample = "9.999.999," + decimals; break;
    case FieldKind::Float: sample = "99999," + decimals; break;
    case FieldKind::Integer: sample = "99999999"; break;
    case FieldKind::Date: sample = "00/00/0000"; break;
    case FieldKind::Text: return 0;
    }
    return fm.horizontalAdvance(sample) + 16;
}

// The text a key press types: none while Ctrl, Alt or Meta is held (those are commands).
QString typedText(const QKeyEvent* ev) {
    if (ev->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return {};
    return printable(ev->text());
}

bool modelKey(int qtKey, Key& k) {
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: k = Key::Enter; return true;
    case Qt::Key_Escape: k = Key::Esc; return true;
    case Qt::Key_Backspace: k = Key::Backspace; return true;
    case Qt::Key_F5: k = Key::F5; return true;
    case Qt::Key_F6: k = Key::F6; return true;
    case Qt::Key_F7: k = Key::F7; return true;
    case Qt::Key_F8: k = Key::F8; return true;
    case Qt::Key_F9: k = Key::F9; return true;
    default: return false;
    }
}

// The editing keys of a text field that the model carries out on its caret and selection.
bool editingKey(const QKeyEvent* ev, Key& k) {
    static const std::pair<QKeySequence::StandardKey, Key> kKeys[] = {
        {QKeySequence::MoveToPreviousChar, Key::Left},
        {QKeySequence::MoveToNextChar, Key::Right},
        {QKeySequence::MoveToStartOfLine, Key::Home},
        {QKeySequence::MoveToEndOfLine, Key::End},
        {QKeySequence::SelectPreviousChar, Key::ShiftLeft},
        {QKeySequence::SelectNextChar, Key::ShiftRight},
        {QKeySequence::SelectStartOfLine, Key::ShiftHome},
        {QKeySequence::SelectEndOfLine, Key::ShiftEnd},
        {QKeySequence::SelectAll, Key::SelectAll},
        {QKeySequence::Cut, Key::Cut},
        {QKeySequence::Copy, Key::Copy},
        {QKeySequence::Paste, Key::Paste},
        {QKeySequence::Delete, Key::Delete},
    };
    for (const auto& [seq, key] : kKeys)
        if (ev->matches(seq)) {
            k = key;
            return true;
        }
    // Home and End move within the one line of a field wherever the platform binds them.
    const auto mods = ev->modifiers() & ~Qt::KeypadModifier;
    if ((ev->key() == Qt::Key_Home || ev->key() == Qt::Key_End) &&
        (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
        const bool home = ev->key() == Qt::Key_Home;
        k = mods == Qt::ShiftModifier ? (home ? Key::ShiftHome : Key::ShiftEnd) : (home ? Key::Home : Key::End);
        return true;
    }
    return false;
}

// The movement keys as the model takes them: a radio group's arrows, a table's rows.
bool modelMovementKey(int qtKey, Key& k) {
    switch (qtKey) {
    case Qt::Key_Left: k = Key::Left; return true;
    case Qt::Key_Right: k = Key::Right; return true;
    case Qt::Key_Up: k = Key::Up; return true;
    case Qt::Key_Down: k = Key::Down; return true;
    case Qt::Key_Home: k = Key::Home; return true;
    case Qt::Key_End: k = Key::End; return true;
    case Qt::Key_PageUp: k = Key::PageUp; return true;
    case Qt::Key_PageDown: k = Key::PageDown; return true;
    default: return false;
    }
}

bool navigationKey(int qtKey) {
    Key k;
    return modelMovementKey(qtKey, k);
}

} // namespace

FormBinding::FormBinding(Form& form, QWidget* root)
    : form_(form), root_(root), clipboard_(std::make_unique<SystemClipboard>()) {
    Q_ASSERT(root);
    root_->installEventFilter(this); // keys that reach the screen while no field has the keyboard
    typeAheadTimer_ = new QTimer(this);
    typeAheadTimer_->setSingleShot(true);
    connect(typeAheadTimer_, &QTimer::timeout, this, [this] {
        if (applying_ || inUser_) {
            typeAheadTimer_->start(50); // an action is running: the interval ends after it
            return;
        }
        fromUser([&] { form_.userTimePassed(); });
    });
    form_.setObserver(this);
    form_.setClipboard(clipboard_.get());
}

FormBinding::~FormBinding() {
    if (form_.observer() == this) form_.setObserver(nullptr);
    if (&form_.clipboard() == clipboard_.get()) form_.setClipboard(nullptr);
}

template <class F>
void FormBinding::fromUser(F&& f) {
    {
        Counter user(inUser_);
        f();
    }
    if (inUser_ == 0) settle();
}

QWidget* FormBinding::widget(const std::string& name) {
    Control* c = form_.find(name);
    return c ? widget(*c) : nullptr;
}

QWidget* FormBinding::widget(Control& c) {
    if (QWidget* w = boundWidget(c)) return w;
    if (QWidget* found = root_->findChild<QWidget*>(QString::fromStdString(c.name()))) {
        bind(c, found);
        return found;
    }
    return create(c);
}

QWidget* FormBinding::create(Control& c) {
    QWidget* w = nullptr;
    switch (c.type()) {
    case ControlType::Edit: {
        auto* le = new QLineEdit(root_);
        const auto& e = static_cast<const Edit&>(c);
        if (int width = numericWidth(e, le->fontMetrics()); width > 0) le->setFixedWidth(width);
        w = le;
        break;
    }
    case ControlType::CheckBox: w = new QCheckBox(root_); break;
    case ControlType::RadioButton: {
        auto* rb = new QRadioButton(root_);
        rb->setAutoExclusive(false); // the model decides which buttons are on
        w = rb;
        break;
    }
    case ControlType::ComboBox: w = new QComboBox(root_); break;
    case ControlType::Label: {
        auto* lb = new QLabel(root_);
        lb->setTextFormat(Qt::PlainText); // product names and messages are never markup
        w = lb;
        break;
    }
    case ControlType::Button: {
        auto* pb = new QPushButton(root_);
        pb->setAutoDefault(false); // Enter goes to the model, never to a default button
        w = pb;
        break;
    }
    case ControlType::Panel: w = new QGroupBox(root_); break;
    case ControlType::Grid: {
        const auto& g = static_cast<const Grid&>(c);
        auto* t = new QTableWidget(0, static_cast<int>(g.columns().size()), root_);
        QStringList titles;
        for (const auto& col : g.columns()) titles << QString::fromStdString(col);
        t->setHorizontalHeaderLabels(titles);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers); // shows, never edits
        t->setSelectionMode(QAbstractItemView::NoSelection);
        t->verticalHeader()->hide();
        t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        t->horizontalHeader()->setStretchLastSection(true);
        t->setWordWrap(false);
        w = t;
        break;
    }
    case ControlType::DataGrid: {
        auto* tv = new QTableView(root_);
        tv->setSelectionBehavior(QAbstractItemView::SelectRows);
        tv->setSelectionMode(QAbstractItemView::SingleSelection);
        tv->verticalHeader()->setDefaultSectionSize(tv->fontMetrics().height() + 6);
        tv->verticalHeader()->hide();
        w = tv;
        break;
    }
    case ControlType::ProgressBar: w = new QProgressBar(root_); break;
    }
    w->setObjectName(QString::fromStdString(c.name()));
    bind(c, w);
    return w;
}

void FormBinding::bind(Control& c, QWidget* w) {
    Binding& b = bindings_[&c];
    if (b.widget && b.widget != w) {
        b.widget->removeEventFilter(this);
        disconnect(b.widget, nullptr, this, nullptr);
        byWidget_.erase(b.widget.data());
    }
    b.control = &c;
    b.widget = w;
    byWidget_[w] = &c;
    w->installEventFilter(this);
    connect(w, &QObject::destroyed, this, [this](QObject* o) { forget(o); });

    Control* cp = &c;
    if (auto* le = qobject_cast<QLineEdit*>(w)) {
        // The model owns the text: no menu, drag or drop may change it behind the model's back.
        le->setContextMenuPolicy(Qt::NoContextMenu);
        le->setAcceptDrops(false);
        le->setDragEnabled(false);
        connect(le, &QLineEdit::textEdited, this, [this, cp] { onTextEdited(*cp); });
        // A click or a drag of the mouse moves the caret and the selection: the model follows.
        connect(le, &QLineEdit::selectionChanged, this, [this, cp] { onSelectionChanged(*cp); });
        connect(le, &QLineEdit::cursorPositionChanged, this, [this, cp] { onSelectionChanged(*cp); });
    } else if (auto* ab = qobject_cast<QAbstractButton*>(w)) {
        if (c.type() == ControlType::CheckBox || c.type() == ControlType::RadioButton) {
            ab->setCheckable(true);
            connect(ab, &QAbstractButton::clicked, this, [this, cp, w] { onCheckClicked(*cp, w); });
        } else {
            connect(ab, &QAbstractButton::clicked, this, [this, cp] {
                if (applying_ || inUser_) return;
                fromUser([&] { form_.userClick(*cp); });
            });
        }
    } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
        connect(cb, &QComboBox::activated, this, [this, cp](int i) { onComboActivated(*cp, i); });
    } else if (auto* tv = qobject_cast<QTableView*>(w); tv && c.type() == ControlType::DataGrid) {
        bindGrid(static_cast<DataGrid&>(c), tv);
    }
    apply(b);
}

void FormBinding::bindGrid(DataGrid& g, QTableView* tv) {
    auto* model = new GridModel(
        g,
        [this, &g](int row, const std::string& field, const std::string& text) {
            fromUser([&] { form_.userEditCell(g, row, field, text); });
        },
        tv);
    tv->setModel(model);
    tv->setItemDelegate(new GridDelegate(tv));
    connect(tv->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this, &g](const QModelIndex& now) {
        if (applying_ || inUser_ || !now.isValid() || !g.data() || g.data()->currentRow() == now.row()) return;
        fromUser([&] { form_.userSelectRow(g, now.row()); });
    });
}

void FormBinding::bindAll() {
    for (Control* c : form_.controls()) widget(*c);
}

template <class T>
static T* typed(FormBinding& b, const std::string& name) {
    return qobject_cast<T*>(b.widget(name));
}

QLineEdit* FormBinding::lineEdit(const std::string& name) { return typed<QLineEdit>(*this, name); }
QCheckBox* FormBinding::checkBox(const std::string& name) { return typed<QCheckBox>(*this, name); }
QRadioButton* FormBinding::radioButton(const std::string& name) { return typed<QRadioButton>(*this, name); }
QComboBox* FormBinding::comboBox(const std::string& name) { return typed<QComboBox>(*this, name); }
QLabel* FormBinding::label(const std::string& name) { return typed<QLabel>(*this, name); }
QPushButton* FormBinding::button(const std::string& name) { return typed<QPushButton>(*this, name); }
QGroupBox* FormBinding::groupBox(const std::string& name) { return typed<QGroupBox>(*this, name); }

QWidget* FormBinding::boundWidget(const Control& c) const {
    auto it = bindings_.find(&c);
    return it == bindings_.end() ? nullptr : it->second.widget.data();
}

Control* FormBinding::controlOf(const QObject* w) const {
    auto it = byWidget_.find(w);
    return it == byWidget_.end() ? nullptr : it->second;
}

void FormBinding::addCompanion(Control& c, QWidget* w) {
    Binding& b = bindings_[&c];
    b.control = &c;
    b.companions.emplace_back(w);
    apply(b);
}

void FormBinding::forget(QObject* w) { byWidget_.erase(w); }

void FormBinding::applyTabOrder() {
    QWidget* prev = nullptr;
    for (Control* c : form_.tabOrder()) {
        QWidget* w = boundWidget(*c);
        if (!w) continue;
        if (prev && prev->window() == w->window()) QWidget::setTabOrder(prev, w);
        prev = w;
    }
}

void FormBinding::refresh(Control& c) {
    if (auto it = bindings_.find(&c); it != bindings_.end()) apply(it->second);
    if (c.type() != ControlType::Panel) return;
    for (auto& [control, b] : bindings_)
        if (inside(*control, c)) apply(b);
}

void FormBinding::refreshAll() {
    for (auto& [control, b] : bindings_) apply(b);
    if (root_->isWindow() && !form_.caption.empty()) root_->setWindowTitle(QString::fromStdString(form_.caption));
}

void FormBinding::apply(Binding& b) {
    Counter guard(applying_);
    const bool visible = chainVisible(*b.control);
    auto show = [visible](QWidget* w) {
        // A widget without a parent yet stays unshown: showing it would open a window.
        if (!visible) {
            if (!w->isHidden()) w->hide();
        } else if (w->isHidden() && !w->isWindow()) {
            w->show();
        }
    };
    for (auto& comp : b.companions)
        if (comp) show(comp);
    if (b.widget) {
        show(b.widget);
        applyOne(*b.control, b.widget);
    }
}

void FormBinding::applyOne(Control& c, QWidget* w) {
    w->setEnabled(chainEnabled(c));
    applyFocusPolicy(c, w);
    applyColors(c, w);
    const QString caption = QString::fromStdString(c.caption());

    switch (c.type()) {
    case ControlType::Edit: {
        auto& e = static_cast<Edit&>(c);
        const QString text = QString::fromStdString(e.text());
        if (auto* le = qobject_cast<QLineEdit*>(w)) {
            if (le->text() != text) le->setText(text);
            le->setReadOnly(e.readOnly());
            const bool right = e.rightAligned || (moneyRight_ && e.kind() == FieldKind::Money) ||
                               (numericRight_ && e.numeric());
            le->setAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
            syncSelectionToWidget(e);
            Counter guard(applying_);
            if (form_.focused() != &e) showFromStart(le);
        } else if (auto* lb = qobject_cast<QLabel*>(w)) {
            lb->setText(text);
        }
        break;
    }
    case ControlType::CheckBox:
    case ControlType::RadioButton: {
        const bool checked = c.type() == ControlType::CheckBox ? static_cast<CheckBox&>(c).checked()
                                                               : static_cast<RadioButton&>(c).checked();
        if (auto* ab = qobject_cast<QAbstractButton*>(w)) {
            ab->setText(caption);
            ab->setChecked(checked);
        }
        break;
    }
    case ControlType::ComboBox: {
        auto& cb = static_cast<ComboBox&>(c);
        if (auto* qc = qobject_cast<QComboBox*>(w)) {
            QStringList items;
            for (const auto& s : cb.items()) items << QString::fromStdString(s);
            bool same = qc->count() == items.size();
            for (int i = 0; same && i < items.size(); ++i) same = qc->itemText(i) == items[i];
            if (!same) {
                qc->clear();
                qc->addItems(items);
            }
            // A text that is not one of the items shows as the placeholder of "no item".
            qc->setPlaceholderText(cb.itemIndex() < 0 ? QString::fromStdString(cb.text()) : QString());
            qc->setCurrentIndex(cb.itemIndex());
        }
        break;
    }
    case ControlType::Label:
        if (auto* lb = qobject_cast<QLabel*>(w)) lb->setText(caption);
        else if (auto* pt = qobject_cast<QPlainTextEdit*>(w); pt && pt->property(kTextShown).toString() != caption) {
            // Only a new text: setting one scrolls back to the top. The view's own text is no
            // measure, for it turns a no-break space into a blank.
            pt->setPlainText(caption);
            pt->setProperty(kTextShown, caption);
        }
        break;
    case ControlType::Button:
        if (auto* ab = qobject_cast<QAbstractButton*>(w)) ab->setText(caption);
        break;
    case ControlType::Panel:
        if (auto* gb = qobject_cast<QGroupBox*>(w)) gb->setTitle(caption);
        else if (auto* lb = qobject_cast<QLabel*>(w)) lb->setText(caption);
        break;
    case ControlType::Grid:
        if (auto* t = qobject_cast<QTableWidget*>(w)) {
            const auto& g = static_cast<const Grid&>(c);
            t->setRowCount(static_cast<int>(g.rows().size()));
            for (int r = 0; r < t->rowCount(); ++r) {
                const Grid::Row& row = g.rows()[r];
                for (int col = 0; col < t->columnCount(); ++col) {
                    const Grid::Cell cell = col < static_cast<int>(row.size()) ? row[col] : Grid::Cell{};
                    auto* item = new QTableWidgetItem(QString::fromStdString(cell.text));
                    // Figures to the right, names to the left; a marked cell stands out.
                    const bool figure = !cell.text.empty() &&
                                        (std::isdigit(static_cast<unsigned char>(cell.text[0])) || cell.text[0] == '-');
                    item->setTextAlignment((figure && col > 0 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
                    if (cell.marked) {
                        item->setForeground(QColor(0xC0, 0, 0));
                        QFont f = item->font();
                        f.setBold(true);
                        item->setFont(f);
                    }
                    t->setItem(r, col, item);
                }
            }
        }
        break;
    case ControlType::DataGrid:
        if (auto* tv = qobject_cast<QTableView*>(w)) applyGrid(static_cast<DataGrid&>(c), tv);
        break;
    case ControlType::ProgressBar:
        if (auto* pb = qobject_cast<QProgressBar*>(w)) {
            auto& p = static_cast<ProgressBar&>(c);
            pb->setRange(p.minimum(), p.maximum());
            if (pb->value() != p.position()) {
                // setValue paints the bar at once, and with it all of the window that waits to
                // be painted (a grid of new rows): the bar is painted with the rest instead.
                pb->setUpdatesEnabled(false);
                pb->setValue(p.position());
                pb->setUpdatesEnabled(true);
            }
        }
        break;
    }
}

void FormBinding::applyGrid(DataGrid& g, QTableView* tv) {
    auto* model = qobject_cast<GridModel*>(tv->model());
    if (!model) return;
    model->refresh();
    tv->setEditTriggers(g.readOnly() ? QAbstractItemView::NoEditTriggers
                                     : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                           QAbstractItemView::AnyKeyPressed);
    const auto& cols = g.columns();
    for (int i = 0; i < static_cast<int>(cols.size()); ++i) {
        tv->setColumnHidden(i, !cols[i].visible);
        if (cols[i].width > 0 && tv->columnWidth(i) != cols[i].width) tv->setColumnWidth(i, cols[i].width);
    }
    const int row = g.data() ? g.data()->currentRow() : -1;
    const QModelIndex cur = tv->currentIndex();
    if (row < 0 && cur.isValid()) {
        tv->selectionModel()->clearCurrentIndex(); // no row chosen in the model: none in the table
        tv->clearSelection();
    }
    if (row >= 0 && row < model->rowCount() && (!cur.isValid() || cur.row() != row)) {
        int col = cur.isValid() ? cur.column() : 0;
        while (col < static_cast<int>(cols.size()) && !cols[col].visible) ++col;
        // A current row that moves while rows arrive leaves the user's scrolling alone.
        const bool rola = tv->hasAutoScroll();
        tv->setAutoScroll(g.scrollToCurrent);
        if (col < static_cast<int>(cols.size()))
            tv->selectionModel()->setCurrentIndex(model->index(row, col),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        tv->setAutoScroll(rola);
    }
}

void FormBinding::applyFocusPolicy(Control& c, QWidget* w) {
    if (c.type() == ControlType::Label || c.type() == ControlType::Panel) return;
    if (c.type() == ControlType::Grid || noFocus_.count(&c)) {
        w->setFocusPolicy(Qt::NoFocus); // read-only tables and tool buttons stay out of the keyboard's way
        return;
    }
    if (c.type() == ControlType::ProgressBar) return;
    w->setFocusPolicy(c.tabStop() ? Qt::StrongFocus : Qt::ClickFocus);
}

void FormBinding::applyColors(Control& c, QWidget* w) {
    const QColor bg = toQColor(c.color());
    const QColor fg = toQColor(c.fontColor());
    QPalette p = w->palette();
    // Disabled fields and buttons keep the style's greyed text and background, so that they
    // look disabled whatever colour the screen gives them.
    auto setEnabledColor = [&](QPalette::ColorRole r, const QColor& color) {
        p.setColor(QPalette::Active, r, color);
        p.setColor(QPalette::Inactive, r, color);
    };
    auto setText = [&](QPalette::ColorRole r) { setEnabledColor(r, fg); };
    switch (c.type()) {
    case ControlType::Grid: return; // the table keeps the style's colours
    case ControlType::Edit:
    case ControlType::ComboBox:
        setEnabledColor(QPalette::Base, bg);
        setText(QPalette::Text);
        if (c.type() == ControlType::ComboBox) {
            setEnabledColor(QPalette::Button, bg);
            setText(QPalette::ButtonText);
        }
        break;
    case ControlType::Button:
        setEnabledColor(QPalette::Button, bg);
        setText(QPalette::ButtonText);
        break;
    case ControlType::DataGrid:
    case ControlType::ProgressBar: break;
    case ControlType::Label:
    case ControlType::CheckBox:
    case ControlType::RadioButton:
    case ControlType::Panel: {
        setText(QPalette::WindowText);
        // White is these controls' default and means "the colour of what is behind".
        const bool fill = c.type() == ControlType::Panel || c.color() != color::White;
        if (fill) p.setColor(QPalette::Window, bg);
        w->setAutoFillBackground(fill);
        break;
    }
    }
    w->setPalette(p);
}

void FormBinding::controlChanged(Control& c) { refresh(c); }

void FormBinding::focusChanged(Control* now) {
    // During a user action the widget focus moves once, to where the model ends up.
    if (inUser_ > 0) return;
    moveWidgetFocus(now);
}

void FormBinding::repaint() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
void FormBinding::repaintWithInput() {
    // A long step asks often (an import: every block of rows); a pass that paints the whole
    // screen costs more than the rows between two asks, so it runs at most once in this time.
    constexpr qint64 kMsBetweenPasses = 100;
    if (sinceInputPass_.isValid() && !sinceInputPass_.hasExpired(kMsBetweenPasses)) return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    sinceInputPass_.start();
}

void FormBinding::settle() {
    if (const int ms = form_.typeAheadRemainingMs(); ms >= 0) typeAheadTimer_->start(ms + 1);
    else typeAheadTimer_->stop();
    Control* now = form_.focused();
    moveWidgetFocus(now);
    if (now && now->type() == ControlType::Edit) syncSelectionToWidget(static_cast<Edit&>(*now));
    if (form_.closed() && root_ && root_->window()->isVisible()) root_->window()->hide();
}

void FormBinding::moveWidgetFocus(Control* target) {
    Counter guard(applying_);
    if (QWidget* w = target ? boundWidget(*target) : nullptr) {
        if (!w->hasFocus()) w->setFocus(Qt::OtherFocusReason);
    } else if (target) {
        // The model's focus is on a control without a widget: no bound widget may look focused.
        if (QWidget* f = QApplication::focusWidget(); f && controlOf(f)) f->clearFocus();
    }
}

void FormBinding::syncSelectionToWidget(Edit& e) {
    auto* le = qobject_cast<QLineEdit*>(boundWidget(e));
    if (!le || le->text().toStdString() != e.text()) return;
    Counter guard(applying_);
    const QString text = le->text();
    const int anchor = utf16Position(text, e.caret() == e.selStart() ? e.selStart() + e.selLength() : e.selStart());
    const int cursor = utf16Position(text, e.caret());
    if (anchorAndCursor(le) == std::pair(anchor, cursor)) return;
    if (anchor == cursor) {
        le->deselect();
        le->setCursorPosition(cursor);
    } else {
        le->setSelection(anchor, cursor - anchor);
    }
}

void FormBinding::syncSelectionFromWidget(Edit& e, QLineEdit* le) {
    const QString text = le->text();
    if (text.toStdString() != e.text()) return;
    const auto [anchor, cursor] = anchorAndCursor(le);
    const int a = charPosition(text, anchor);
    e.setSelection(a, charPosition(text, cursor) - a);
}

bool FormBinding::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && confinedTab(static_cast<QKeyEvent*>(event))) return true;
    if (watched == root_ && event->type() == QEvent::KeyPress)
        return handleKeyWithoutField(static_cast<QKeyEvent*>(event));
    Control* c = controlOf(watched);
    if (!c) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::MouseButtonPress && !w->isEnabled()) {
        takeKeysAway(*c);
        return false;
    }
    switch (event->type()) {
    case QEvent::KeyPress: return handleKey(*c, w, static_cast<QKeyEvent*>(event));
    case QEvent::InputMethod:
        if (c->type() == ControlType::Edit && qobject_cast<QLineEdit*>(w)) {
            auto* im = static_cast<QInputMethodEvent*>(event);
            if (!im->commitString().isEmpty() && !applying_ && !inUser_ && ensureModelFocus(*c))
                typeText(printable(im->commitString()));
            return true; // composing text stays out of the widget: the model owns it
        }
        return false;
    case QEvent::FocusIn: {
        handleFocusIn(*c, w, static_cast<QFocusEvent*>(event));
        // When the focus was sent elsewhere meanwhile, this widget must not act as focused.
        return QApplication::focusWidget() != w && w->window()->isActiveWindow();
    }
    case QEvent::FocusOut: {
        // Leaving the field for another one (not for a box or a menu over it) shows its start.
        const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
        if (auto* le = qobject_cast<QLineEdit*>(w);
            le && why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason) {
            Counter guard(applying_);
            showFromStart(le);
        }
        return false;
    }
    case QEvent::Resize:
        if (auto* le = qobject_cast<QLineEdit*>(w); le && form_.focused() != c) {
            Counter guard(applying_);
            showFromStart(le);
        }
        return false;
    case QEvent::ToolTip:
        // A text wider than its field shows whole in the tooltip, above the field's own hint.
        if (auto* le = qobject_cast<QLineEdit*>(w); le && textCut(le)) {
            const QString tip = le->toolTip().isEmpty() ? le->text() : le->text() + "\n" + le->toolTip();
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, le);
            return true;
        }
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
        return handleMousePress(*c, w);
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
        return handleMouseRelease(*c, w, static_cast<QMouseEvent*>(event));
    default: return false;
    }
}

void FormBinding::takeKeysAway(const Control& c) {
    // A click on a disabled field leaves no field with the keyboard: what is typed next must not
    // go into the field that had it.
    if (c.type() != ControlType::Edit && c.type() != ControlType::ComboBox) return;
    if (QWidget* f = QApplication::focusWidget(); f && controlOf(f) && root_) root_->setFocus(Qt::MouseFocusReason);
}

bool FormBinding::handleKeyWithoutField(QKeyEvent* ev) {
    QWidget* f = QApplication::focusWidget();
    if (f && f != root_) return false;                                          // a key of a child that it passed on
    if (ev->key() == Qt::Key_Tab || ev->key() == Qt::Key_Backtab) return false; // Tab finds a field again
    // Only the screen-wide keys reach the model; nothing is typed anywhere.
    Key k;
    const bool screenKey = modelKey(ev->key(), k) && k != Key::Enter && k != Key::Backspace;
    if (screenKey && !applying_ && !inUser_) fromUser([&] { form_.userKey(k); });
    return true;
}

bool FormBinding::confinedTab(QKeyEvent* ev) {
    // While the model keeps the focus in a ring, Tab goes round it there, not along the window's
    // focus chain to what lies behind.
    if ((ev->key() != Qt::Key_Tab && ev->key() != Qt::Key_Backtab) || !form_.focusConfined()) return false;
    if (!applying_ && !inUser_) fromUser([&] { form_.userKey(ev->key() == Qt::Key_Tab ? Key::Tab : Key::BackTab); });
    return true;
}

bool FormBinding::ensureModelFocus(Control& c) {
    if (form_.focused() == &c) return true;
    if (!c.canFocus()) return false;
    fromUser([&] { form_.userFocus(c); });
    return form_.focused() == &c;
}

void FormBinding::typeText(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty()) return;
    // The model's keys are bytes of UTF-8: a character beyond ASCII arrives as several keys.
    fromUser([&] {
        for (char b : bytes) form_.userKey(Key::Char, b);
    });
}

bool FormBinding::handleKey(Control& c, QWidget* w, QKeyEvent* ev) {
    if (applying_) return false;
    if (c.type() == ControlType::DataGrid && !c.readOnly()) return false; // moving and editing are the table's own
    if (inUser_) return true;                                             // the model is busy with an earlier action
    if (c.type() == ControlType::Edit)
        if (auto* le = qobject_cast<QLineEdit*>(w)) return handleEditKey(static_cast<Edit&>(c), le, ev);

    Key k;
    if (c.type() == ControlType::DataGrid) {
        // A read-only table's row is the model's: the keys that choose it and Enter go there;
        // Left and Right still scroll its columns.
        const bool sideways = ev->key() == Qt::Key_Left || ev->key() == Qt::Key_Right;
        if (sideways || (!modelMovementKey(ev->key(), k) && !modelKey(ev->key(), k))) return false;
        if (auto* tv = qobject_cast<QTableView*>(w)) {
            const int rowHeight = std::max(1, tv->verticalHeader()->defaultSectionSize());
            static_cast<DataGrid&>(c).pageRows = std::max(1, tv->viewport()->height() / rowHeight); // the rows in sight
        }
        if (ensureModelFocus(c)) fromUser([&] { form_.userKey(k); });
        return true;
    }
    if (c.type() == ControlType::RadioButton && modelMovementKey(ev->key(), k)) {
        // The arrows move the choice within the group, in the model.
        if (ensureModelFocus(c)) fromUser([&] { form_.userKey(k); });
        return true;
    }
    const bool special = modelKey(ev->key(), k);
    const QString text = special ? QString() : typedText(ev);
    if (!special && text.isEmpty()) return false;
    if (!ensureModelFocus(c)) return true;
    if (special) fromUser([&] { form_.userKey(k); });
    else typeText(text);
    // Space still presses a button or a box, and letters still search a combo's items.
    const bool searchedByModel = c.type() == ControlType::ComboBox && static_cast<ComboBox&>(c).typeAhead;
    const bool passOn = (qobject_cast<QAbstractButton*>(w) && ev->key() == Qt::Key_Space) ||
                        (qobject_cast<QComboBox*>(w) && !special && !searchedByModel);
    return !(passOn && QApplication::focusWidget() == w);
}

bool FormBinding::handleEditKey(Edit& e, QLineEdit* le, QKeyEvent* ev) {
    const int key = ev->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) return false;
    Key k;
    if (editingKey(ev, k) || modelKey(key, k)) {
        if (ensureModelFocus(e)) fromUser([&] { form_.userKey(k); });
        refresh(e);
        return true;
    }
    // Other moves of the caret (by word, up and down) are the widget's own; the model follows.
    if (navigationKey(key)) return false;
    const QString text = typedText(ev);
    if (!text.isEmpty()) {
        if (ensureModelFocus(e)) typeText(text);
        refresh(e);
        return true;
    }
    // Anything else that would edit the text (undo, deleting a word, control characters) is dropped.
    return !ev->text().isEmpty() || key == Qt::Key_Delete || key == Qt::Key_Insert || ev->matches(QKeySequence::Undo) ||
           ev->matches(QKeySequence::Redo);
}

void FormBinding::handleFocusIn(Control& c, QWidget* w, QFocusEvent* ev) {
    if (applying_) return;
    const auto reason = ev->reason();
    // A window coming back or a popup closing is not the user choosing a control.
    if (inUser_ || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) {
        if (form_.focused() && form_.focused() != &c) moveWidgetFocus(form_.focused());
        return;
    }
    if (form_.focused() == &c) return;
    if (!c.canFocus()) {
        moveWidgetFocus(form_.focused());
        return;
    }
    fromUser([&] { form_.userFocus(c); });
}

bool FormBinding::handleMousePress(Control& c, QWidget* w) {
    if (applying_ || inUser_) return false;
    // Qt gives a click its focus before the press arrives; in a window not yet active it does so
    // without a focus event, so the model is asked here.
    const bool takesFocus = (w->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus && c.canFocus();
    if (takesFocus && form_.focused() != &c) fromUser([&] { form_.userFocus(c); });
    // The model kept the focus elsewhere (an exit reaction refused): the click does nothing.
    if (takesFocus && form_.focused() != &c) return true;
    fromUser([&] { form_.userPress(c); });
    return false;
}

bool FormBinding::handleMouseRelease(Control& c, QWidget* w, QMouseEvent* ev) {
    // Labels and panels have no click signal of their own: a release over them is their click.
    if (c.type() != ControlType::Label && c.type() != ControlType::Panel) return false;
    if (applying_ || inUser_) return true;
    if (w->rect().contains(ev->position().toPoint())) fromUser([&] { form_.userClick(c); });
    return true; // the click is this control's, not that of the panel around it
}

void FormBinding::onCheckClicked(Control& c, QWidget* w) {
    if (applying_) return;
    {
        // The widget toggled itself; the model decides, so show the model state until it has.
        Counter guard(applying_);
        applyOne(c, w);
    }
    if (inUser_) return;
    fromUser([&] { form_.userClick(c); });
    refresh(c);
}

void FormBinding::onComboActivated(Control& c, int index) {
    if (applying_) return;
    if (inUser_) {
        refresh(c);
        return;
    }
    static_cast<ComboBox&>(c).setItemIndex(index);
    fromUser([&] { form_.userClick(c); });
    refresh(c);
}

void FormBinding::onTextEdited(Control& c) {
    // Text changed by a way other than typed keys (a middle-click paste): the model's text stands.
    if (!applying_) refresh(c);
}

void FormBinding::onSelectionChanged(Control& c) {
    // Only the field being edited has a caret of the user's; another one shows its start.
    if (applying_ || form_.focused() != &c) return;
    if (auto* le = qobject_cast<QLineEdit*>(boundWidget(c))) syncSelectionFromWidget(static_cast<Edit&>(c), le);
}

} // namespace tarvelo::qt
