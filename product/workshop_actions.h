#pragma once
// The job card actions: "Add part", "Mark ready", "Receive payment", "Hand over". Values are asked
// for through the context's prompts, so the same action serves the screen and the command line.

#include "schema.h"

#include <vector>

std::vector<RecordAction> jobActions();

// The fields the "Receive payment" form asks for.
std::vector<FieldDefinition> paymentFormFields();
