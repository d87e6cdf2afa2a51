#pragma once
#include "qt/FormBinding.h"
#include "qt/QtDialogs.h"
#include "UTarvelo/TFormPrincipal.h"

#include <QMainWindow>

class QScrollArea;

namespace tarvelo {

// The plug-in refers to the dialogs by this name.
using qt::QtDialogs;

// The main screen of the plug-in: the model, its boxes and its clock, and one widget per control.
// The window lives as long as the host's owner object; closing it only hides it.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(QObject* owner, Folders folders);
    ~MainWindow() override;

    TFormPrincipal& model() { return model_; }
    qt::QtDialogs& dialogs() { return dialogs_; }
    qt::FormBinding& binding() { return binding_; }

    // Shows the window maximised with the model's caption, every widget showing its control and
    // the widget focus where the model's focus is.
    void showScreen();

    // Where a panel opened from "Historico" goes: an empty widget of its own inside the history
    // panel, above its close button; whatever is put in its layout shows and hides with it.
    QWidget* historyArea() const { return historyArea_; }

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QWidget* buildContent();
    QLayout* buildTopBar();
    QWidget* buildProgressStrip(); // the progress text in the status bar
    QLayout* buildColumns();
    QLayout* buildFooter();
    QWidget* buildBand(); // the review tables between the fields and the footer
    void buildStatusBar();
    void buildOverlays(QWidget* content);
    QLayout* buildPurchaseTable();
    void placeOverlays();
    void setWidth(const std::string& name, const QString& sample);
    void syncFocus();

    qt::QtDialogs dialogs_;
    Clock clock_;
    // The main screen's save and promotion panel, installed before the screen is built.
    struct Partes {
        Partes();
    } partes_;
    TFormPrincipal model_;
    qt::FormBinding binding_;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* topBar_ = nullptr;
    QWidget* footer_ = nullptr;
    QWidget* band_ = nullptr;
    QWidget* historyArea_ = nullptr;
    bool leftForOwnBox_ = false; // the last deactivation was for one of this window's boxes
};

} // namespace tarvelo
