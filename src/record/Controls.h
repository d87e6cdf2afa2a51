#pragma once
#include <QDate>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvelo {

class Form;
enum class Key;

// Colours as 0xRRGGBB.
namespace color {
constexpr uint32_t White = 0xFFFFFF;
constexpr uint32_t LightGrey = 0xDDDDDD; // read-only fields
constexpr uint32_t Silver = 0xC0C0C0;    // head-store prices
constexpr uint32_t DarkGrey = 0xAAAAAA;  // out-of-state prices
constexpr uint32_t Black = 0x000000;
constexpr uint32_t Red = 0xFF0000;
constexpr uint32_t Blue = 0x0000FF;
constexpr uint32_t ButtonFace = 0xF0F0F0;
constexpr uint32_t Highlight = 0xFFE38A; // a price that differs from the current one
} // namespace color

enum class ControlType { Edit, CheckBox, RadioButton, ComboBox, Label, Button, Panel, Grid, DataGrid, ProgressBar };

// What the screen shows for one control, without any window system behind it.
class Control {
public:
    Control(Form& form, ControlType type, std::string name);
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    ControlType type() const { return type_; }
    const std::string& name() const { return name_; }
    Form& form() const { return form_; }

    bool enabled() const { return enabled_; }
    bool visible() const { return visible_; }
    bool readOnly() const { return readOnly_; }
    bool tabStop() const { return tabStop_; }
    uint32_t color() const { return color_; }
    uint32_t fontColor() const { return fontColor_; }
    const std::string& caption() const { return caption_; }
    Control* parent() const { return parent_; }
    int left() const { return left_; }
    int top() const { return top_; }
    int width() const { return width_; }

    void setEnabled(bool v);
    void setVisible(bool v);
    void setReadOnly(bool v);
    void setTabStop(bool v);
    void setColor(uint32_t c);
    void setFontColor(uint32_t c);
    void setCaption(const std::string& c);
    void setParent(Control* p) { parent_ = p; }
    void setLeft(int v);
    void setTop(int v);
    void setWidth(int v) { width_ = v; }

    // Visible and enabled here and in every parent: the control can take the focus.
    bool showing() const;
    // Visible here and in every parent: what the window shows.
    bool shown() const;
    bool canFocus() const {
        return showing() && type_ != ControlType::Label && type_ != ControlType::Panel && type_ != ControlType::Grid &&
               type_ != ControlType::ProgressBar;
    }

    // Event reactions, set by the screen that owns the control.
    std::function<void()> OnEnter;
    std::function<void()> OnExit;
    std::function<void()> OnClick;
    std::function<void()> OnMouseDown;
    std::function<void()> OnChange;
    std::function<void(char&)> OnKeyPress; // '\r' Enter, '\x1b' Esc, '\b' Backspace; set to 0 to drop
    std::function<void(Key)> OnKeyUp;      // after the key was typed (or dropped), with the key pressed

protected:
    void changed();

private:
    Form& form_;
    ControlType type_;
    std::string name_;
    bool enabled_ = true;
    bool visible_ = true;
    bool readOnly_ = false;
    bool tabStop_ = true;
    uint32_t color_ = color::White;
    uint32_t fontColor_ = color::Black;
    std::string caption_;
    Control* parent_ = nullptr;
    int left_ = 0;
    int top_ = 0;
    int width_ = 0;
};

enum class FieldKind { Text, Money, Float, Integer, Date };

// While one lives (on this thread), a numeric field whose text is blank is not a number: the
// calculation's reading, where such a field makes its step fail. Elsewhere blank reads as 0.
class BlankIsNotANumber {
public:
    BlankIsNotANumber() { ++depth_; }
    ~BlankIsNotANumber() { --depth_; }
    BlankIsNotANumber(const BlankIsNotANumber&) = delete;
    BlankIsNotANumber& operator=(const BlankIsNotANumber&) = delete;
    static bool active() { return depth_ > 0; }

private:
    static thread_local int depth_;
};

// A filter of an edit field (Edit::filter) that takes the digits 0-9 only.
inline char digitsOnly(char c) { return c >= '0' && c <= '9' ? c : 0; }

// An edit field. Numeric kinds format written numbers with their decimals and parse the
// shown text back when read.
class Edit : public Control {
public:
    Edit(Form& form, std::string name, FieldKind kind = FieldKind::Text, int decimals = 0);

    FieldKind kind() const { return kind_; }
    int decimals() const { return decimals_; }
    bool numeric() const {
        return kind_ == FieldKind::Money || kind_ == FieldKind::Float || kind_ == FieldKind::Integer;
    }

    const std::string& text() const { return text_; }
    void setText(const std::string& t); // runs OnChange when the text changes

    // The number the field shows; throws ConversionError when its text is not a number.
    double value() const;
    // Numeric kinds: the text reads as a number (a blank one reads as 0).
    bool readable() const;
    // Numeric kinds: a readable text written again in the field's own format ("100" becomes
    // "100,00"); a blank integer field stays blank.
    void normalize();
    // What the screen says of a numeric text that does not read, naming the field (its caption,
    // else its name).
    std::string unreadableMessage() const;
    long long intValue() const;
    // Writes a number the way the program's own steps do: formatted and rounded.
    void setValue(double v);

    QDate date() const; // Date fields: invalid when the text is not a date
    void setDate(const QDate& d);

    // The caret and the selection, in characters: the selection runs from the anchor to the caret.
    // Setting the text puts the caret at its end with nothing selected.
    int caret() const;
    int selStart() const;
    int selLength() const;
    std::string selectedText() const;
    // Selects length characters from start (a negative length selects backwards), the caret at
    // the far end; both are kept inside the text.
    void setSelection(int start, int length);
    void setCaret(int pos) { setSelection(pos, 0); }
    // The whole text is selected, so that typing replaces it (an empty text always is).
    bool selected() const;
    void selectAll();
    void deselect(); // the caret stays where it is

    // What the field takes of a typed or pasted character: that character, another one (upper
    // case) or 0 to refuse it. Unset: every character. Sees one byte; a UTF-8 character is
    // refused whole when any of its bytes is.
    std::function<char(char)> filter;
    // Unset filter of a numeric kind: digits, the decimal comma ("." becomes ","; pasted into a
    // money field it stays, the thousands dot), and a minus sign when `negatives` is set.
    bool negatives = true;
    int maxLength = 0; // in characters; 0: no limit

    // Editing as in any text field: what is typed or pasted replaces the selection (after the
    // filter and within maxLength), Backspace and Delete remove the selection or one character.
    void typeChar(char c); // one byte of UTF-8: a character beyond ASCII takes effect on its last byte
    void typeText(const std::string& s, bool pasted = false);
    void deleteBack();
    void deleteForward();
    enum class Move { Left, Right, Home, End };
    void moveCaret(Move m, bool extend); // extend: Shift held, the selection grows or shrinks
    std::string cut();                   // the text it removed

    bool rightAligned = false;

private:
    FieldKind kind_;
    int decimals_;
    // Replaces the bytes [from, to) of the text by s and puts the caret after it.
    void replaceRange(size_t from, size_t to, const std::string& s);
    void setPositions(size_t anchor, size_t caret);
    char numericChar(char c, bool pasted) const;

    std::string text_;
    // Byte offsets into text_, on character boundaries.
    size_t anchor_ = 0;
    size_t caret_ = 0;
    std::string partial_; // the first bytes of a typed UTF-8 character
};

class CheckBox : public Control {
public:
    CheckBox(Form& form, std::string name, std::string caption = {});
    bool checked() const { return checked_; }
    void setChecked(bool v); // changes the box without its click reaction
private:
    bool checked_ = false;
};

class RadioButton : public Control {
public:
    RadioButton(Form& form, std::string name, std::string caption = {});
    bool checked() const { return checked_; }
    void setChecked(bool v);

private:
    bool checked_ = false;
};

class ComboBox : public Control {
public:
    ComboBox(Form& form, std::string name, std::vector<std::string> items = {});
    const std::vector<std::string>& items() const { return items_; }
    void setItems(std::vector<std::string> items);
    int itemIndex() const { return index_; }
    void setItemIndex(int i);
    // The text of the selected item, or the text set directly (empty when none).
    const std::string& text() const { return text_; }
    void setText(const std::string& t); // selects the matching item, if any
    // Letters typed search the items as a list does (the form's type-ahead); the choice settles
    // as a click on Enter, when the list is left, or when the interval passes with no key.
    bool typeAhead = false;

private:
    std::vector<std::string> items_;
    int index_ = -1;
    std::string text_;
};

class Label : public Control {
public:
    Label(Form& form, std::string name, std::string caption = {});
};

class Button : public Control {
public:
    Button(Form& form, std::string name, std::string caption = {});
};

// Panels and group boxes: containers with a caption and a position.
class Panel : public Control {
public:
    Panel(Form& form, std::string name, std::string caption = {});
};

// A read-only table of texts: column titles and rows of cells. A cell may be marked, for the
// view to set it apart.
class Grid : public Control {
public:
    struct Cell {
        std::string text;
        bool marked = false;
        bool operator==(const Cell&) const = default;
    };
    using Row = std::vector<Cell>;
    Grid(Form& form, std::string name, std::vector<std::string> columns);
    const std::vector<std::string>& columns() const { return columns_; }
    const std::vector<Row>& rows() const { return rows_; }
    void setRows(std::vector<Row> rows); // tells the view only when something changed
private:
    std::vector<std::string> columns_;
    std::vector<Row> rows_;
};

// A progress bar: a position between a minimum and a maximum.
class ProgressBar : public Control {
public:
    ProgressBar(Form& form, std::string name);
    int minimum() const { return min_; }
    int maximum() const { return max_; }
    int position() const { return pos_; }
    void setRange(int min, int max);
    void setPosition(int p); // kept inside the range
private:
    int min_ = 0, max_ = 100, pos_ = 0;
};

// A column of a grid: the field it shows and how.
struct GridColumn {
    enum class Align { Default, Left, Center, Right }; // Default: numbers right, texts left
    std::string field;
    std::string title;
    int width = 0; // 0: the default width
    bool readOnly = false;
    Align align = Align::Default;
    bool titleCentered = false;
    bool visible = true;
};

// What a grid shows: rows of cells reached by row and field name. The owner of the lines
// implements it; edits go back through it.
class GridData {
public:
    virtual ~GridData() = default;
    virtual int rowCount() const = 0;
    virtual bool numericField(const std::string& field) const = 0;
    virtual std::string cellText(int row, const std::string& field) const = 0; // as shown
    virtual std::string editText(int row, const std::string& field) const = 0; // as the editor starts
    virtual int maxLength(const std::string& field) const { return 0; }        // 0: no limit
    // Stores a typed cell text into the row; throws when the text does not fit the field.
    virtual void setCellText(int row, const std::string& field, const std::string& text) = 0;
    virtual int currentRow() const = 0; // -1 when there are no rows
    virtual void setCurrentRow(int row) = 0;
    // A cell's own text colour (0xRRGGBB), when it has one, and the whole text behind a cell.
    virtual std::optional<uint32_t> cellColor(int row, const std::string& field) const { return std::nullopt; }
    virtual std::string cellHint(int row, const std::string& field) const { return {}; }
};

// A data grid over rows of fields, with its columns in order, edited in place.
class DataGrid : public Control {
public:
    DataGrid(Form& form, std::string name);

    std::vector<GridColumn>& columns() { return columns_; }
    const std::vector<GridColumn>& columns() const { return columns_; }
    void setColumns(std::vector<GridColumn> c);
    GridColumn* column(const std::string& field);
    void setColumnVisible(const std::string& field, bool v);
    GridColumn::Align alignment(const GridColumn& c) const;

    GridData* data() const { return data_; }
    void setData(GridData* d);
    // The rows or the current row changed: the view shows them again.
    void dataChanged() { changed(); }

    // The user's in-place edit of a cell: refused for read-only columns and a read-only grid.
    void editCell(int row, const std::string& field, const std::string& text);
    void selectRow(int row);

    std::function<void()> OnCellEdited; // after an edit was stored
    // The view scrolls to the current row when it changes; off while rows arrive in the
    // background, so that the user's scrolling is left alone.
    bool scrollToCurrent = true;
    // The rows PageUp and PageDown move; the view sets it to the rows it shows.
    int pageRows = 10;

private:
    std::vector<GridColumn> columns_;
    GridData* data_ = nullptr;
};

} // namespace tarvelo
