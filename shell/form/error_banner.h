#pragma once
// The form's refusal sentence above its inputs: an error icon and the sentence, in the error colour.

#include <QWidget>

class QLabel;

// Red that keeps its contrast on the light and the dark palette.
QColor errorColour(const QPalette &palette);

class ErrorBanner : public QWidget {
  Q_OBJECT
public:
  explicit ErrorBanner(QWidget *parent = nullptr);

  // Shown while the text is not empty.
  void setText(const QString &text);
  QString text() const;

protected:
  void changeEvent(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  void restyle();

  QLabel *m_icon;
  QLabel *m_text;
};
