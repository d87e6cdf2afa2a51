#pragma once

namespace tarvelo {

// Installs Qt's own Portuguese texts (standard buttons "Sim"/"Não", the command line's
// "Uso:" ...) in the running application, once; without them Qt's English stays.
void usePortugueseQtTexts();

} // namespace tarvelo
