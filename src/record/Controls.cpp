/*
 * Holds the state and behaviour of a screen's controls without any window. The setters here store
 * a value and call changed(), which hands the control to the form; the scalar ones compare first,
 * so writing a value already held stays quiet. When typing, deleting or setText alters an edit
 * field, the new text and caret are in place before changed() and then OnChange run. Text is UTF-8
 * with anchor and caret as byte offsets, while the public positions count characters. A data grid
 * keeps no rows and reaches them through its GridData.
 */
#include "record/Controls.h"

#include "record/Form.h"
#include "record/Numeric.h"
#include "record/Quote.h"

#include <QRegularExpression>

#include <algorithm>
#include <stdexcept>

namespace tarvelo {

// Registration happens while only the Control part is built, so registerControl must not use
// members of the derived class. The form is held by reference and has to outlive the control.
Control::Control(Form& form, ControlType type, std::string name) : form_(form), type_(type), name_(std::move(name)) {
    form_.registerControl(*this);
}

void Control::changed() { form_.notifyChanged(*this); }

// Each generated setter returns before changed() when the value is already held, so a reaction
// that sets the same value again ends there.
#define TARVELO_SETTER(fn, member, T)                                                                                  \
    void Control::fn(T v) {                                                                                            \
        if (member == v) return;                                                                                       \
        member = v;                                                                                                    \
        changed();                                                                                                     \
    }
TARVELO_SETTER(setEnabled, enabled_, bool)
TARVELO_SETTER(setVisible, visible_, bool)
TARVELO_SETTER(setReadOnly, readOnly_, bool)
TARVELO_SETTER(setTabStop, tabStop_, bool)
TARVELO_SETTER(setColor, color_, uint32_t)
TARVELO_SETTER(setFontColor, fontColor_, uint32_t)
TARVELO_SETTER(setLeft, left_, int)
TARVELO_SETTER(setTop, top_, int)
#undef TARVELO_SETTER

void Control::setCaption(const std::string& c) {
    if (caption_ == c) return;
    caption_ = c;
    changed();
}

// Walks up the parents: an enabled field inside a disabled panel is not showing and cannot take
// the focus.
bool Control::showing() const {
    for (const Control* c = this; c; c = c->parent_)
        if (!c->visible_ || !c->enabled_) return false;
    return true;
}

// The same walk without the enabled test, since a disabled control still appears on screen.
bool Control::shown() const {
    for (const Control* c = this; c; c = c->parent_)
        if (!c->visible_) return false;
    return true;
}

Edit::Edit(Form& form, std::string name, FieldKind kind, int decimals)
    : Control(form, ControlType::Edit, std::move(name)), kind_(kind), decimals_(decimals) {
    // Numeric fields start as a written zero, not blank. The text is stored directly, so no
    // notification or OnChange runs and the caret stays at 0.
    if (numeric()) text_ = formatFixed(0.0, kind_ == FieldKind::Integer ? 0 : decimals_, kind_ == FieldKind::Money);
}

void Edit::setText(const std::string& t) {
    partial_.clear();
    // The same text still drops the selection and moves the caret to the end, but OnChange does
    // not run.
    if (text_ == t) {
        setPositions(text_.size(), text_.size());
        return;
    }
    text_ = t;
    anchor_ = caret_ = text_.size();
    changed();
    // Runs last, so a handler that reads the field or sets it again finds text and caret already
    // in agreement.
    if (OnChange) OnChange();
}

// A count rather than a flag: when guards are nested, the inner one ending leaves the outer one in
// force.
thread_local int BlankIsNotANumber::depth_ = 0;

double Edit::value() const {
    // Must come before parsing, which reads a blank text as 0. Blank means empty or only spaces
    // and tabs.
    if (BlankIsNotANumber::active() && text_.find_first_not_of(" \t") == std::string::npos)
        throw ConversionError(quoteValue(text_) + " não é um valor numérico válido");
    if (kind_ == FieldKind::Integer) return static_cast<double>(parseInteger(text_));
    return parseNumber(text_, kind_ == FieldKind::Money);
}

// Tries the real conversion, so the answer follows value(): while a BlankIsNotANumber lives, a
// blank numeric field is not readable.
bool Edit::readable() const {
    if (!numeric()) return true;
    try {
        (void)value();
        return true;
    } catch (const ConversionError&) { return false; }
}

void Edit::normalize() {
    if (!numeric() || !readable()) return;
    // Without this, a blank integer field would be rewritten as zero, as happens to blank money
    // and float fields.
    if (kind_ == FieldKind::Integer && text_.find_first_not_of(" \t") == std::string::npos) return;
    setValue(value());
}

// Meant for a text already found unreadable; it does not check that itself.
std::string Edit::unreadableMessage() const {
    const std::string campo = "O valor de " + (caption().empty() ? name() : caption());
    static const QRegularExpression inteiro(QStringLiteral("^\\s*-?\\d+\\s*$"));
    // Plain digits that still failed to read can only be out of range, so the message gives the
    // limits instead of saying it is not a number.
    if (kind_ == FieldKind::Integer && inteiro.match(QString::fromStdString(text_)).hasMatch())
        return campo + " não cabe num número inteiro (de " + formatThousands(kIntMin) + " a " +
               formatThousands(kIntMax) + "): " + text_;
    std::string m = campo + " não é um número: " + text_;
    // "2.299,90" typed with the dot turned into a comma: commas every three digits.
    static const QRegularExpression milhar(QStringLiteral("^-?\\d{1,3}(,\\d{3})+,\\d*$"));
    // "2,299,90" matches: 2, then the group ,299, then ,90. "2,299" does not, because a further
    // comma must follow the groups of three.
    if (kind_ != FieldKind::Integer && milhar.match(QString::fromStdString(text_)).hasMatch())
        m += " (use só a vírgula dos centavos, sem ponto de milhar)";
    return m;
}

long long Edit::intValue() const {
    if (kind_ == FieldKind::Integer || kind_ == FieldKind::Text) return parseInteger(text_);
    const double v = value();
    // Written as a negated range test so that NaN fails it too; casting such a value, or one too
    // large, to an integer would be undefined.
    if (!(v >= static_cast<double>(kIntMin) && v <= static_cast<double>(kIntMax)))
        return parseInteger(text_); // not an integer that fits: the conversion error
    // The cast drops the fraction without rounding: 2.9 gives 2, and -2.9 gives -2.
    return static_cast<long long>(v);
}

void Edit::setValue(double v) {
    switch (kind_) {
    // Integer fields ignore decimals_ and are written without a fraction.
    case FieldKind::Integer: setText(formatFixed(v, 0, false)); break;
    case FieldKind::Money: setText(formatFixed(v, decimals_, true)); break;
    case FieldKind::Float: setText(formatFixed(v, decimals_, false)); break;
    case FieldKind::Text:
    case FieldKind::Date: setText(formatFixed(v, decimals_, false)); break;
    }
}

QDate Edit::date() const { return QDate::fromString(QString::fromStdString(text_), "dd/MM/yyyy"); }

// An invalid date empties the field.
void Edit::setDate(const QDate& d) { setText(d.isValid() ? d.toString("dd/MM/yyyy").toStdString() : std::string()); }

namespace {
// True for the second and later bytes of a UTF-8 character, which have the form 10xxxxxx. In "é"
// (C3 A9) it holds for A9 only.
bool continuation(char b) { return (static_cast<unsigned char>(b) & 0xC0) == 0x80; }

// The bytes a UTF-8 character takes, from its first byte.
size_t sequenceLength(char lead) {
    const auto b = static_cast<unsigned char>(lead);
    if (b >= 0xF0) return 4;
    if (b >= 0xE0) return 3;
    if (b >= 0xC0) return 2;
    return 1;
}

// Counts the bytes that begin a character, so both ends should lie on character boundaries.
size_t charCount(const std::string& s, size_t from, size_t to) {
    size_t n = 0;
    for (size_t i = from; i < to; ++i) n += !continuation(s[i]);
    return n;
}

// Turns a character position into a byte offset, stopping at the end of the text. In "aéb",
// position 2 gives byte 3, as "é" takes two bytes.
size_t byteOffset(const std::string& s, int chars) {
    size_t i = 0;
    for (int n = 0; n < chars && i < s.size(); ++n)
        for (++i; i < s.size() && continuation(s[i]); ++i) {}
    return i;
}

// Steps back over continuation bytes to the start of the character before `at`, so a deletion
// never splits one.
size_t previousChar(const std::string& s, size_t at) {
    if (at == 0) return 0;
    size_t i = at - 1;
    while (i > 0 && continuation(s[i])) --i;
    return i;
}

size_t nextChar(const std::string& s, size_t at) {
    if (at >= s.size()) return s.size();
    size_t i = at + 1;
    while (i < s.size() && continuation(s[i])) ++i;
    return i;
}
} // namespace

int Edit::caret() const { return static_cast<int>(charCount(text_, 0, caret_)); }
int Edit::selStart() const { return static_cast<int>(charCount(text_, 0, std::min(anchor_, caret_))); }
int Edit::selLength() const {
    return static_cast<int>(charCount(text_, std::min(anchor_, caret_), std::max(anchor_, caret_)));
}
std::string Edit::selectedText() const {
    const size_t lo = std::min(anchor_, caret_);
    return text_.substr(lo, std::max(anchor_, caret_) - lo);
}
// An empty text counts as selected, because both ends are 0 and so is its size.
bool Edit::selected() const { return std::min(anchor_, caret_) == 0 && std::max(anchor_, caret_) == text_.size(); }

void Edit::setSelection(int start, int length) {
    const int total = static_cast<int>(charCount(text_, 0, text_.size()));
    start = std::clamp(start, 0, total);
    // The end is clamped as well: in a text of 5 characters, start 3 with length 10 ends at 5, and
    // start 4 with length -2 puts the anchor at 4 and the caret at 2.
    const int end = std::clamp(start + length, 0, total);
    setPositions(byteOffset(text_, start), byteOffset(text_, end));
}

void Edit::selectAll() { setPositions(0, text_.size()); }
void Edit::deselect() { setPositions(caret_, caret_); }

// Any move of the caret abandons a half-typed UTF-8 character. The view is told of a new position,
// but OnChange does not run because the text is the same.
void Edit::setPositions(size_t anchor, size_t caret) {
    partial_.clear();
    anchor = std::min(anchor, text_.size());
    caret = std::min(caret, text_.size());
    if (anchor == anchor_ && caret == caret_) return;
    anchor_ = anchor;
    caret_ = caret;
    changed();
}

void Edit::replaceRange(size_t from, size_t to, const std::string& s) {
    std::string t = text_;
    t.replace(from, to - from, s);
    const size_t at = from + s.size();
    // Typing "a" over a selected "a" leaves the text equal: only the caret moves, and OnChange
    // stays silent.
    if (t == text_) {
        setPositions(at, at);
        return;
    }
    partial_.clear();
    text_ = std::move(t);
    anchor_ = caret_ = at;
    changed();
    if (OnChange) OnChange();
}

// Collects bytes until the character is complete: for "é", C3 is kept and nothing happens, then A9
// brings the size to 2 and the character is typed.
void Edit::typeChar(char c) {
    if (continuation(c)) {
        if (partial_.empty()) return; // no character to finish
        partial_.push_back(c);
    } else {
        // A new first byte discards whatever unfinished character was waiting.
        partial_.assign(1, c);
    }
    if (partial_.size() < sequenceLength(partial_[0])) return;
    std::string ch;
    // Emptied before typeText, which may refuse the character and return without clearing
    // partial_; the next byte would then join the old ones.
    ch.swap(partial_);
    typeText(ch);
}

// Judges one character without its position in the text; whether the whole reads as a number is
// settled when value() parses it.
char Edit::numericChar(char c, bool pasted) const {
    if (c >= '0' && c <= '9') return c;
    if (c == '-') return negatives ? c : 0;
    if (kind_ == FieldKind::Integer) return 0;
    if (c == ',') return c;
    if (c == '.') return pasted && kind_ == FieldKind::Money ? '.' : ',';
    return 0;
}

void Edit::typeText(const std::string& s, bool pasted) {
    // Control characters are not text; the others pass the filter a character at a time.
    std::string in;
    size_t room = maxLength > 0 ? static_cast<size_t>(maxLength) : std::string::npos;
    if (room != std::string::npos) {
        // The selected characters will be replaced, so they count as free room: with maxLength 10,
        // a full text and 3 characters selected, kept is 7 and room is 3.
        const size_t kept = charCount(text_, 0, text_.size()) - static_cast<size_t>(selLength());
        room = room > kept ? room - kept : 0;
    }
    for (size_t i = 0; i < s.size() && room > 0;) {
        const size_t n = std::min(sequenceLength(s[i]), s.size() - i);
        std::string ch = s.substr(i, n);
        i += n;
        if (n == 1 && (static_cast<unsigned char>(ch[0]) < 0x20 || ch[0] == 0x7f)) continue;
        // A filter set by the screen takes the place of the numeric rule, even in a numeric field.
        if (filter) {
            bool refused = false;
            for (char& b : ch) refused = refused || (b = filter(b)) == 0;
            if (refused) continue;
        } else if (numeric()) {
            if (n > 1 || (ch[0] = numericChar(ch[0], pasted)) == 0) continue;
        }
        in += ch;
        // Only accepted characters use up room: pasting "a1b2" into an empty field with digitsOnly
        // and maxLength 2 gives "12".
        if (room != std::string::npos) --room;
    }
    if (in.empty()) return; // nothing typed: the selection stays
    replaceRange(std::min(anchor_, caret_), std::max(anchor_, caret_), in);
}

void Edit::deleteBack() {
    const size_t lo = std::min(anchor_, caret_), hi = std::max(anchor_, caret_);
    if (lo != hi) replaceRange(lo, hi, {});
    else if (caret_ > 0) replaceRange(previousChar(text_, caret_), caret_, {});
}

void Edit::deleteForward() {
    const size_t lo = std::min(anchor_, caret_), hi = std::max(anchor_, caret_);
    if (lo != hi) replaceRange(lo, hi, {});
    else if (caret_ < text_.size()) replaceRange(caret_, nextChar(text_, caret_), {});
}

void Edit::moveCaret(Move m, bool extend) {
    const size_t lo = std::min(anchor_, caret_), hi = std::max(anchor_, caret_);
    size_t to = caret_;
    switch (m) {
    // Without Shift, an arrow first collapses the selection: with characters 2 to 5 selected, Left
    // goes to 2 and Right to 5, wherever the caret was.
    case Move::Left: to = !extend && lo != hi ? lo : previousChar(text_, caret_); break;
    case Move::Right: to = !extend && lo != hi ? hi : nextChar(text_, caret_); break;
    case Move::Home: to = 0; break;
    case Move::End: to = text_.size(); break;
    }
    // Extending keeps the anchor and moves only the caret; otherwise both land on the same spot
    // and nothing is selected.
    setPositions(extend ? anchor_ : to, to);
}

std::string Edit::cut() {
    std::string s = selectedText();
    // With nothing selected, deleteBack would remove the character before the caret, so it is
    // skipped.
    if (!s.empty()) deleteBack();
    return s;
}

CheckBox::CheckBox(Form& form, std::string name, std::string caption)
    : Control(form, ControlType::CheckBox, std::move(name)) {
    setCaption(caption);
}

void CheckBox::setChecked(bool v) {
    if (checked_ == v) return;
    checked_ = v;
    changed();
}

RadioButton::RadioButton(Form& form, std::string name, std::string caption)
    : Control(form, ControlType::RadioButton, std::move(name)) {
    setCaption(caption);
}

// Changes this button alone; it does not clear the other buttons of a group.
void RadioButton::setChecked(bool v) {
    if (checked_ == v) return;
    checked_ = v;
    changed();
}

ComboBox::ComboBox(Form& form, std::string name, std::vector<std::string> items)
    : Control(form, ControlType::ComboBox, std::move(name)), items_(std::move(items)) {}

// The old index could point at a different item in the new list, so the choice is dropped, and the
// view is told even when the items are equal.
void ComboBox::setItems(std::vector<std::string> items) {
    items_ = std::move(items);
    index_ = -1;
    text_.clear();
    changed();
}

void ComboBox::setItemIndex(int i) {
    if (i < 0 || i >= static_cast<int>(items_.size())) i = -1;
    std::string t = i >= 0 ? items_[i] : std::string();
    // The text is compared too: index -1 can go with a text set directly, and choosing -1 must
    // then still clear it.
    if (i == index_ && t == text_) return;
    index_ = i;
    text_ = t;
    changed();
}

// The first of equal items wins. A text that matches none is kept, with index -1.
void ComboBox::setText(const std::string& t) {
    int found = -1;
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == t) {
            found = static_cast<int>(i);
            break;
        }
    if (found == index_ && t == text_) return;
    index_ = found;
    text_ = t;
    changed();
}

Label::Label(Form& form, std::string name, std::string caption) : Control(form, ControlType::Label, std::move(name)) {
    setCaption(caption);
    setTabStop(false);
}

Button::Button(Form& form, std::string name, std::string caption)
    : Control(form, ControlType::Button, std::move(name)) {
    setCaption(caption);
    setColor(color::ButtonFace);
}

Panel::Panel(Form& form, std::string name, std::string caption) : Control(form, ControlType::Panel, std::move(name)) {
    setCaption(caption);
    setTabStop(false);
    setColor(color::ButtonFace);
}

Grid::Grid(Form& form, std::string name, std::vector<std::string> columns)
    : Control(form, ControlType::Grid, std::move(name)), columns_(std::move(columns)) {
    setTabStop(false);
}

void Grid::setRows(std::vector<Row> rows) {
    if (rows == rows_) return;
    rows_ = std::move(rows);
    changed();
}

ProgressBar::ProgressBar(Form& form, std::string name) : Control(form, ControlType::ProgressBar, std::move(name)) {}

void ProgressBar::setRange(int min, int max) {
    if (max < min) max = min;
    if (min_ == min && max_ == max) return;
    min_ = min;
    max_ = max;
    // Follows the new limits: position 50 becomes 10 when the range shrinks to 0 to 10.
    pos_ = std::clamp(pos_, min_, max_);
    changed();
}

void ProgressBar::setPosition(int p) {
    // std::clamp needs min_ <= max_, which setRange keeps by raising a maximum below the minimum.
    p = std::clamp(p, min_, max_);
    if (p == pos_) return;
    pos_ = p;
    changed();
}

DataGrid::DataGrid(Form& form, std::string name) : Control(form, ControlType::DataGrid, std::move(name)) {}

// Replaces the whole list, so pointers obtained earlier from column() are no longer valid.
void DataGrid::setColumns(std::vector<GridColumn> c) {
    columns_ = std::move(c);
    changed();
}

GridColumn* DataGrid::column(const std::string& field) {
    for (GridColumn& c : columns_)
        if (c.field == field) return &c;
    return nullptr;
}

void DataGrid::setColumnVisible(const std::string& field, bool v) {
    GridColumn* c = column(field);
    // An unknown field is ignored here, whereas editCell throws for it.
    if (!c || c->visible == v) return;
    c->visible = v;
    changed();
}

GridColumn::Align DataGrid::alignment(const GridColumn& c) const {
    if (c.align != GridColumn::Align::Default) return c.align;
    // Without data, a column with default alignment goes left.
    return data_ && data_->numericField(c.field) ? GridColumn::Align::Right : GridColumn::Align::Left;
}

// The grid keeps a bare pointer and never deletes it, so the rows must outlive their use here or
// be replaced by nullptr.
void DataGrid::setData(GridData* d) {
    data_ = d;
    changed();
}

void DataGrid::editCell(int row, const std::string& field, const std::string& text) {
    GridColumn* c = column(field);
    if (!data_ || !c) throw std::invalid_argument("the grid " + name() + " has no column " + field);
    if (readOnly() || c->readOnly)
        throw std::invalid_argument("the column " + field + " of " + name() + " is read-only");
    if (row < 0 || row >= data_->rowCount())
        throw std::out_of_range("the grid " + name() + " has no row " + std::to_string(row + 1));
    // If the data refuses the text by throwing, OnCellEdited does not run.
    data_->setCellText(row, field, text);
    if (OnCellEdited) OnCellEdited();
}

void DataGrid::selectRow(int row) {
    if (!data_) return;
    if (row < 0 || row >= data_->rowCount())
        throw std::out_of_range("the grid " + name() + " has no row " + std::to_string(row + 1));
    // Only the data learns of the new row here; dataChanged() is what notifies the view.
    data_->setCurrentRow(row);
}

} // namespace tarvelo
