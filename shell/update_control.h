#pragma once
// The title bar's "Update" control: takes no space until the download service offers a newer
// version, then an orange text button that opens the update dialog.

#include <QToolButton>
#include <QUrl>

#include <qcoro/qcorotask.h>

class UrlOpener;

class UpdateControl : public QToolButton {
  Q_OBJECT
public:
  // opener: where "Download update" sends the installer's address; it must outlive the control.
  UpdateControl(QString productId, UrlOpener &opener, QWidget *parent = nullptr);

  // The dialog for the offered version; nothing when none is offered.
  QCoro::Task<void> openDialog();

protected:
  void changeEvent(QEvent *event) override;

private:
  void refresh();
  void retranslate();
  void recolour();

  QString m_productId;
  UrlOpener &m_opener;
};

// The update dialog: "Later" closes it; "Download update" closes it and opens the installer's
// address outside the program.
QCoro::Task<void> askToUpdate(QWidget *parent, QString version, QUrl installer, UrlOpener &opener);
