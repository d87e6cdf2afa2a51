#pragma once
#include "record/Controls.h"
#include "record/Dialogs.h"

#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarvelo {

// Raised to stop a reaction without any message (the screen's silent abort).
struct SilentAbort {};

// Told of every change the model makes, so that a view can mirror it; an observer overrides
// only what it watches.
class FormObserver {
public:
    virtual ~FormObserver() = default;
    virtual void controlChanged(Control& c) {}
    virtual void focusChanged(Control* now) {}
    virtual void repaint() {}
    // A repaint during a long step that the user may scroll through or cancel: the user's input
    // is taken too (the screen disables what must not run meanwhile).
    virtual void repaintWithInput() { repaint(); }
};

// Keys as the user presses them. BackTab is Shift+Tab.
enum class Key {
    Enter,
    Esc,
    Backspace,
    F5,
    F6,
    F7,
    F8,
    F9,
    Char,
    Tab,
    BackTab,
    Up,
    Down,
    PageUp,
    PageDown,
    // The editing keys of a text field (Ctrl+A, Ctrl+X, Ctrl+C, Ctrl+V for the last four).
    Delete,
    Home,
    End,
    Left,
    Right,
    ShiftHome,
    ShiftEnd,
    ShiftLeft,
    ShiftRight,
    SelectAll,
    Cut,
    Copy,
    Paste
};

// Where cut and copy put text and paste takes it from.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual std::string text() const = 0;
    virtual void setText(const std::string& t) = 0;
};

// The clipboard of a program without a window system, one for the whole process.
class MemoryClipboard : public Clipboard {
public:
    static MemoryClipboard& shared();
    std::string text() const override { return text_; }
    void setText(const std::string& t) override { text_ = t; }

private:
    std::string text_;
};

// A screen: owns its controls, the focus and the tab order, and runs every reaction under one
// guard that hands unexpected errors to handleError.
class Form {
public:
    Form(Dialogs& dialogs, const Clock& clock);
    virtual ~Form() = default;
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    Dialogs& dialogs() const { return override_ ? *override_ : dialogs_; }
    // While set, the screen's boxes go to `d` instead (null: back to its own).
    void setDialogsOverride(Dialogs* d) { override_ = d; }
    const Clock& clock() const { return clock_; }
    Clipboard& clipboard() const { return clipboard_ ? *clipboard_ : MemoryClipboard::shared(); }
    // Null: back to the process-wide one.
    void setClipboard(Clipboard* c) { clipboard_ = c; }

    const std::vector<Control*>& controls() const { return controls_; }
    Control* find(const std::string& name) const;
    Edit* edit(const std::string& name) const;

    // The tab order: the controls reached by Enter and Backspace, in order.
    void setTabOrder(std::vector<Control*> order) { tabOrder_ = std::move(order); }
    const std::vector<Control*>& tabOrder() const { return tabOrder_; }

    Control* focused() const { return focused_; }
    // Moves the focus: the exit reaction of the focused control, then the enter reaction of c.
    // A numeric field whose text does not read is not left: the screen says so, the field keeps
    // the focus with its text selected, and the action stops (SilentAbort).
    void focus(Control& c);
    // Every numeric field reads as a number; otherwise the first that does not is said, gets the
    // focus with its text selected, and the answer is false. Run before anything is written.
    bool numbersRead();
    // While not empty, the user's focus stays among these controls, in this order (a panel open
    // over the screen): Tab, Enter and Backspace go round them, and no other control takes it.
    virtual std::vector<Control*> focusRing() const { return {}; }
    bool focusConfined() const { return !focusRing().empty(); }
    // Next (or previous) control in tab order (or in the ring) that is showing and a tab stop.
    Control* nextInTabOrder(Control* from, bool forward) const;
    void selectNext(bool forward);

    // User actions; each runs under the guard.
    void userFocus(Control& c);
    void userKey(Key k, char ch = 0);
    void userClick(Control& c);
    void userPress(Control& c);
    void userEnter(Control& c); // a focus-enter reaction alone
    void userExit(Control& c);  // a focus-exit reaction alone
    // A grid's in-place edit of one cell, stored at once, and a click on a row.
    void userEditCell(DataGrid& g, int row, const std::string& field, const std::string& text);
    void userSelectRow(DataGrid& g, int row);
    virtual void activate() {}
    // Time passes on the screen's clock with no key: a type-ahead whose interval has passed
    // settles (its list's click reaction runs, as for a choice made with the mouse).
    void userTimePassed();
    // Milliseconds until a pending type-ahead settles by itself; -1 when none is pending.
    int typeAheadRemainingMs() const;
    // A choice made otherwise (the replay's store command): the letters typed so far are dropped.
    void cancelTypeAhead();
    static constexpr int kTypeAheadMs = 1000; // the list's type-ahead interval
    // The screen's class name ("TFormPrincipal", "TFormFlags" ...).
    virtual const char* formClass() const { return "TForm"; }

    // Runs f under the guard: an escaping error goes to handleError, a SilentAbort is dropped.
    // Nested calls let errors through to the outermost one.
    template <class F>
    void guarded(F&& f) {
        if (depth_ > 0) {
            f();
            return;
        }
        ++depth_;
        try {
            f();
        } catch (const SilentAbort&) {
        } catch (...) {
            --depth_;
            handleError(std::current_exception());
            selectFocusedText();
            deselectUnfocused();
            settle();
            return;
        }
        --depth_;
        deselectUnfocused();
        settle();
    }
    // Runs the screen's settled reaction now (a replay step that changed fields directly).
    void settle() {
        ++depth_;
        try {
            settled();
        } catch (...) {}
        --depth_;
    }

    void setObserver(FormObserver* o) { observer_ = o; }
    FormObserver* observer() const { return observer_; }
    void notifyChanged(Control& c) {
        if (observer_) observer_->controlChanged(c);
    }
    void repaint() {
        if (observer_) observer_->repaint();
    }
    void repaintWithInput() {
        if (observer_) observer_->repaintWithInput();
    }

    // The window's close box (and a replay's modal whose steps ran out): closed as cancelled.
    virtual void closeByUser() { closeModal(false); }
    // Shows an error the way this screen's own reactions do.
    void reportError(std::exception_ptr e) { handleError(e); }

    // Closed: set when the screen is closed (hidden); the view hides its window.
    bool closed() const { return closed_; }
    // A modal screen closed with its Ok button.
    bool modalResultOk() const { return modalOk_; }

    std::string caption;

protected:
    // Keys that the screen sees before the focused control; return true when consumed.
    virtual bool formKey(Key k) { return false; }
    // The keys of a modal dialog: Esc closes it as cancelled, Enter presses a focused button.
    bool modalDialogKey(Key k);
    // Runs once each user action has ended: displays that follow the whole screen refresh here.
    virtual void settled() {}
    virtual void handleError(std::exception_ptr e);
    void setClosed(bool c) { closed_ = c; }
    // The field an error leaves the focus in is selected whole, so that the next key replaces it.
    void selectFocusedText();
    // Only the field with the focus shows a selection: what is typed next goes there alone.
    void deselectUnfocused();
    void closeModal(bool ok) {
        modalOk_ = ok;
        closed_ = true;
    }

private:
    friend class Control;
    void registerControl(Control& c);
    void controlKey(Control& c, Key k, char ch);
    void typeKey(Control& c, Key k, char ch);
    bool moveKey(Control& c, Key k);
    void click(Control& c);
    void editKey(Edit& e, Key k);
    bool leaveNumber(Edit& e);
    void typeAhead(ComboBox& cb, char ch);
    void endTypeAhead(); // the pending choice settles as a click of its list

    Dialogs& dialogs_;
    Dialogs* override_ = nullptr;
    const Clock& clock_;
    Clipboard* clipboard_ = nullptr;
    std::vector<Control*> controls_;
    std::unordered_map<std::string, Control*> byName_;
    std::vector<Control*> tabOrder_;
    Control* focused_ = nullptr;
    FormObserver* observer_ = nullptr;
    int depth_ = 0;
    bool closed_ = false;
    bool modalOk_ = false;
    // The list being searched by letters, what was typed, where the search started, the last key.
    ComboBox* typeAheadList_ = nullptr;
    std::string typeAheadText_;
    int typeAheadStart_ = -1;
    qint64 typeAheadLast_ = 0;
};

// The class-style name and the message of an error, for logs and dialogs.
struct ErrorInfo {
    std::string className;
    std::string message;
};
ErrorInfo describeError(std::exception_ptr e);

} // namespace tarvelo
