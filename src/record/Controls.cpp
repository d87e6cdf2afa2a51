#include "record/Controls.h"

#include "record/Form.h"
#include "record/Numeric.h"
#include "record/Quote.h"

#include <algorithm>
#include <stdexcept>

namespace tarvelo {

Control::Control(Form& form, ControlType type, std::string name) : form_(form), type_(type), name_(std::move(name)) {
    form_.registerControl(*this);
}

void Control::changed() { form_.notifyChanged(*this); }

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

bool Control::showing() const {
    for (const Control* c = this; c; c = c->parent_)
        if (!c->visible_ || !c->enabled_) return false;
    return true;
}

bool Control::shown() const {
    for (const Control* c = this; c; c = c->parent_)
        if (!c->visible_) return false;
    return true;
}

Edit::Edit(Form& form, std::string name, FieldKind kind, int decimals)
    : Control(form, ControlType::Edit, std::move(name)), kind_(kind), decimals_(decimals) {
    if (numeric()) text_ = formatFixed(0.0, kind_ == FieldKind::Integer ? 0 : decimals_, kind_ == FieldKind::Money);
}

void Edit::setText(const std::string& t) {
    selected_ = false;
    if (text_ == t) return;
    text_ = t;
    changed();
    if (OnChange) OnChange();
}

thread_local int BlankIsNotANumber::depth_ = 0;

double Edit::value() const {
    if (BlankIsNotANumber::active() && text_.find_first_not_of(" \t") == std::string::npos)
        throw ConversionError(quoteValue(text_) + " não é um valor numérico válido");
    if (kind_ == FieldKind::Integer) return static_cast<double>(parseInteger(text_));
    return parseNumber(text_, kind_ == FieldKind::Money);
}

long long Edit::intValue() const {
    if (kind_ == FieldKind::Integer || kind_ == FieldKind::Text) return parseInteger(text_);
    const double v = value();
    if (!(v >= static_cast<double>(kIntMin) && v <= static_cast<double>(kIntMax)))
        return parseInteger(text_); // not an integer that fits: the conversion error
    return static_cast<long long>(v);
}

void Edit::setValue(double v) {
    switch (kind_) {
    case FieldKind::Integer: setText(formatFixed(v, 0, false)); break;
    case FieldKind::Money: setText(formatFixed(v, decimals_, true)); break;
    case FieldKind::Float: setText(formatFixed(v, decimals_, false)); break;
    case FieldKind::Text:
    case FieldKind::Date: setText(formatFixed(v, decimals_, false)); break;
    }
}

QDate Edit::date() const { return QDate::fromString(QString::fromStdString(text_), "dd/MM/yyyy"); }

void Edit::setDate(const QDate& d) { setText(d.isValid() ? d.toString("dd/MM/yyyy").toStdString() : std::string()); }

void Edit::typeChar(char c) {
    std::string t = selected_ ? std::string() : text_;
    t.push_back(c);
    setText(t);
}

void Edit::typeText(const std::string& s) {
    std::string t = selected_ ? std::string() : text_;
    setText(t + s);
}

void Edit::deleteBack() {
    if (selected_) {
        setText(std::string());
        return;
    }
    if (text_.empty()) return;
    std::string t = text_;
    // drop one UTF-8 character
    size_t i = t.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) --i;
    t.erase(i);
    setText(t);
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

void RadioButton::setChecked(bool v) {
    if (checked_ == v) return;
    checked_ = v;
    changed();
}

ComboBox::ComboBox(Form& form, std::string name, std::vector<std::string> items)
    : Control(form, ControlType::ComboBox, std::move(name)), items_(std::move(items)) {}

void ComboBox::setItems(std::vector<std::string> items) {
    items_ = std::move(items);
    index_ = -1;
    text_.clear();
    changed();
}

void ComboBox::setItemIndex(int i) {
    if (i < 0 || i >= static_cast<int>(items_.size())) i = -1;
    std::string t = i >= 0 ? items_[i] : std::string();
    if (i == index_ && t == text_) return;
    index_ = i;
    text_ = t;
    changed();
}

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
    pos_ = std::clamp(pos_, min_, max_);
    changed();
}

void ProgressBar::setPosition(int p) {
    p = std::clamp(p, min_, max_);
    if (p == pos_) return;
    pos_ = p;
    changed();
}

DataGrid::DataGrid(Form& form, std::string name) : Control(form, ControlType::DataGrid, std::move(name)) {}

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
    if (!c || c->visible == v) return;
    c->visible = v;
    changed();
}

GridColumn::Align DataGrid::alignment(const GridColumn& c) const {
    if (c.align != GridColumn::Align::Default) return c.align;
    return data_ && data_->numericField(c.field) ? GridColumn::Align::Right : GridColumn::Align::Left;
}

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
    data_->setCellText(row, field, text);
    if (OnCellEdited) OnCellEdited();
}

void DataGrid::selectRow(int row) {
    if (!data_) return;
    if (row < 0 || row >= data_->rowCount())
        throw std::out_of_range("the grid " + name() + " has no row " + std::to_string(row + 1));
    data_->setCurrentRow(row);
}

} // namespace tarvelo
