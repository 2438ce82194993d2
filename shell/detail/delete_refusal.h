#pragma once
// Telling the user why a delete did not happen. When other records still name the record, the
// question offers to open the first of them, so the user can change or delete it and come back.

#include <qcoro/qcorotask.h>

#include <exception>

class ShellContext;

QCoro::Task<void> tellDeleteRefusal(ShellContext &context, std::exception_ptr failure);
