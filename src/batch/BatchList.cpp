/*
 * Holds an ordered list of typed records in memory and converts values on their way in and out.
 * FieldList turns a field name into a position, and BatchLine keeps its values by that position in
 * one of two states: a packed block that copies share, or one open value a field after a write.
 * Reads work in either state. The list hands out its lines as const, so an edit is made on a copy
 * and given back through post; BatchList packs a line as it stores it, moves the current line,
 * then calls onChange and onPost. The grid columns and the JSON reader rest on the same standard
 * fields.
 */
#include "batch/BatchList.h"

#include "record/Quote.h"
#include "record/Numeric.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tarvelo {

// The index is built from defs_, as the parameter has been moved from by then. emplace keeps an
// entry that is already there, so for a name that comes twice indexOf gives the first position;
// the later field can still be reached by its number.
FieldList::FieldList(std::vector<FieldDef> defs) : defs_(std::move(defs)) {
    for (int i = 0; i < size(); ++i) index_.emplace(defs_[i].name, i);
}

int FieldList::indexOf(std::string_view name) const {
    auto it = index_.find(name);
    return it == index_.end() ? -1 : it->second;
}

namespace {

// A field's place here becomes its index and its bit in the bitmap of a packed line, so moving an
// entry changes what a number means to callers that go by index. Text widths count characters, not
// bytes.
std::vector<FieldDef> makeStandardDefs() {
    std::vector<FieldDef> d;
    auto integer = [&](const char* n, const char* label = "") {
        d.push_back({n, FieldType::Integer, 0, label, false});
    };
    auto money = [&](const std::string& n, const std::string& label = "") {
        d.push_back({n, FieldType::Float, 0, label, true});
    };
    auto text = [&](const std::string& n, int w) { d.push_back({n, FieldType::Text, w, "", false}); };
    integer("Codigo", "Código");
    integer("CodRef");
    text("Produto", 60);
    money("Valor", "Valor Base");
    integer("Perc");
    money("NovoPreco1", "Novo Preço 1");
    for (int i = 2; i <= 6; ++i) money("NovoPreco" + std::to_string(i));
    money("Lucro");
    text("Empresa", 60);
    money("CustoSaida");
    money("CustoFilial");
    money("ValorFabrica");
    for (int i = 1; i <= 6; ++i) money("Preco" + std::to_string(i));
    for (int t : {50, 60, 70, 80, 90}) money("Custo" + std::to_string(t));
    text("Calculado", 3);
    for (int i = 1; i <= 5; ++i) text("Flag" + std::to_string(i), 3);
    integer("Flag6");
    text("ABC", 1);
    text("Tabela", 1);
    text("Quantidade", 6);
    integer("RegraPrecoCalculo");
    integer("Origem");
    for (int i = 1; i <= 3; ++i) text("Compras" + std::to_string(i), 3);
    text("Obs", 150);
    // These two bypass the money helper because it sets twoDecimals. With the flag false,
    // displayText gives them the general form: 12.5 reads "12,5".
    d.push_back({"PrecoMinimo", FieldType::Float, 0, "", false});
    d.push_back({"PrecoMinimo2", FieldType::Float, 0, "", false});
    // Why a run did not write a line (the save's refusal), after the run.
    text("Mensagem", 250);
    // The six prices stored for the line's code once its line was written, read back by the run.
    for (int i = 1; i <= 6; ++i) money("Gravado" + std::to_string(i), "Gravado " + std::to_string(i));
    return d;
}

[[noreturn]] void doesNotFit(const FieldDef& f, const std::string& what) {
    throw ListError("O valor " + what + " não serve para o campo " + f.name);
}

// The range is tested while the value is still 64 bits wide; once narrowed, 2147483648 could not
// be told from a valid negative number.
int32_t toInt32(const FieldDef& f, long long v) {
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        doesNotFit(f, std::to_string(v));
    return static_cast<int32_t>(v);
}

// An empty text is blank too, since the search finds nothing in it. A line break is not skipped,
// so a text holding one is not blank.
bool blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

// For " 12,5 " the first kept byte is at 1 and the last at 4, so four bytes are taken. The early
// return keeps npos out of substr when there is nothing but spaces.
std::string trimmed(const std::string& s) {
    const auto a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// A float in the list component's general form: up to 15 significant digits, decimal comma.
std::string generalFloat(double v) {
    // Fifteen digits hide binary rounding: 0.1 + 0.2 comes out as "0,3". Large values turn to an
    // exponent, so 1e20 gives "1E+20".
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15G", v);
    std::string s = buf;
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

} // namespace

// Built at the first call and kept until the program ends. Each call gives the same pointer, so
// BatchList::check can pass standard lines by comparing pointers alone.
const std::shared_ptr<const FieldList>& standardFields() {
    static const std::shared_ptr<const FieldList> f = std::make_shared<const FieldList>(makeStandardDefs());
    return f;
}

// The result points into the static list, so it stays valid while the program runs and the caller
// must not free it.
const FieldDef* standardField(std::string_view name) {
    const int i = standardFields()->indexOf(name);
    return i < 0 ? nullptr : &(*standardFields())[i];
}

// Counts the bytes that start a UTF-8 character by leaving out continuation bytes, whose top bits
// are 10. "ção" has five bytes and counts as 3.
int characterCount(const std::string& text) {
    int n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Cuts just before the start byte of character n + 1, so a character of several bytes is never
// split. For "ação" and n = 3 the fourth start byte is at 5, and the first five bytes, "açã", are
// returned.
std::string cutToWidth(const std::string& text, int n) {
    int seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (seen == n) return text.substr(0, i);
        ++seen;
    }
    return text;
}

// to_chars writes no terminating zero, so r.ptr marks the end of the text. It also ignores the
// locale: the decimal mark is a point here, unlike in generalFloat.
std::string shortestDouble(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The type actually held picks the form; the field definition is asked only about twoDecimals. An
// empty value gives an empty text.
std::string displayText(const FieldDef& f, const FieldValue& v) {
    if (const auto* i = std::get_if<int32_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) return f.twoDecimals ? formatFixed(*d, 2, false) : generalFloat(*d);
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return {};
}

// --- BatchLine ---------------------------------------------------------------------------

// The packed block: a header (its size, the width of an offset, the number of values), a bitmap
// of the fields that have a value, one offset a value into the bytes, the values' bytes in field
// order (an integer 4, a float 8, a text its UTF-8 bytes, up to the next value's offset).
namespace {

// Reads a block by position: bytes 0 to 3 hold the total size, byte 4 the offset width, bytes 6
// and 7 the count, and the bitmap starts at 8. Numbers go through memcpy because the values after
// the offsets need not be aligned. They are in the machine's own byte order, so a block is fit for
// memory, not for a file. The pointer must not be null, and pack must keep to the same layout.
struct Packed {
    static constexpr size_t kHeader = 8;
    static size_t words(int fields) { return (static_cast<size_t>(fields) + 63) / 64; }
    static uint32_t total(const unsigned char* p) {
        uint32_t n;
        std::memcpy(&n, p, 4);
        return n;
    }
    static int width(const unsigned char* p) { return p[4]; }
    static int count(const unsigned char* p) {
        uint16_t n;
        std::memcpy(&n, p + 6, 2);
        return n;
    }
    static uint64_t word(const unsigned char* p, size_t w) {
        uint64_t x;
        std::memcpy(&x, p + kHeader + 8 * w, 8);
        return x;
    }
    static bool has(const unsigned char* p, int i) { return (word(p, i / 64) >> (i % 64)) & 1u; }
    // The rank is the value's place among the fields that have one, not the field's index; unpack
    // works it out from the bitmap.
    static uint32_t offset(const unsigned char* p, int fields, int rank) {
        const unsigned char* o = p + kHeader + 8 * words(fields) + static_cast<size_t>(rank) * width(p);
        if (width(p) == 2) {
            uint16_t v;
            std::memcpy(&v, o, 2);
            return v;
        }
        uint32_t v;
        std::memcpy(&v, o, 4);
        return v;
    }
    static const unsigned char* bytes(const unsigned char* p, int fields) {
        return p + kHeader + 8 * words(fields) + static_cast<size_t>(count(p)) * width(p);
    }
};

// Must agree with the bytes pack copies for each type, as both the block's size and the running
// offset are summed from it.
size_t packedSize(const FieldValue& v) {
    if (std::holds_alternative<int32_t>(v)) return 4;
    if (std::holds_alternative<double>(v)) return 8;
    if (const auto* s = std::get_if<std::string>(&v)) return s->size();
    return 0;
}

// The first pass measures, the second writes. With 52 fields, an integer in field 0 and "AB" in
// field 2 give 2 values and 6 bytes, so the block takes 8 + 8 + 2 * 2 + 6 = 26 bytes and the
// offsets are 0 and 4. A line with no values gives null, which readers take as all empty.
std::shared_ptr<const unsigned char[]> pack(const std::vector<FieldValue>& values) {
    const int n = static_cast<int>(values.size());
    size_t count = 0, bytes = 0;
    for (const FieldValue& v : values)
        if (!std::holds_alternative<std::monostate>(v)) ++count, bytes += packedSize(v);
    if (count == 0) return nullptr;
    const size_t words = Packed::words(n);
    // An offset is never above the sum of the value bytes, so two bytes are enough while that sum
    // is at most 65535.
    const int width = bytes < 65536 ? 2 : 4;
    const size_t total = Packed::kHeader + 8 * words + count * width + bytes;
    // The header keeps the total in 32 bits and the count in 16; larger figures would be cut by
    // the casts below.
    if (total > std::numeric_limits<uint32_t>::max() || count > std::numeric_limits<uint16_t>::max())
        throw ListError("a linha da lista é grande demais");
    std::shared_ptr<unsigned char[]> p(new unsigned char[total]);
    unsigned char* b = p.get();
    // new leaves the array uninitialised. The bitmap must start at zero because the loop adds bits
    // to what it reads there; the offsets and value bytes need no clearing, as each is written in
    // full.
    std::memset(b, 0, Packed::kHeader + 8 * words);
    const uint32_t t = static_cast<uint32_t>(total);
    const uint16_t c = static_cast<uint16_t>(count);
    std::memcpy(b, &t, 4);
    b[4] = static_cast<unsigned char>(width);
    std::memcpy(b + 6, &c, 2);
    unsigned char* offsets = b + Packed::kHeader + 8 * words;
    unsigned char* data = offsets + count * width;
    size_t rank = 0, at = 0;
    for (int i = 0; i < n; ++i) {
        const FieldValue& v = values[i];
        if (std::holds_alternative<std::monostate>(v)) continue;
        uint64_t w = Packed::word(b, i / 64) | (uint64_t(1) << (i % 64));
        std::memcpy(b + Packed::kHeader + 8 * (i / 64), &w, 8);
        if (width == 2) {
            const uint16_t o = static_cast<uint16_t>(at);
            std::memcpy(offsets + rank * 2, &o, 2);
        } else {
            const uint32_t o = static_cast<uint32_t>(at);
            std::memcpy(offsets + rank * 4, &o, 4);
        }
        if (const auto* x = std::get_if<int32_t>(&v)) std::memcpy(data + at, x, 4);
        else if (const auto* d = std::get_if<double>(&v)) std::memcpy(data + at, d, 8);
        else if (const auto* s = std::get_if<std::string>(&v)) std::memcpy(data + at, s->data(), s->size());
        // An empty value skips this step, so rank and at move on only for fields that take an
        // offset. A text of no bytes still takes one, equal to the offset that follows.
        at += packedSize(v);
        ++rank;
    }
    return p;
}

// Finds the value by counting the set bits before field i. If fields 0, 2 and 5 have values, field
// 5 has two bits below it, so its rank is 2 and it uses the third offset. The bytes are then read
// by the field's declared type, as the block itself records no types. An index out of range reads
// as empty here; BatchLine::value tests it beforehand.
FieldValue unpack(const unsigned char* p, const FieldList& fields, int i) {
    if (!p || i < 0 || i >= fields.size() || !Packed::has(p, i)) return std::monostate{};
    const int n = fields.size();
    int rank = 0;
    // Whole words come first, then the bits below i in its own word. For field 64 that is all of
    // word 0 and nothing of word 1.
    for (int w = 0; w < i / 64; ++w) rank += std::popcount(Packed::word(p, w));
    const uint64_t below = (i % 64) == 0 ? 0 : Packed::word(p, i / 64) & ((uint64_t(1) << (i % 64)) - 1);
    rank += std::popcount(below);
    const unsigned char* data = Packed::bytes(p, n);
    const uint32_t at = Packed::offset(p, n, rank);
    switch (fields[i].type) {
    case FieldType::Integer: {
        int32_t x;
        std::memcpy(&x, data + at, 4);
        return x;
    }
    case FieldType::Float: {
        double d;
        std::memcpy(&d, data + at, 8);
        return d;
    }
    case FieldType::Text: {
        // A text has no stored length: it ends where the next value starts, or at the end of the
        // block for the last one. In a 26-byte block whose values start at byte 20, a last text at
        // offset 4 ends at 6 and has two bytes.
        const uint32_t end = rank + 1 < Packed::count(p) ? Packed::offset(p, n, rank + 1)
                                                         : static_cast<uint32_t>(Packed::total(p) - (data - p));
        return std::string(reinterpret_cast<const char*>(data + at), end - at);
    }
    }
    return std::monostate{};
}

} // namespace

BatchLine::BatchLine(std::shared_ptr<const FieldList> fields) : fields_(std::move(fields)) {}

// The packed block is shared, as it is never changed once made. Open values are copied, so a write
// to one line does not show in the other.
BatchLine::BatchLine(const BatchLine& o)
    : fields_(o.fields_), packed_(o.packed_),
      open_(o.open_ ? std::make_unique<std::vector<FieldValue>>(*o.open_) : nullptr) {}

BatchLine& BatchLine::operator=(const BatchLine& o) {
    if (this == &o) return *this;
    fields_ = o.fields_;
    packed_ = o.packed_;
    open_ = o.open_ ? std::make_unique<std::vector<FieldValue>>(*o.open_) : nullptr;
    return *this;
}

BatchLine::~BatchLine() = default;

// Both states throw std::out_of_range for a bad index: at does so when open, and the explicit test
// when packed, where unpack would just answer empty.
FieldValue BatchLine::value(int index) const {
    if (open_) return open_->at(index);
    if (index < 0 || index >= fields_->size()) throw std::out_of_range("no such list field");
    return unpack(packed_.get(), *fields_, index);
}

bool BatchLine::isEmpty(int index) const {
    if (open_) return std::holds_alternative<std::monostate>(open_->at(index));
    if (index < 0 || index >= fields_->size()) throw std::out_of_range("no such list field");
    return !packed_ || !Packed::has(packed_.get(), index);
}

// A name the list lacks is looked up among the standard fields: if found there it reads as empty,
// otherwise the name is a programming mistake and gets a logic_error, not a ListError meant for
// the user.
bool BatchLine::isEmpty(std::string_view name) const {
    const int i = fields_->indexOf(name);
    if (i >= 0) return isEmpty(i);
    if (!standardField(name)) throw std::logic_error("no list field is called " + std::string(name));
    return true;
}

FieldValue BatchLine::value(std::string_view name) const {
    const int i = fields_->indexOf(name);
    if (i >= 0) return value(i);
    if (!standardField(name)) throw std::logic_error("no list field is called " + std::string(name));
    return std::monostate{};
}

// At most one of open_ and packed_ holds the values. The block is let go only after everything has
// been unpacked, and copies that share it keep it alive. The reference returned is good until
// compact or an assignment to the line.
std::vector<FieldValue>& BatchLine::open() {
    if (!open_) {
        auto v = std::make_unique<std::vector<FieldValue>>(fields_->size());
        if (packed_)
            for (int i = 0; i < fields_->size(); ++i) (*v)[i] = unpack(packed_.get(), *fields_, i);
        open_ = std::move(v);
        packed_.reset();
    }
    return *open_;
}

// Does nothing on a line that is already packed, so it may be called again. If pack throws, open_
// still has the values.
void BatchLine::compact() {
    if (!open_) return;
    packed_ = pack(*open_);
    open_.reset();
}

// A short string lives inside its variant and is already in the first sum; only a capacity above
// 15 is added, with one byte for the terminator. A block shared by several lines is reported in
// full by each.
size_t BatchLine::heldBytes() const {
    if (open_) {
        size_t n = open_->capacity() * sizeof(FieldValue);
        for (const FieldValue& v : *open_)
            if (const auto* s = std::get_if<std::string>(&v); s && s->capacity() > 15) n += s->capacity() + 1;
        return n;
    }
    return packed_ ? Packed::total(packed_.get()) : 0;
}

// Compares value by value through value(), so an open line and a packed one with the same content
// are equal. The field lists are compared by content, and must match first for the indexes to mean
// the same.
bool BatchLine::operator==(const BatchLine& o) const {
    if (!(*fields_ == *o.fields_)) return false;
    for (int i = 0; i < fields_->size(); ++i)
        if (value(i) != o.value(i)) return false;
    return true;
}

// Gives the index a write goes to, and runs before the line is opened, so a refused name leaves it
// packed.
int BatchLine::writable(std::string_view name) const {
    const int i = fields_->indexOf(name);
    if (i < 0) {
        if (!standardField(name)) throw std::logic_error("no list field is called " + std::string(name));
        throw ListError("Campo '" + std::string(name) + "' não encontrado");
    }
    return i;
}

int32_t BatchLine::integer(std::string_view name) const {
    const FieldValue v = value(name);
    if (const auto* i = std::get_if<int32_t>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) {
        const double r = std::round(*d);
        // std::round takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3. Writing the
        // test as a negated range also turns away NaN, which fails both comparisons.
        if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()))
            throw ListError("O valor " + shortestDouble(*d) + " do campo " + std::string(name) + " não é um inteiro");
        return static_cast<int32_t>(r);
    }
    if (const auto* s = std::get_if<std::string>(&v)) {
        if (blank(*s)) return 0;
        const long long n = parseInteger(trimmed(*s));
        if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
            throw ListError(quoteValue(*s) + " não é um valor inteiro válido");
        return static_cast<int32_t>(n);
    }
    return 0;
}

double BatchLine::number(std::string_view name) const {
    const FieldValue v = value(name);
    if (const auto* i = std::get_if<int32_t>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* s = std::get_if<std::string>(&v)) return blank(*s) ? 0.0 : parseNumber(trimmed(*s), false);
    return 0;
}

// Unlike displayText this ignores twoDecimals, so 12.5 in a money field is "12,5" and no digits
// are lost to the two-decimal form.
std::string BatchLine::text(std::string_view name) const {
    const FieldValue v = value(name);
    if (const auto* i = std::get_if<int32_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) return generalFloat(*d);
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return {};
}

void BatchLine::set(std::string_view name, long long v) {
    const int i = writable(name);
    const FieldDef& f = (*fields_)[i];
    // The right side of an assignment is evaluated before the left, so a value toInt32 refuses
    // throws before open() runs and the line stays as it was.
    switch (f.type) {
    case FieldType::Integer: open()[i] = toInt32(f, v); break;
    case FieldType::Float: open()[i] = static_cast<double>(v); break;
    case FieldType::Text: open()[i] = cutToWidth(std::to_string(v), f.width); break;
    }
}

void BatchLine::set(std::string_view name, double v) {
    const int i = writable(name);
    const FieldDef& f = (*fields_)[i];
    // Stands before the switch so that infinity and NaN are refused for text fields as well.
    if (!std::isfinite(v)) doesNotFit(f, shortestDouble(v));
    switch (f.type) {
    case FieldType::Integer:
        // 12.0 is stored as 12, but 12.5 is refused, not rounded; rounding is done only when
        // integer() reads a float. The range test must come before the cast, which is undefined
        // for a double outside it.
        if (std::trunc(v) != v || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
            doesNotFit(f, generalFloat(v));
        open()[i] = static_cast<int32_t>(v);
        break;
    case FieldType::Float: open()[i] = v; break;
    case FieldType::Text: open()[i] = cutToWidth(generalFloat(v), f.width); break;
    }
}

void BatchLine::set(std::string_view name, const std::string& v) {
    const int i = writable(name);
    const FieldDef& f = (*fields_)[i];
    if (f.type == FieldType::Text) {
        // Control characters other than tab and line breaks cannot be kept in a list file.
        std::string t;
        // The cast to unsigned matters: where char is signed, the bytes of accented UTF-8 letters
        // are negative and would be dropped as control characters.
        for (char c : v)
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') t.push_back(c);
        if (t.empty()) open()[i] = std::monostate{};
        else open()[i] = cutToWidth(t, f.width);
        return;
    }
    // Holds for number fields only. A text field given just spaces keeps them, as the branch above
    // has already returned.
    if (blank(v)) {
        open()[i] = std::monostate{};
        return;
    }
    try {
        // A float goes through the double overload, which adds the finite test. Its ListError, and
        // that of toInt32, already names the field, so only a failed conversion is reworded below.
        if (f.type == FieldType::Integer) open()[i] = toInt32(f, parseInteger(trimmed(v)));
        else set(name, parseNumber(trimmed(v), false));
    } catch (const ConversionError&) {
        throw ListError(quoteValue(v) + " não é um valor válido para o campo " + f.name);
    }
}

// The type must match exactly because packing goes by the value held and unpacking by the field's
// type: a double in an integer field would be written as 8 bytes and read back as 4. Nothing is
// converted here, so a text is neither filtered nor cut to the width.
void BatchLine::setValue(int index, FieldValue v) {
    const FieldDef& f = fields_->defs().at(index);
    const bool fits = std::holds_alternative<std::monostate>(v) ||
                      (f.type == FieldType::Integer && std::holds_alternative<int32_t>(v)) ||
                      (f.type == FieldType::Float && std::holds_alternative<double>(v)) ||
                      (f.type == FieldType::Text && std::holds_alternative<std::string>(v));
    if (!fits) throw std::logic_error("a value of another type for the list field " + f.name);
    open()[index] = std::move(v);
}

void BatchLine::clear(std::string_view name) {
    const int i = writable(name);
    // Testing first avoids opening a packed line just to empty a field that has no value.
    if (!isEmpty(i)) open()[i] = std::monostate{};
}

// --- BatchList -----------------------------------------------------------------------------

int maxListLines() {
    // MemAvailable of /proc/meminfo, in KiB: one line a KiB in half of it.
    long long livre = -1;
    // The literal label in the pattern makes sscanf return 1 only on the line wanted, where the
    // loop stops. If the file cannot be opened or has no such line, livre stays -1.
    if (FILE* f = std::fopen("/proc/meminfo", "r")) {
        char linha[256];
        while (std::fgets(linha, sizeof linha, f))
            if (std::sscanf(linha, "MemAvailable: %lld kB", &livre) == 1) break;
        std::fclose(f);
    }
    if (livre < 0) return kMaxListLines;
    // 3,000,000 KiB available allows 1,500,000 lines, and 8,000,000 KiB is held at kMaxListLines.
    // The lower bound leaves room for one line however little memory is reported.
    return static_cast<int>(std::clamp<long long>(livre / 2, 1, kMaxListLines));
}

std::string listTooLargeMessage(int maximum) {
    std::string n = std::to_string(maximum);
    // Goes from the right so that a point put in does not shift the places still to come: 2000000
    // becomes 2000.000 and then 2.000.000.
    for (int i = static_cast<int>(n.size()) - 3; i > 0; i -= 3) n.insert(static_cast<size_t>(i), ".");
    return "a lista passaria de " + n + (maximum == 1 ? " linha" : " linhas") +
           ", o máximo que ela guarda agora (até 2.000.000 linhas, de até 1 KiB cada, na metade da memória livre): "
           "divida a lista em partes menores";
}

// The callbacks stay those of this list, and onChange tells its listeners of the new content.
// Assigning a list to itself changes nothing and calls nothing.
BatchList& BatchList::operator=(const BatchList& o) {
    if (this == &o) return *this;
    fields_ = o.fields_;
    lines_ = o.lines_;
    current_ = o.current_;
    changed();
    return *this;
}

// The pointer test settles the usual case cheaply; a list read elsewhere with equal definitions
// passes on the second test. Equal fields are required because a line's values are reached by
// position.
void BatchList::check(const BatchLine& l) const {
    if (l.fieldList() != fields_ && !(l.fields() == *fields_)) throw std::logic_error("a line of another field list");
}

// -1 is accepted even when the list has lines, and means no current line. Choosing the line that
// is already current makes no call to onChange.
void BatchList::setCurrent(int i) {
    if (i < -1 || i >= count()) throw std::out_of_range("no such list line");
    if (i == current_) return;
    current_ = i;
    changed();
}

// Packing comes before the move into the vector, so a line too large to pack throws with the list
// unchanged. onChange runs before onPost, and both find the new line already current.
void BatchList::append(BatchLine l) {
    check(l);
    l.compact();
    lines_.push_back(std::move(l));
    current_ = count() - 1;
    changed();
    if (onPost) onPost(current_);
}

void BatchList::post(int i, BatchLine l) {
    check(l);
    l.compact();
    // at throws for a bad index before current_ is moved, so a failed post changes neither the
    // lines nor the current one.
    lines_.at(i) = std::move(l);
    current_ = i;
    changed();
    if (onPost) onPost(i);
}

void BatchList::removeCurrent() {
    if (empty() || current_ < 0) throw ListError("Não é possível executar esta operação em uma lista vazia");
    lines_.erase(lines_.begin() + current_);
    // After a removal in the middle the index stays and now means the line that followed. Removing
    // the last of three lines moves it from 2 to 1, and removing the only line gives -1.
    if (current_ >= count()) current_ = count() - 1;
    changed();
}

void BatchList::clear() {
    lines_.clear();
    current_ = -1;
    changed();
}

void BatchList::replace(std::shared_ptr<const FieldList> fields, std::vector<BatchLine> lines) {
    // All lines are checked before anything is taken over, so a mismatch leaves the old fields and
    // lines in place.
    for (const BatchLine& l : lines)
        if (l.fieldList() != fields && !(l.fields() == *fields)) throw std::logic_error("a line of another field list");
    fields_ = std::move(fields);
    lines_ = std::move(lines);
    for (BatchLine& l : lines_) l.compact();
    current_ = lines_.empty() ? -1 : 0;
    changed();
}

// --- grid ----------------------------------------------------------------------------------

const std::vector<GridColumn>& gridColumns() {
    using A = GridColumn::Align;
    struct Row {
        const char* field;
        const char* title; // null: the field's display label, else its name
        int width;
        bool readOnly;
        A align;
        bool titleCentered;
    };
    static const Row rows[] = {
        {"Codigo", "Código", 0, true, A::Default, false},
        {"CodRef", "Cod Ref", 0, false, A::Default, false},
        {"Produto", nullptr, 341, true, A::Default, false},
        {"Empresa", nullptr, 100, false, A::Default, false},
        {"Perc", nullptr, 49, true, A::Default, false},
        {"CustoSaida", "Custo", 53, true, A::Default, false},
        {"Lucro", nullptr, 0, true, A::Default, false},
        {"Origem", nullptr, 39, false, A::Default, false},
        {"Flag1", "Flag 1", 45, false, A::Center, false},
        {"Flag2", "Flag 2", 45, false, A::Center, false},
        {"Flag3", "Flag 3", 45, false, A::Center, false},
        {"Flag4", "Flag 4", 45, false, A::Center, false},
        {"Flag5", "Flag 5", 45, false, A::Center, false},
        {"Flag6", "Flag 6", 45, false, A::Center, false},
        {"ABC", nullptr, 45, false, A::Center, false},
        {"Calculado", nullptr, 60, true, A::Default, false},
        {"Mensagem", nullptr, 250, true, A::Default, false},
        {"Gravado1", nullptr, 0, true, A::Default, false},
        {"Gravado2", nullptr, 0, true, A::Default, false},
        {"Gravado3", nullptr, 0, true, A::Default, false},
        {"Gravado4", nullptr, 0, true, A::Default, false},
        {"Gravado5", nullptr, 0, true, A::Default, false},
        {"Gravado6", nullptr, 0, true, A::Default, false},
        {"Tabela", nullptr, 0, false, A::Default, false},
        {"Preco1", nullptr, 0, false, A::Default, false},
        {"Preco2", nullptr, 0, false, A::Default, false},
        {"Preco3", nullptr, 0, false, A::Default, false},
        {"Preco4", nullptr, 0, false, A::Default, false},
        {"Preco5", nullptr, 0, false, A::Default, false},
        {"Preco6", nullptr, 0, false, A::Default, false},
        {"NovoPreco1", nullptr, 0, false, A::Default, false},
        {"NovoPreco2", nullptr, 0, false, A::Default, false},
        {"NovoPreco3", nullptr, 0, false, A::Default, false},
        {"NovoPreco4", nullptr, 0, false, A::Default, false},
        {"NovoPreco5", nullptr, 0, false, A::Default, false},
        {"NovoPreco6", nullptr, 0, false, A::Default, false},
        {"Quantidade", "Qtd.", 0, false, A::Right, false},
        {"Compras1", "Compras 1", 60, false, A::Default, true},
        {"Compras2", "Compras 2", 60, false, A::Default, true},
        {"Compras3", "Compras 3", 60, false, A::Default, true},
        {"Obs", nullptr, 100, false, A::Default, true},
        {"PrecoMinimo", "Preço Mínimo", 0, false, A::Default, false},
        {"PrecoMinimo2", "Preço Mínimo2", 70, false, A::Default, false},
    };
    static const std::vector<GridColumn> cols = [] {
        std::vector<GridColumn> c;
        for (const Row& r : rows) {
            const FieldDef* f = standardField(r.field);
            // Gravado1 has no title of its own and takes its label, "Gravado 1"; Preco1 has
            // neither and shows its name. A row with a null title must name a standard field, as
            // the label is read without testing f.
            std::string title = r.title ? r.title : !f->label.empty() ? f->label : r.field;
            c.push_back({r.field, title, r.width, r.readOnly, r.align, r.titleCentered, true});
        }
        return c;
    }();
    return cols;
}

BatchLine lineFromJson(const QJsonObject& o) {
    BatchLine l(standardFields());
    for (auto it = o.begin(); it != o.end(); ++it) {
        const FieldDef* f = standardField(it.key().toStdString());
        if (!f) continue;
        const QJsonValue v = it.value();
        switch (f->type) {
        case FieldType::Integer: l.set(f->name, static_cast<long long>(v.toDouble())); break;
        case FieldType::Float: l.set(f->name, v.toDouble()); break;
        case FieldType::Text: l.set(f->name, v.toString().toStdString()); break;
        }
    }
    // The line is packed here because it may be held outside a list; append would find it packed
    // and do no further work.
    l.compact();
    return l;
}

} // namespace tarvelo
