/*
 * Maps a form's class name to the function that shows its dialog modally, so a caller holding a
 * plain Form needn't know the dialog type. Five pairs are built in, and registration adds or
 * replaces entries.
 */
#include "qt/ModalViews.h"

#include "qt/CadeiaDialog.h"
#include "qt/ConfigDialog.h"
#include "qt/FlagsDialog.h"
#include "qt/LoteDialog.h"
#include "qt/MargemDialog.h"

#include <QApplication>

#include <map>

namespace tarvelo::qt {

namespace {

template <class Model, class View>
bool runAs(Form& f, QWidget* parent) {
    // The downcast is unchecked, so the table key must match the form's real class.
    return View::run(static_cast<Model&>(f), parent);
}

std::map<std::string, ModalView>& views() {
    // Built on first use, so registering during static initialisation works too.
    static std::map<std::string, ModalView> v = {
        {"TFormFlags", runAs<TFormFlags, FlagsDialog>},
        {"TFormConfig", runAs<TFormConfig, ConfigDialog>},
        {"TFrmLote", runAs<TFrmLote, LoteDialog>},
        {"TFrmCadeia", runAs<TFrmCadeia, CadeiaDialog>},
        {"TFormMargem", runAs<TFormMargem, MargemDialog>},
    };
    return v;
}

} // namespace

void registerModalView(const std::string& formClass, ModalView view) { views()[formClass] = std::move(view); }

bool runModalView(Form& form, QWidget* parent) {
    auto it = views().find(form.formClass());
    // An unregistered class returns false with nothing shown.
    if (it == views().end()) return false;
    // A form opened from within a modal dialog is parented to that dialog, keeping it on top.
    QWidget* over = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : parent;
    return it->second(form, over);
}

} // namespace tarvelo::qt
