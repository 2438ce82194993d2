#pragma once
// The platform services the host registers with the program: secure storage on the Windows
// Credential Manager, printing a PDF file, opening a web or mail address.

#include "app_interface.h"

namespace host {

// A table of plain functions with no state; valid for the life of the process.
const TorquellHostServices &hostServices();

} // namespace host
