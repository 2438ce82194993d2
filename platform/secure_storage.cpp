#include "secure_storage.h"

// Out of line so the interface's type information lives in one place.
SecureStorage::~SecureStorage() = default;
