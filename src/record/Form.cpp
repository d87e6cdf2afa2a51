#include "record/Form.h"

#include "record/Numeric.h"

#include <QString>

#include <algorithm>
#include <cxxabi.h>
#include <typeinfo>

namespace tarvelo {

// Built on the first call and kept until the process ends, so screens without a clipboard of their
// own can paste each other's text.
MemoryClipboard& MemoryClipboard::shared() {
    static MemoryClipboard c;
    return c;
}

Form::Form(Dialogs& dialogs, const Clock& clock) : dialogs_(dialogs), clock_(clock) {}

// The form keeps bare pointers and never deletes them. When two controls share a name, both stay
// in controls_, but find returns the one registered last.
void Form::registerControl(Control& c) {
    controls_.push_back(&c);
    byName_[c.name()] = &c;
}

Control* Form::find(const std::string& name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

Edit* Form::edit(const std::string& name) const {
    Control* c = find(name);
    return c && c->type() == ControlType::Edit ? static_cast<Edit*>(c) : nullptr;
}

bool Form::leaveNumber(Edit& e) {
    if (!e.numeric() || e.readOnly() || !e.showing()) return true;
    if (!e.readable()) {
        // Said at once, and the field keeps the focus with its text selected to be typed again.
        dialogs().message(e.unreadableMessage());
        e.selectAll();
        return false;
    }
    e.normalize();
    return true;
}

bool Form::numbersRead() {
    // The focused field first: that is where the clerk has just typed.
    std::vector<Control*> campos = {focused_};
    campos.insert(campos.end(), controls_.begin(), controls_.end());
    for (Control* c : campos) {
        if (!c || c->type() != ControlType::Edit) continue;
        auto& e = static_cast<Edit&>(*c);
        if (e.readable()) continue;
        dialogs().message(e.unreadableMessage());
        if (e.canFocus()) focus(e); // the field being left reads: it is the first one looked at
        if (focused_ == &e) e.selectAll();
        return false;
    }
    return true;
}

void Form::focus(Control& c) {
    if (focused_ == &c) return;
    Control* old = focused_;
    // A list left while searched keeps the item found; its exit reaction takes the choice.
    if (old && old == typeAheadList_) cancelTypeAhead();
    // A numeric field is left only with a text that reads, and shows it in its own format.
    if (old && old->type() == ControlType::Edit && !leaveNumber(static_cast<Edit&>(*old))) throw SilentAbort{};
    // A field that loses the focus keeps no selection.
    if (old && old->type() == ControlType::Edit) static_cast<Edit*>(old)->deselect();
    if (old && old->OnExit) old->OnExit();
    // The exit reaction may itself have moved the focus; the later request wins.
    focused_ = &c;
    if (observer_) observer_->focusChanged(&c);
    if (c.OnEnter) c.OnEnter();
    // Entering an edit field selects its text, so that typing replaces it.
    if (focused_ == &c && c.type() == ControlType::Edit) static_cast<Edit&>(c).selectAll();
}

// Goes at most once round the ring, or round tabOrder_ when there is no ring, and gives null when
// no other control qualifies. A from that is null or not listed leaves start at -1: forward then
// begins at the first control, backward at the last.
Control* Form::nextInTabOrder(Control* from, bool forward) const {
    const std::vector<Control*> ring = focusRing();
    const std::vector<Control*>& order = ring.empty() ? tabOrder_ : ring;
    const int n = static_cast<int>(order.size());
    if (n == 0) return nullptr;
    int start = -1;
    for (int i = 0; i < n; ++i)
        if (order[i] == from) {
            start = i;
            break;
        }
    for (int step = 1; step <= n; ++step) {
        int i;
        // The second modulo keeps the index from going negative: with n = 4 and start = 0, one
        // step back is (-1 % 4 + 4) % 4 = 3.
        if (start < 0) i = forward ? step - 1 : n - step;
        else i = ((start + (forward ? step : -step)) % n + n) % n;
        Control* c = order[i];
        if (c != from && c->canFocus() && c->tabStop()) return c;
    }
    return nullptr;
}

void Form::selectNext(bool forward) {
    if (Control* c = nextInTabOrder(focused_, forward)) focus(*c);
}

void Form::userFocus(Control& c) {
    // The user reaches only what can take the focus: not a control of a hidden or disabled group,
    // nor one outside the ring of an open panel.
    if (!c.canFocus()) return;
    if (const std::vector<Control*> ring = focusRing();
        !ring.empty() && std::find(ring.begin(), ring.end(), &c) == ring.end())
        return;
    guarded([&] { focus(c); });
}

void Form::userEnter(Control& c) {
    guarded([&] {
        if (c.OnEnter) c.OnEnter();
    });
}

void Form::userExit(Control& c) {
    guarded([&] {
        if (c.OnExit) c.OnExit();
    });
}

void Form::userKey(Key k, char ch) {
    guarded([&] {
        if (typeAheadList_) {
            if (k == Key::Char && focused_ == typeAheadList_) {
                typeAhead(*typeAheadList_, ch);
                return;
            }
            // Any other key settles the choice first, and does nothing more: Enter is the choice.
            endTypeAhead();
            if (k != Key::Char) return;
        }
        if (formKey(k)) return;
        if (k == Key::Tab || k == Key::BackTab) {
            selectNext(k == Key::Tab); // as the window's focus chain goes
            return;
        }
        if (focused_) controlKey(*focused_, k, ch);
    });
}

// The key-up reaction runs on c, the control that got the key, even when the key has moved the
// focus elsewhere.
void Form::controlKey(Control& c, Key k, char ch) {
    if (!moveKey(c, k)) typeKey(c, k, ch);
    if (c.OnKeyUp) c.OnKeyUp(k);
}

// True means the key is used up and typeKey must not see it, even when nothing moved, as at the
// end of a radio group.
bool Form::moveKey(Control& c, Key k) {
    const bool back = k == Key::Up || k == Key::Left;
    if (c.type() == ControlType::RadioButton && (back || k == Key::Down || k == Key::Right)) {
        // The arrows go to the nearest button of the same group that can take the focus, and stop
        // at its ends; the choice goes with them, as a click on that button.
        std::vector<Control*> group;
        for (Control* o : controls_)
            if (o->type() == ControlType::RadioButton && o->parent() == c.parent()) group.push_back(o);
        // c must be registered with this form: at + 1 below is valid only because c is in its own
        // group.
        const auto at = std::find(group.begin(), group.end(), &c);
        Control* target = nullptr;
        if (back) {
            auto before = std::find_if(std::make_reverse_iterator(at), group.rend(),
                                       [](Control* o) { return o->canFocus(); });
            if (before != group.rend()) target = *before;
        } else {
            auto after = std::find_if(at + 1, group.end(), [](Control* o) { return o->canFocus(); });
            if (after != group.end()) target = *after;
        }
        if (!target) return true;
        // Read before the focus moves, since the exit and enter reactions may change it. From an
        // unticked button the arrow moves only the focus.
        const bool ticked = static_cast<RadioButton&>(c).checked();
        focus(*target);
        if (ticked && focused_ == target) click(*target);
        return true;
    }
    if (c.type() == ControlType::DataGrid) {
        // The arrows, Home/End and the page keys choose the table's current row.
        auto& g = static_cast<DataGrid&>(c);
        const int rows = g.data() ? g.data()->rowCount() : 0;
        const int current = g.data() ? g.data()->currentRow() : -1;
        const int page = std::max(1, g.pageRows);
        int row;
        switch (k) {
        case Key::Up: row = current - 1; break;
        case Key::Down: row = current + 1; break;
        case Key::PageUp: row = current - page; break;
        case Key::PageDown: row = current + page; break;
        case Key::Home: row = 0; break;
        case Key::End: row = rows - 1; break;
        default: return false;
        }
        // Must come before the clamp: with no rows its upper bound would be -1, below the lower
        // one, which std::clamp forbids.
        if (rows == 0) return true;
        // No current row yet: every key but End starts on the first one.
        if (current < 0 && k != Key::End) row = 0;
        // With 25 rows, current row 20 and a page of 10, PageDown asks for 30 and lands on 24.
        g.selectRow(std::clamp(row, 0, rows - 1));
        return true;
    }
    return false;
}

void Form::typeKey(Control& c, Key k, char ch) {
    char kc = 0;
    switch (k) {
    case Key::Enter: kc = '\r'; break;
    case Key::Esc: kc = '\x1b'; break;
    case Key::Backspace: kc = '\b'; break;
    case Key::Char:
        if (c.type() == ControlType::ComboBox && static_cast<ComboBox&>(c).typeAhead && c.showing()) {
            typeAhead(static_cast<ComboBox&>(c), ch);
            return;
        }
        kc = ch;
        break;
    case Key::F5:
    case Key::F6:
    case Key::F7:
    case Key::F8:
    case Key::F9: return;
    default:
        if (c.type() == ControlType::Edit && c.showing()) editKey(static_cast<Edit&>(c), k);
        return;
    }
    if (c.OnKeyPress) c.OnKeyPress(kc);
    // Enter presses a focused button, as Space does.
    if (kc == '\r' && c.type() == ControlType::Button && c.showing()) {
        click(c);
        return;
    }
    if (kc == 0 || c.type() != ControlType::Edit) return;
    auto& e = static_cast<Edit&>(c);
    if (e.readOnly() || !e.showing()) return;
    if (kc == '\b') e.deleteBack();
    else if (static_cast<unsigned char>(kc) >= 0x20 && kc != 0x7f) e.typeChar(kc);
}

void Form::editKey(Edit& e, Key k) {
    // Moving, selecting and copying work in a read-only field too; changing its text does not.
    switch (k) {
    case Key::Home: e.moveCaret(Edit::Move::Home, false); return;
    case Key::End: e.moveCaret(Edit::Move::End, false); return;
    case Key::Left: e.moveCaret(Edit::Move::Left, false); return;
    case Key::Right: e.moveCaret(Edit::Move::Right, false); return;
    case Key::ShiftHome: e.moveCaret(Edit::Move::Home, true); return;
    case Key::ShiftEnd: e.moveCaret(Edit::Move::End, true); return;
    case Key::ShiftLeft: e.moveCaret(Edit::Move::Left, true); return;
    case Key::ShiftRight: e.moveCaret(Edit::Move::Right, true); return;
    case Key::SelectAll: e.selectAll(); return;
    case Key::Copy:
        if (e.selLength() > 0) clipboard().setText(e.selectedText());
        return;
    default: break;
    }
    if (e.readOnly()) return;
    if (k == Key::Delete) e.deleteForward();
    else if (k == Key::Cut && e.selLength() > 0) clipboard().setText(e.cut());
    else if (k == Key::Paste) e.typeText(clipboard().text(), true);
}

void Form::userClick(Control& c) {
    guarded([&] {
        // The list's own click is the choice; a click elsewhere settles the choice first.
        if (&c == typeAheadList_) cancelTypeAhead();
        else if (typeAheadList_) endTypeAhead();
        if (c.showing()) click(c);
    });
}

namespace {
// A text as the type-ahead compares it: upper case, without accents.
QString dobrado(const std::string& s) {
    QString t = QString::fromStdString(s).normalized(QString::NormalizationForm_D);
    QString out;
    for (QChar ch : t)
        if (ch.category() != QChar::Mark_NonSpacing) out += ch.toUpper();
    return out;
}

bool sequenciaIncompleta(const std::string& s) {
    size_t i = s.size();
    size_t cont = 0;
    while (i > 0 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80) --i, ++cont;
    if (i == 0) return cont > 0;
    const auto lead = static_cast<unsigned char>(s[i - 1]);
    const size_t precisa = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    return cont < precisa;
}
} // namespace

void Form::typeAhead(ComboBox& cb, char ch) {
    const qint64 agora = clock_.msecs();
    if (typeAheadList_ != &cb || agora - typeAheadLast_ > kTypeAheadMs) {
        typeAheadList_ = &cb;
        typeAheadText_.clear();
        typeAheadStart_ = cb.itemIndex();
    }
    typeAheadLast_ = agora;
    typeAheadText_ += ch;
    if (sequenciaIncompleta(typeAheadText_)) return;
    const QString procura = dobrado(typeAheadText_);
    const auto& itens = cb.items();
    const int n = static_cast<int>(itens.size());
    // The first item after the one the search started from whose name starts with the letters.
    for (int passo = 1; passo <= n; ++passo) {
        const int i = ((typeAheadStart_ < 0 ? -1 : typeAheadStart_) + passo) % n;
        if (dobrado(itens[i]).startsWith(procura)) {
            cb.setItemIndex(i);
            return;
        }
    }
    // One letter typed again and again goes round the items with that initial.
    if (procura.size() > 1 && procura.count(procura[0]) == procura.size()) {
        std::vector<int> comEla;
        for (int passo = 1; passo <= n; ++passo) {
            const int i = ((typeAheadStart_ < 0 ? -1 : typeAheadStart_) + passo) % n;
            if (dobrado(itens[i]).startsWith(procura[0])) comEla.push_back(i);
        }
        if (!comEla.empty()) cb.setItemIndex(comEla[(procura.size() - 1) % comEla.size()]);
    }
}

void Form::cancelTypeAhead() {
    typeAheadList_ = nullptr;
    typeAheadText_.clear();
}

void Form::endTypeAhead() {
    ComboBox* lista = typeAheadList_;
    cancelTypeAhead();
    if (lista && lista->OnClick) lista->OnClick();
}

int Form::typeAheadRemainingMs() const {
    if (!typeAheadList_) return -1;
    return static_cast<int>(std::max<qint64>(0, typeAheadLast_ + kTypeAheadMs - clock_.msecs()));
}

void Form::userTimePassed() {
    guarded([&] {
        if (typeAheadList_ && clock_.msecs() - typeAheadLast_ >= kTypeAheadMs) endTypeAhead();
    });
}

// A tick changes before OnClick runs, so the reaction reads the state after the click. In a radio
// group the others are cleared first.
void Form::click(Control& c) {
    if (c.type() == ControlType::CheckBox) {
        auto& cb = static_cast<CheckBox&>(c);
        cb.setChecked(!cb.checked());
    } else if (c.type() == ControlType::RadioButton) {
        // Radio buttons of the same container are one group: one of them is ticked.
        for (Control* o : controls_)
            if (o != &c && o->type() == ControlType::RadioButton && o->parent() == c.parent())
                static_cast<RadioButton*>(o)->setChecked(false);
        static_cast<RadioButton&>(c).setChecked(true);
    }
    if (c.OnClick) c.OnClick();
}

bool Form::modalDialogKey(Key k) {
    if (k == Key::Esc) {
        closeModal(false);
        return true;
    }
    Control* f = focused();
    if (k == Key::Enter && f && f->type() == ControlType::Button && f->showing()) {
        if (f->OnClick) f->OnClick();
        return true;
    }
    return false;
}

void Form::userPress(Control& c) {
    guarded([&] {
        if (typeAheadList_ && &c != typeAheadList_) endTypeAhead();
        if (c.showing() && c.OnMouseDown) c.OnMouseDown();
    });
}

void Form::userEditCell(DataGrid& g, int row, const std::string& field, const std::string& text) {
    guarded([&] {
        if (g.showing()) g.editCell(row, field, text);
    });
}

void Form::userSelectRow(DataGrid& g, int row) {
    guarded([&] {
        if (g.showing()) g.selectRow(row);
    });
}

void Form::selectFocusedText() {
    if (focused_ && focused_->type() == ControlType::Edit) static_cast<Edit*>(focused_)->selectAll();
}

void Form::deselectUnfocused() {
    for (Control* c : controls_)
        if (c != focused_ && c->type() == ControlType::Edit) static_cast<Edit*>(c)->deselect();
}

void Form::handleError(std::exception_ptr e) { dialogs().information(describeError(e).message); }

namespace {
// Gives the bare class name: "St12out_of_range" becomes "std::out_of_range", then "out_of_range".
// A name that cannot be demangled is kept whole. The buffer comes from malloc, hence the free,
// which accepts null.
std::string demangle(const char* n) {
    int status = 0;
    char* d = abi::__cxa_demangle(n, nullptr, nullptr, &status);
    std::string s = status == 0 && d ? d : n;
    std::free(d);
    auto pos = s.rfind("::");
    return pos == std::string::npos ? s : s.substr(pos + 2);
}
} // namespace

ErrorInfo describeError(std::exception_ptr e) {
    try {
        // e must hold an exception. ConversionError is caught ahead of its base std::exception,
        // else its C++ class name would be reported instead of "EConvertError".
        std::rethrow_exception(e);
    } catch (const ConversionError& ex) { return {"EConvertError", ex.what()}; } catch (const std::exception& ex) {
        return {demangle(typeid(ex).name()), ex.what()};
    } catch (...) { return {"Exception", "Erro desconhecido"}; }
}

} // namespace tarvelo
