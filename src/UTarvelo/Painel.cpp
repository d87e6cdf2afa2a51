/*
 * Gives two promotion panel steps empty bodies, so calling them changes nothing.
 */
#include "TFormPrincipal.h"

namespace tarvelo {

void TFormPrincipal::LiberaPainelPromocoes() {}
void TFormPrincipal::CarregaPainelPromocoes() {}

} // namespace tarvelo
