#include "action_prompts.h"
#include "print_service.h"
#include "save_file_service.h"

// Out of line so the interfaces' type information lives in one place.
PrintService::~PrintService() = default;
SaveFileService::~SaveFileService() = default;
ActionPrompts::~ActionPrompts() = default;
