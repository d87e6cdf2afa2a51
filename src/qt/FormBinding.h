#pragma once
#include "record/Form.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class QTimer;

namespace tarvelo::qt {

// Mirrors a Form into widgets, one per control, and turns the user's typing, clicks and focus
// into the form's user calls. The form owns texts, states and the focus; a widget only shows
// them. While the binding applies a model change, no widget signal goes back into the model.
class FormBinding : public QObject, public FormObserver {
    Q_OBJECT
public:
    // Widgets are looked up (by object name) and created under root.
    FormBinding(Form& form, QWidget* root);
    ~FormBinding() override;

    Form& form() const { return form_; }
    QWidget* root() const { return root_; }

    // The widget of the named control: an existing child of root with that object name, or a
    // new one (QLineEdit, QCheckBox ...) under root. Null when the form has no such control.
    QWidget* widget(const std::string& name);
    QWidget* widget(Control& c);
    // Binds a widget made elsewhere (a designer file, a custom widget) to a control. A panel may
    // be bound to a QLabel, which then shows the panel's caption; a label to a read-only
    // QPlainTextEdit, for a long text.
    void bind(Control& c, QWidget* w);
    // Creates or finds a widget for every control of the form.
    void bindAll();

    QLineEdit* lineEdit(const std::string& name);
    QCheckBox* checkBox(const std::string& name);
    QRadioButton* radioButton(const std::string& name);
    QComboBox* comboBox(const std::string& name);
    QLabel* label(const std::string& name);
    QPushButton* button(const std::string& name);
    QGroupBox* groupBox(const std::string& name);

    // The bound widget of c, without creating one.
    QWidget* boundWidget(const Control& c) const;
    Control* controlOf(const QObject* w) const;

    // Extra widgets (a caption, a whole row) that show and hide with the control.
    void addCompanion(Control& c, QWidget* w);

    // Money fields show right-aligned even when the screen did not ask for it (default on).
    void setMoneyRightAligned(bool on) { moneyRight_ = on; }
    // Every numeric field (money, float, integer) shows right-aligned (default off).
    void setNumericRightAligned(bool on) { numericRight_ = on; }

    // A button that never takes the focus, as a tool button does: clicking it leaves the focus
    // where it is, so no exit reaction runs.
    void keepFocusAway(const Control& c) { noFocus_.insert(&c); }

    // Makes Tab follow the form's tab order among the bound widgets.
    void applyTabOrder();

    // Shows the model state of c (and of the controls inside it) in its widgets.
    void refresh(Control& c);
    void refreshAll();

    // FormObserver
    void controlChanged(Control& c) override;
    void focusChanged(Control* now) override;
    void repaint() override;
    void repaintWithInput() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Binding {
        Control* control = nullptr;
        QPointer<QWidget> widget;
        std::vector<QPointer<QWidget>> companions;
    };

    QWidget* create(Control& c);
    void apply(Binding& b);
    void applyOne(Control& c, QWidget* w);
    void applyColors(Control& c, QWidget* w);
    void applyFocusPolicy(Control& c, QWidget* w);
    void bindGrid(DataGrid& g, QTableView* tv);
    void applyGrid(DataGrid& g, QTableView* tv);
    void forget(QObject* w);

    // Runs a user action on the model; when the outermost one returns, the widgets settle on
    // the model's focus and selection.
    template <class F>
    void fromUser(F&& f);
    void settle();
    void moveWidgetFocus(Control* target);
    void syncSelectionToWidget(Edit& e);
    void syncSelectionFromWidget(Edit& e, QLineEdit* le);

    bool handleKey(Control& c, QWidget* w, QKeyEvent* ev);
    bool handleEditKey(Edit& e, QLineEdit* le, QKeyEvent* ev);
    void typeText(const QString& text);
    void handleFocusIn(Control& c, QWidget* w, QFocusEvent* ev);
    bool handleMousePress(Control& c, QWidget* w);
    bool handleMouseRelease(Control& c, QWidget* w, QMouseEvent* ev);
    void onCheckClicked(Control& c, QWidget* w);
    void onComboActivated(Control& c, int index);
    void onTextEdited(Control& c);
    void onSelectionChanged(Control& c);
    bool ensureModelFocus(Control& c);
    void takeKeysAway(const Control& c);
    bool handleKeyWithoutField(QKeyEvent* ev);
    bool confinedTab(QKeyEvent* ev);

    Form& form_;
    QPointer<QWidget> root_;
    std::unique_ptr<Clipboard> clipboard_;
    std::unordered_map<const Control*, Binding> bindings_;
    std::unordered_map<const QObject*, Control*> byWidget_;
    int applying_ = 0; // model → widget in progress: widget signals are ignored
    int inUser_ = 0;   // a user action is running in the model
    std::unordered_set<const Control*> noFocus_;
    bool moneyRight_ = true;
    bool numericRight_ = false;
    QElapsedTimer sinceInputPass_; // since the end of the last pass that took the user's input
    QTimer* typeAheadTimer_ = nullptr; // settles a list's type-ahead once its interval passes
};

} // namespace tarvelo::qt
