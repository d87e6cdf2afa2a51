#pragma once
#include "record/Controls.h"

#include <QJsonObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tarvelo {

// A value that does not fit a list field, a field the list lacks, an operation on an empty
// list. The message is shown to the user.
class ListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class FieldType { Integer, Float, Text }; // 32-bit signed, 64-bit binary, text of a width

struct FieldDef {
    std::string name;
    FieldType type = FieldType::Text;
    int width = 0;            // text fields: the most characters it holds
    std::string label;        // display label; empty: the name
    bool twoDecimals = false; // floats shown with two decimals
    bool operator==(const FieldDef&) const = default;
};

// The fields of a list, in order. A list file brings its own; new lists take standardFields().
class FieldList {
public:
    explicit FieldList(std::vector<FieldDef> defs);
    const std::vector<FieldDef>& defs() const { return defs_; }
    int size() const { return static_cast<int>(defs_.size()); }
    const FieldDef& operator[](int i) const { return defs_[i]; }
    int indexOf(std::string_view name) const; // -1 when the list has no such field
    bool operator==(const FieldList& o) const { return defs_ == o.defs_; }

private:
    // Looked up by a string_view without making a string of it.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::vector<FieldDef> defs_;
    std::unordered_map<std::string, int, NameHash, std::equal_to<>> index_;
};

// The 52 fields of a batch list line, in their fixed order.
const std::shared_ptr<const FieldList>& standardFields();
// The standard definition of a field name; null for a name that is no list field at all.
const FieldDef* standardField(std::string_view name);

// Empty, or a value of the field's type.
using FieldValue = std::variant<std::monostate, int32_t, double, std::string>;

// Text cut to at most n characters (not bytes).
std::string cutToWidth(const std::string& text, int n);
int characterCount(const std::string& text);

// One line of the list. Fields are reached by name; a standard field that this list lacks (a
// file without it) reads as empty and refuses a write. Reads of an empty field give 0 or "".
// A line in a list is held compact (its values packed in one block shared by its copies: a
// bitmap of the fields with a value, their offsets and their bytes, a few hundred bytes for an
// imported line); a write opens it into one value a field until the list stores it again.
class BatchLine {
public:
    explicit BatchLine(std::shared_ptr<const FieldList> fields = standardFields());
    BatchLine(const BatchLine& o);
    BatchLine& operator=(const BatchLine& o);
    BatchLine(BatchLine&&) noexcept = default;
    BatchLine& operator=(BatchLine&&) noexcept = default;
    ~BatchLine();

    const FieldList& fields() const { return *fields_; }
    const std::shared_ptr<const FieldList>& fieldList() const { return fields_; }

    FieldValue value(std::string_view name) const;
    FieldValue value(int index) const;
    bool isEmpty(std::string_view name) const;
    bool isEmpty(int index) const;

    // Typed reads, converting as the list component does; a text that is not a number throws.
    int32_t integer(std::string_view name) const;
    double number(std::string_view name) const;
    std::string text(std::string_view name) const;

    // Writes convert to the field's type: text loses its control characters (but tab and line
    // breaks) and is cut to the field's width, and an empty text empties the field; a number given as text is read as typed ("12,5"); an integer field
    // takes only whole numbers of 32 bits; a float field only finite numbers.
    void set(std::string_view name, long long v);
    void set(std::string_view name, int v) { set(name, static_cast<long long>(v)); }
    void set(std::string_view name, double v);
    void set(std::string_view name, const std::string& v);
    void set(std::string_view name, const char* v) { set(name, std::string(v)); }
    void setValue(int index, FieldValue v); // an already converted value of the field's type
    void clear(std::string_view name);
    // Packs the values written since the line was opened (a list does it as it stores a line).
    void compact();
    // The bytes the line's values take where it is held (its packed block, or its open values).
    size_t heldBytes() const;

    bool operator==(const BatchLine& o) const;

private:
    int writable(std::string_view name) const;
    std::vector<FieldValue>& open();
    std::shared_ptr<const FieldList> fields_;
    std::shared_ptr<const unsigned char[]> packed_;   // the values, packed; null: none
    std::unique_ptr<std::vector<FieldValue>> open_; // the values while the line is written
};

// A field's value as the grid shows it: integers plainly, floats with the decimal comma (two
// decimals where the field says so), texts as they are.
std::string displayText(const FieldDef& f, const FieldValue& v);
// The shortest text that reads back to the same double ("0.1", "-0", "1e+300").
std::string shortestDouble(double v);

// The most lines a list holds. A stored line takes at most about 1 KiB with everything the
// program keeps of it, so a list takes at most about 2 GiB.
inline constexpr int kMaxListLines = 2'000'000;
// The most lines a list made or read now may hold: kMaxListLines, and no more than half of the
// memory the system has free holds at 1 KiB a line.
int maxListLines();
// Why a list cannot take more than `maximum` lines, for the user.
std::string listTooLargeMessage(int maximum);

// The in-memory list csDados: its fields, its lines in order and the current line.
class BatchList {
public:
    BatchList() = default;
    // A copy takes the fields and lines, not the callbacks.
    BatchList(const BatchList& o) : fields_(o.fields_), lines_(o.lines_), current_(o.current_) {}
    BatchList& operator=(const BatchList& o);

    const FieldList& fields() const { return *fields_; }
    const std::shared_ptr<const FieldList>& fieldList() const { return fields_; }
    int count() const { return static_cast<int>(lines_.size()); }
    bool empty() const { return lines_.empty(); }
    const BatchLine& line(int i) const { return lines_.at(i); }
    const std::vector<BatchLine>& lines() const { return lines_; }
    BatchLine newLine() const { return BatchLine(fields_); }

    int current() const { return current_; } // -1 when the list is empty
    void setCurrent(int i);
    void first() { setCurrent(empty() ? -1 : 0); }

    // Stores a new line at the end and makes it current.
    void append(BatchLine l);
    // Stores an edited line in place and makes it current.
    void post(int i, BatchLine l);
    // Edits one field of line i and stores the line.
    template <class V>
    void setField(int i, std::string_view name, V v) {
        BatchLine l = line(i);
        l.set(name, v);
        post(i, std::move(l));
    }
    // Deletes the current line; throws ListError on an empty list.
    void removeCurrent();
    void clear(); // every line; the fields stay
    // New content: fields and lines together (a list file that was read whole).
    void replace(std::shared_ptr<const FieldList> fields, std::vector<BatchLine> lines);

    std::function<void(int)> onPost; // a line was stored
    std::function<void()> onChange;  // lines, fields or the current line changed

private:
    void changed() {
        if (onChange) onChange();
    }
    void check(const BatchLine& l) const;
    std::shared_ptr<const FieldList> fields_ = standardFields();
    std::vector<BatchLine> lines_;
    int current_ = -1;
};

// A line as tarvelo-batch prints it ({"line": N, FIELD: VALUE, ...}): the standard fields it
// names, each of its field's type; other members are left out.
BatchLine lineFromJson(const QJsonObject& o);

// The 43 columns of DBGrid1, left to right, with their titles, widths and read-only cells.
const std::vector<GridColumn>& gridColumns();

} // namespace tarvelo
