#pragma once
// What both executables do first: the application's identity (which names its data folder) and
// the start-up sequence.

#include <qcoro/qcorotask.h>

class RecordStore;

void initApplicationIdentity();
// Loads the store, then the sync state; with sync on, the first run and the periodic timer.
QCoro::Task<void> startUp(RecordStore &store);
