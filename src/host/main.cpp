// zebhost: stands in for the back-office host. Finds the plug-ins next to it, lists them under
// their category, and opens one with a caption, a database location and a user.
#include "Version.h"
#include "data/HelpVersion.h"
#include "data/StopSignals.h"
#include "plugin/Exports.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QAbstractButton>
#include <QPushButton>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include <dlfcn.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {
int gLibOpen = -1;
bool gVerbose = false;

struct PluginLib {
    QString path;
    void* handle = nullptr;
    QString description;
    QString category;
    decltype(&CallProc) callProc = nullptr;
    decltype(&SetHostFolder) setHostFolder = nullptr;
};

QString wide(void (*fn)(const char16_t**)) {
    const char16_t* s = nullptr;
    fn(&s);
    return s ? QString::fromUtf16(s) : QString();
}

std::vector<PluginLib> findPlugins(const QString& dir) {
    std::vector<PluginLib> out;
    for (const QFileInfo& fi : QDir(dir).entryInfoList({"lib*.so"}, QDir::Files, QDir::Name)) {
        void* h = dlopen(fi.absoluteFilePath().toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (!h) continue;
        auto desc = reinterpret_cast<decltype(&Description)>(dlsym(h, "Description"));
        auto cat = reinterpret_cast<decltype(&Category)>(dlsym(h, "Category"));
        auto call = reinterpret_cast<decltype(&CallProc)>(dlsym(h, "CallProc"));
        if (!desc || !cat || !call) {
            dlclose(h);
            continue;
        }
        PluginLib p;
        p.path = fi.absoluteFilePath();
        p.handle = h;
        p.description = wide(desc);
        p.category = wide(cat);
        p.callProc = call;
        p.setHostFolder = reinterpret_cast<decltype(&SetHostFolder)>(dlsym(h, "SetHostFolder"));
        out.push_back(p);
    }
    return out;
}

// Reads the password from the terminal without echo.
std::string promptPassword() {
    std::fprintf(stderr, "Senha: ");
    std::fflush(stderr);
    termios old{};
    bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios t = old;
        t.c_lflag &= ~ECHO;
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
    }
    std::string pw;
    std::getline(std::cin, pw);
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::fprintf(stderr, "\n");
    }
    return pw;
}

// Sends the keys one at a time, each to the widget that has the focus when it comes, with the
// event loop running between them as it does while a clerk types: a box that a key opens takes
// the next keys. A backslash-n (or a newline) is Enter, a backslash-t (or a tab) Tab, "{F5}" to "{F9}", "{Esc}",
// "{S-Tab}" (Shift+Tab), "{Home}", "{End}", "{Left}", "{Right}" and "{Del}" those keys.
void typeKeys(const QString& keys) {
    struct K {
        int key;
        QString text;
    };
    static const std::pair<const char*, int> kNamed[] = {{"{F5}", Qt::Key_F5},      {"{F6}", Qt::Key_F6},
                                                         {"{F7}", Qt::Key_F7},      {"{F8}", Qt::Key_F8},      {"{F9}", Qt::Key_F9},
                                                         {"{Esc}", Qt::Key_Escape}, {"{S-Tab}", Qt::Key_Backtab},
                                                         {"\\n", Qt::Key_Return},   {"\\t", Qt::Key_Tab},
                                                         {"{Home}", Qt::Key_Home},  {"{End}", Qt::Key_End},
                                                         {"{Left}", Qt::Key_Left},  {"{Right}", Qt::Key_Right},
                                                         {"{Del}", Qt::Key_Delete}};
    auto list = std::make_shared<std::vector<K>>();
    for (int i = 0; i < keys.size();) {
        bool named = false;
        for (auto [name, k] : kNamed) {
            if (keys.mid(i).startsWith(QLatin1String(name))) {
                list->push_back({k, k == Qt::Key_Return ? QString("\r") : QString()});
                i += static_cast<int>(std::strlen(name));
                named = true;
                break;
            }
        }
        if (named) continue;
        const QChar c = keys[i++];
        if (c == '\n') list->push_back({Qt::Key_Return, "\r"});
        else if (c == '\t') list->push_back({Qt::Key_Tab, {}});
        else list->push_back({c.toUpper().unicode(), QString(c)});
    }
    auto next = std::make_shared<std::function<void(size_t)>>();
    *next = [list, next](size_t at) {
        if (at >= list->size()) return;
        QTimer::singleShot(400, [list, next, at] {
            (*next)(at + 1); // queued first: a key that opens a box must not hold back the rest
            // A box that is open takes the key, even where no window manager activates it.
            QWidget* target = QApplication::activeModalWidget();
            if (!target) target = QApplication::focusWidget();
            // Without a window manager nothing is active once a box has gone: the screen's own
            // focused field takes the key.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (!target && w->isVisible() && w->inherits("QMainWindow")) {
                    w->activateWindow();
                    target = w->focusWidget() ? w->focusWidget() : w;
                }
            if (!target) return;
            const K& k = (*list)[at];
            // Enter presses an open box's default button, Esc its cancel button.
            auto* box = qobject_cast<QMessageBox*>(target);
            if (box && (k.key == Qt::Key_Return || k.key == Qt::Key_Escape)) {
                QAbstractButton* b = box->escapeButton();
                if (k.key == Qt::Key_Return) b = box->defaultButton();
                if (!b && !box->buttons().isEmpty()) b = box->buttons().first();
                if (b) b->click();
                else box->done(0);
                return;
            }
            const Qt::KeyboardModifiers mods = k.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier;
            QKeyEvent press(QEvent::KeyPress, k.key, mods, k.text);
            QKeyEvent release(QEvent::KeyRelease, k.key, mods, k.text);
            QApplication::sendEvent(target, &press);
            QApplication::sendEvent(target, &release);
        });
    };
    (*next)(0);
}

int usage() {
    std::cerr << "usage: zebhost --list\n"
                 "       zebhost [--home DIR] [--plugin NAME] --caption TEXT --db LOCATION --user NAME\n"
                 "               [--size WxH] [--type KEYS] [--screenshot FILE] [--quit-after MS]\n"
                 "The password comes from TARVELO_PASSWORD or is asked for; it is never an argument.\n";
    return 2;
}
} // namespace

extern "C" __attribute__((visibility("default"))) void SetLibOpen(int id) {
    gLibOpen = id;
    if (gVerbose) std::cerr << "zebhost: SetLibOpen(" << id << ")\n";
}

const char* const kAjuda =
    "zebhost: o programa anfitrião que abre o Tarvelo (libtarvelo.so, na mesma pasta).\n"
    "\n"
    "uso: zebhost --list\n"
    "     zebhost [--home PASTA] [--plugin NOME] [--caption TEXTO] --db LOCAL --user NOME\n"
    "             [--size LxA] [--type TECLAS] [--screenshot ARQUIVO] [--quit-after MS] [--verbose]\n"
    "     zebhost --help | --version\n"
    "\n"
    "A senha vem da variável de ambiente TARVELO_PASSWORD ou é pedida; nunca é um argumento.\n"
    "Saída: 0 quando a janela é fechada, 1 quando o plug-in não existe, não mostra a tela ou a imagem\n"
    "de --screenshot não pode ser gravada, 2 para argumentos inválidos.\n";

int main(int argc, char** argv) {
    tarvelo::installStopSignals();
    // Answered before the application object: no display is needed for them.
    if (tarvelo::printedHelpOrVersion(argc, argv, kAjuda, "zebhost")) return 0;
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    bool list = false;
    QString home = QCoreApplication::applicationDirPath(), plugin = "Tarvelo", caption = "Tarvelo", db, user,
            screenshot, keys, size;
    int quitAfter = -1;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        auto value = [&]() -> QString {
            if (i + 1 >= args.size()) {
                std::cerr << "zebhost: " << a.toStdString() << " needs a value\n";
                std::exit(2);
            }
            return args[++i];
        };
        if (a == "--list") list = true;
        else if (a == "--home") home = QFileInfo(value()).absoluteFilePath();
        else if (a == "--plugin") plugin = value();
        else if (a == "--caption") caption = value();
        else if (a == "--db") db = value();
        else if (a == "--user") user = value();
        else if (a == "--screenshot") screenshot = value();
        else if (a == "--type") keys = value();
        else if (a == "--size") size = value();
        else if (a == "--quit-after") quitAfter = value().toInt();
        else if (a == "--verbose") gVerbose = true;
        else if (a == "--password") {
            std::cerr << "zebhost: the password is never taken from the command line; set TARVELO_PASSWORD\n";
            return 2;
        } else return usage();
    }
    // Next to the program (the build tree), then where the package puts them.
    std::vector<PluginLib> plugins = findPlugins(QCoreApplication::applicationDirPath());
    for (PluginLib& p : findPlugins(QCoreApplication::applicationDirPath() + "/../lib/tarvelo"))
        plugins.push_back(std::move(p));
    if (list) {
        for (const PluginLib& p : plugins)
            std::cout << p.category.toStdString() << ": " << p.description.toStdString() << "\n";
        return 0;
    }
    if (db.isEmpty() || user.isEmpty()) return usage();
    const PluginLib* chosen = nullptr;
    for (const PluginLib& p : plugins)
        if (p.description == plugin) chosen = &p;
    if (!chosen) {
        std::cerr << "zebhost: no plug-in named " << plugin.toStdString() << "\n";
        return 1;
    }
    std::string password = qEnvironmentVariableIsSet("TARVELO_PASSWORD")
                               ? qEnvironmentVariable("TARVELO_PASSWORD").toStdString()
                               : promptPassword();
    if (chosen->setHostFolder) chosen->setHostFolder(home.toUtf8().constData());
    QObject owner; // the screen lives as long as this
    const int id = 1;
    chosen->callProc(caption.toUtf8().constData(), &owner, id, 0, db.toUtf8().constData(), user.toUtf8().constData(),
                     password.c_str(), "");
    std::fill(password.begin(), password.end(), '\0');

    auto shownWindow = []() -> QWidget* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->isWindow() && w->inherits("QMainWindow")) return w;
        return nullptr;
    };
    if (!size.isEmpty() || !keys.isEmpty()) {
        // A window of a given size, and keys typed into it as a clerk would (for screenshots and
        // demonstrations): "\n" is Enter, "\t" Tab, "{F5}" … "{F9}", "{S-Tab}" and "{Esc}" those keys.
        QTimer::singleShot(300, [&] {
            QWidget* w = shownWindow();
            if (!w) return;
            if (const QStringList wh = size.split('x'); wh.size() == 2) {
                w->showNormal();
                w->setGeometry(0, 0, wh[0].toInt(), wh[1].toInt());
            }
            typeKeys(keys);
        });
    }
    if (!screenshot.isEmpty() || quitAfter >= 0) {
        QTimer::singleShot(quitAfter >= 0 ? quitAfter : 1500, [&] {
            QWidget* w = shownWindow();
            if (!w) {
                std::cerr << "zebhost: the plug-in showed no screen\n";
                QCoreApplication::exit(1);
                return;
            }
            if (!screenshot.isEmpty() && !w->grab().save(screenshot)) {
                std::cerr << "zebhost: cannot write " << screenshot.toStdString() << "\n";
                QCoreApplication::exit(1);
                return;
            }
            std::cout << "zebhost: screen shown: " << w->windowTitle().toStdString() << "\n";
            QCoreApplication::exit(0);
        });
        return app.exec();
    }
    if (!shownWindow()) return 1;
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    return app.exec();
}
