// The screen's library alone: this test links neither the save nor the promotion panel, so it
// also proves that the screen reaches them only through the parts installed in module().
#include "UTarvelo/TFormPrincipal.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace tarvelo;

namespace {

// Both recording parts write into this one list, so the order of calls is kept across the save and
// the panel together.
struct Chamadas {
    std::vector<std::string> feitas;
};

class PainelGravado : public PartePromocoes {
public:
    explicit PainelGravado(Chamadas& c) : c_(c) {}
    void LimpaPainelPromocoes() override { c_.feitas.push_back("Limpa"); }
    void LiberaPainelPromocoes() override { c_.feitas.push_back("Libera"); }
    void CarregaPainelPromocoes() override { c_.feitas.push_back("Carrega"); }
    BoundSql LeituraPainel(long long) const override { return {}; }

private:
    Chamadas& c_;
};

class GravacaoGravada : public ParteGravacao {
public:
    explicit GravacaoGravada(Chamadas& c) : c_(c) {}
    void GravarCalculo() override { c_.feitas.push_back("Gravar"); }
    std::vector<LinhaGravacao> LinhasGravacao() const override {
        // LinhasGravacao is const, yet it can record: c_ is a reference, and constness of the part
        // does not reach the object it refers to.
        c_.feitas.push_back("Linhas");
        return {};
    }

private:
    Chamadas& c_;
};

// Installs recording parts for one test and takes them out again.
class Partes : public ::testing::Test {
protected:
    void TearDown() override {
        // module() outlives the test, and its factories hold a pointer to this fixture. Emptying
        // both here keeps them from being called after the fixture is gone, and lets the next test
        // start with no parts installed.
        module().criaPromocoes = nullptr;
        module().criaGravacao = nullptr;
    }
    void instala() {
        // The part made here keeps a reference to chamadas, so the screen that owns it has to end
        // before the fixture does. The tests ensure this by making the screen a local variable.
        module().criaPromocoes = [this](TFormPrincipal&) { return std::make_unique<PainelGravado>(chamadas); };
        module().criaGravacao = [this](TFormPrincipal&) { return std::make_unique<GravacaoGravada>(chamadas); };
    }
    ScriptedDialogs dialogs;
    Clock clock;
    Chamadas chamadas;
};

} // namespace

TEST_F(Partes, AScreenWithoutItsInstalledPartsIsNotBuilt) {
    try {
        // With both parts missing the message must name instalaPromocoes, so the panel's factory
        // is the one reported first.
        TFormPrincipal s(dialogs, clock, {});
        FAIL() << "a screen was built without its save and promotion panel";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("instalaPromocoes"), std::string::npos);
    }
    // Only the save is missing now, and the same constructor has to name instalaGravacao instead.
    module().criaPromocoes = [this](TFormPrincipal&) { return std::make_unique<PainelGravado>(chamadas); };
    try {
        TFormPrincipal s(dialogs, clock, {});
        FAIL() << "a screen was built without its save";
    } catch (const std::logic_error& e) { EXPECT_NE(std::string(e.what()).find("instalaGravacao"), std::string::npos); }
}

TEST_F(Partes, TheScreenReachesTheSaveAndThePanelThroughTheInstalledParts) {
    instala();
    TFormPrincipal s(dialogs, clock, {});
    EXPECT_EQ(chamadas.feitas, std::vector<std::string>{"Limpa"}); // the creation empties the panel
    // Drops the "Limpa" of the creation, so the list below holds just the four calls made from
    // here on.
    chamadas.feitas.clear();
    s.GravarCalculo();
    s.LinhasGravacao();
    s.LiberaPainelPromocoes();
    s.CarregaPainelPromocoes();
    EXPECT_EQ(chamadas.feitas, (std::vector<std::string>{"Gravar", "Linhas", "Libera", "Carrega"}));
}
