#pragma once
// A sync failure meant for the user: one finished sentence.

#include "user_error.h"

class SyncError : public UserError {
public:
  using UserError::UserError;
};
