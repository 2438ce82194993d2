#pragma once
// The workshop: the one product built on the records framework.

#include "schema.h"

// Built once; the same object for the life of the program.
const ProductDefinition &workshopDefinition();
