#pragma once
// The scroll area that holds a page's content: it fills the page, has no frame, and takes no Tab
// stop of its own (a screen reader would announce an unnamed stop between the page's controls).

#include <QScrollArea>

inline void preparePageScroll(QScrollArea *scroll) {
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);
}
