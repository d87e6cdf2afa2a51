/*
 * Checks the built plug-in from two sides: its exports are called in this process after dlopen,
 * and the host program is run as a child process and judged by its exit code and output. The Host
 * fixture creates its databases once for the suite and gives each test a temporary folder whose
 * dbconfig.ini names them. That folder reaches the plug-in through SetHostFolder before CallProc,
 * or the child through --home.
 */
#include "plugin/Exports.h"
#include "data/Stores.h"
#include "support/TestDb.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace {

// The plug-in and the host as built, each in its own process image or loaded here.
struct Library {
    // RTLD_NOW resolves the undefined symbols at load, so a missing one shows as a null handle
    // here and not at a later call.
    void* handle = dlopen(TARVELO_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ~Library() {
        if (handle) dlclose(handle);
    }
    template <class F>
    F get(const char* name) const {
        // dlsym gives null for an unknown name and the cast checks no signature, so callers test
        // the pointer first and must name the exact type.
        return reinterpret_cast<F>(dlsym(handle, name));
    }
};

// A host folder with dbconfig.ini naming a head-store and a support database.
class Host : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dbs = new DbFolder;
        veldra = dbs->create("veldra.fdb");
        suporte = createSuporte(*dbs);
    }
    static void TearDownTestSuite() {
        delete dbs;
        dbs = nullptr;
    }
    Host() {
        QFile f(QDir(home.path()).filePath("dbconfig.ini"));
        f.open(QIODevice::WriteOnly);
        // The text reaches the file at the latest when f closes at the end of the constructor,
        // before a test body hands the folder on.
        f.write(("[DB]\nVELDRA=" + veldra + "\nSUPORTE=" + suporte + "\n").toUtf8());
    }
    QProcess* zebhost(const QStringList& args) {
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TARVELO_PASSWORD", testPassword().isEmpty() ? "demo" : testPassword());
        p->setProcessEnvironment(env);
        p->start(TARVELO_HOST_PATH, args);
        p->waitForFinished(60000);
        return p;
    }

    static inline DbFolder* dbs = nullptr;
    static inline QString veldra, suporte;
    QTemporaryDir home;
};

} // namespace

TEST(Plugin, ListingExportsAnswerTheSameEveryCall) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    auto desc = lib.get<void (*)(const char16_t**)>("Description");
    auto cat = lib.get<void (*)(const char16_t**)>("Category");
    auto select = lib.get<int (*)()>("SelectIcon");
    auto catIcon = lib.get<int (*)()>("CategoryIcon");
    ASSERT_TRUE(desc && cat && select && catIcon && lib.get<void*>("CallProc"));
    for (int i = 0; i < 2; ++i) {
        // Reset each round, so an export that writes nothing fails the comparison instead of
        // passing on the earlier pointer.
        const char16_t* d = nullptr;
        const char16_t* c = nullptr;
        desc(&d);
        cat(&c);
        EXPECT_EQ(QString::fromUtf16(d), "Tarvelo");
        EXPECT_EQ(QString::fromUtf16(c), "Cálculos");
        EXPECT_EQ(select(), 1);
        EXPECT_EQ(catIcon(), 1);
    }
}

TEST_F(Host, CallProcOpensTheScreenWithoutAHostSetLibOpen) {
    // This test program exports no SetLibOpen: start-up goes on silently.
    Library lib;
    auto setFolder = lib.get<void (*)(const char*)>("SetHostFolder");
    auto callProc = lib.get<decltype(&CallProc)>("CallProc");
    ASSERT_TRUE(setFolder && callProc);
    setFolder(home.path().toUtf8().constData());
    auto* owner = new QObject;
    callProc("Tarvelo - Teste", owner, 9, 0, veldra.toUtf8().constData(), testUser().toUtf8().constData(),
             testPassword().toUtf8().constData(), "");
    // QPointer turns null when the window is destroyed, which the last check relies on.
    QPointer<QMainWindow> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* mw = qobject_cast<QMainWindow*>(w); mw && mw->isVisible()) shown = mw;
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->windowTitle(), "Tarvelo - Teste");
    EXPECT_TRUE(shown->isMaximized());
    delete owner; // the screen goes with its owner
    // No event loop runs here, so deletions requested with deleteLater must be delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull());
}

TEST_F(Host, ListsThePluginUnderItsCategory) {
    std::unique_ptr<QProcess> p(zebhost({"--list"}));
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(p->readAllStandardOutput()), "Cálculos: Tarvelo\n");
}

TEST_F(Host, OpensThePluginOnTheDatabaseItHandsOver) {
    std::unique_ptr<QProcess> p(zebhost({"--verbose", "--home", home.path(), "--db", veldra, "--user", testUser(),
                                         "--caption", "Tarvelo - Cálculo de Preços", "--quit-after", "300"}));
    // The streamed text is evaluated only on failure, so after a success standard error is still
    // unread for the SetLibOpen check.
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    EXPECT_TRUE(QString::fromUtf8(p->readAllStandardOutput()).contains("screen shown: Tarvelo - Cálculo de Preços"));
    EXPECT_TRUE(QString::fromUtf8(p->readAllStandardError()).contains("SetLibOpen(1)"));
}

TEST_F(Host, NeverTakesThePasswordFromTheCommandLine) {
    // zebhost sets TARVELO_PASSWORD in the environment, so the expected refusal is not for want of
    // a password.
    std::unique_ptr<QProcess> p(zebhost({"--db", veldra, "--user", "DEMO", "--password", "x"}));
    EXPECT_EQ(p->exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(p->readAllStandardError()).contains("TARVELO_PASSWORD"));
}
