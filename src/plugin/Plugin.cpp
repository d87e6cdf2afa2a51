/*
 * Exports the C entry points through which a host process reads the plugin's texts and icon
 * numbers and opens its main window. SetHostFolder stores a folder that later CallProc calls use;
 * while it is empty, the application's own directory serves. CallProc builds the window under the
 * host's owner object, starts its model and shows the screen only when that start succeeds.
 */
#include "plugin/Exports.h"

#include "batch/ListFile.h"
#include "qt/MainWindow.h"
#include "qt/QtDialogs.h"
#include "UTarvelo/TFormPrincipal.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QScreen>

#include <dlfcn.h>

#include <memory>
#include <string>

namespace {

QString& hostFolder() {
    static QString f;
    return f;
}

// Calls the host's SetLibOpen when its process image exports one; any failure is ignored.
void callSetLibOpen(int id) {
    // A null name gives a handle to the main program instead of loading a library, and the dlclose
    // below balances it.
    void* self = dlopen(nullptr, RTLD_NOW);
    if (!self) return;
    if (auto fn = reinterpret_cast<SetLibOpenFn>(dlsym(self, "SetLibOpen"))) {
        try {
            fn(id);
        } catch (...) {}
    }
    dlclose(self);
}

const char16_t kDescription[] = u"Tarvelo";
const char16_t kCategory[] = u"Cálculos";

} // namespace

extern "C" {

// The caller receives a pointer to static storage, so it must not free the text.
__attribute__((visibility("default"))) void Description(const char16_t** out) {
    if (out) *out = kDescription;
}

__attribute__((visibility("default"))) void Category(const char16_t** out) {
    if (out) *out = kCategory;
}

__attribute__((visibility("default"))) int SelectIcon(void) { return 1; }

__attribute__((visibility("default"))) int CategoryIcon(void) { return 1; }

__attribute__((visibility("default"))) void SetHostFolder(const char* folder) {
    hostFolder() = folder ? QString::fromUtf8(folder) : QString();
}

__attribute__((visibility("default"))) void CallProc(const char* caption, void* owner, int idPlugin, int,
                                                     const char* database, const char* user, const char* password,
                                                     const char*) {
    auto str = [](const char* s) { return std::string(s ? s : ""); };
    // Stays null until the window exists: a failure before that has no dialog to report through
    // and ends silently.
    tarvelo::qt::QtDialogs* dialogs = nullptr;
    try {
        QString folder = hostFolder().isEmpty() ? QCoreApplication::applicationDirPath() : hostFolder();
        // The screen, its dialogs and its clock live as long as the owner.
        auto* window = new tarvelo::MainWindow(static_cast<QObject*>(owner),
                                               tarvelo::Folders{folder, tarvelo::listFolder()});
        dialogs = &window->dialogs();
        callSetLibOpen(idPlugin);
        if (QScreen* s = QGuiApplication::primaryScreen()) window->model().screenWidth = s->geometry().width();
        if (!window->model().start(str(caption), idPlugin, str(database), str(user), str(password))) return;
        window->showScreen();
    } catch (const std::exception& e) {
        if (dialogs) dialogs->information(e.what());
    } catch (...) {}
}

} // extern "C"
