#pragma once
// For the start-up benchmark: with TORQUELL_START_PROBE set, the program writes one line to
// standard output once the dashboard has been painted with its figures, then quits:
//   dashboard-painted <steady clock, ns> <peak resident memory, kB>
// The steady clock is the system's monotonic one, so a caller can take its own reading before
// it starts the program and subtract.

class QApplication;

void installStartProbe(QApplication &app);
