#pragma once
// The journal of a batch run and its undo, for the run, the undo, "Tirar Tabela" and the chain.
#include "journal/Desfazer.h"
#include "journal/Escrita.h"
#include "journal/Fotografia.h"
#include "journal/Identidade.h"
#include "journal/Leitura.h"
