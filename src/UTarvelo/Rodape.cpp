#include "TFormPrincipal.h"

namespace tarvelo {

void TFormPrincipal::ligaRodape() {}
void TFormPrincipal::MostraRodape() {}
void TFormPrincipal::LeRodape() {}
void TFormPrincipal::RodapeGeral() {}
void TFormPrincipal::CalculaMargensRodape() {}
void TFormPrincipal::MarcaRodapeDaLoja() {}

} // namespace tarvelo
