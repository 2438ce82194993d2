#pragma once
// The open dialog: the user picks an existing file of the given kinds.

#include "open_file_service.h"

#include <QPointer>
#include <QWidget>

class OpenFileView : public OpenFileService {
public:
  explicit OpenFileView(QWidget *parent);
  QCoro::Task<std::optional<ChosenFile>> chooseFile(QString title, QStringList extensions) override;

private:
  QPointer<QWidget> m_parent;
  QString m_lastFolder; // the next dialog opens where the last file was found
};
