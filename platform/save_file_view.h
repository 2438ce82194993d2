#pragma once
// The save dialog: the user picks where the offered bytes go.

#include "save_file_service.h"

#include <QPointer>
#include <QWidget>

class SaveFileView : public SaveFileService {
public:
  explicit SaveFileView(QWidget *parent);
  QCoro::Task<bool> saveFile(QString suggestedName, QByteArray bytes) override;

private:
  QPointer<QWidget> m_parent;
};
