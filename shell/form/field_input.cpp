#include "field_input.h"

#include "date_input.h"
#include "error_banner.h"
#include "icons.h"
#include "record_store.h"
#include "theme.h"
#include "translate.h"
#include "values.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

QString refusalText(FieldInput::Refusal refusal) {
  switch (refusal) {
  case FieldInput::Refusal::Required: return translate(QStringLiteral("Required"));
  case FieldInput::Refusal::NotANumber: return translate(QStringLiteral("Enter a number"));
  case FieldInput::Refusal::None: break;
  }
  return {};
}

// Each break becomes one space, so a Windows line ending leaves two.
QString oneLine(QString text) {
  text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
  return text;
}

} // namespace

void BoundedComboBox::showPopup() {
  // The base class has to open the list first, since only then does the popup have a geometry to
  // cut down.
  QComboBox::showPopup();
  QWidget *popup = view()->window();
  if (!popup || popup == window() || popup->height() <= maxPopupHeight) return;
  QRect place = popup->geometry();
  // A list opened above the box keeps its lower edge at the box.
  const bool above = place.center().y() < mapToGlobal(rect().center()).y();
  // QRect's bottom is inclusive: a bottom of 599 gives a top of 599 - 420 + 1 = 180, which is
  // exactly 420 high.
  if (above) place.setTop(place.bottom() - maxPopupHeight + 1);
  else place.setHeight(maxPopupHeight);
  popup->setGeometry(place);
}

ReferenceComboBox::ReferenceComboBox(QWidget *parent) : BoundedComboBox(parent) {
  connect(this, &QComboBox::activated, this, [this](int index) {
    if (isNewEntry(index) && !m_browsing) emit newRecordRequested();
  });
}

bool ReferenceComboBox::isNewEntry(int index) const {
  return index >= 0 && itemData(index, newEntryRole).toBool();
}

void ReferenceComboBox::keyPressEvent(QKeyEvent *event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && isNewEntry(currentIndex())) {
    event->accept();
    emit newRecordRequested();
    return;
  }
  const QScopedValueRollback browsing(m_browsing, true);
  BoundedComboBox::keyPressEvent(event);
}

void ReferenceComboBox::wheelEvent(QWheelEvent *event) {
  // The wheel turns without focus, so no focus change would put the choice back: it stops short.
  const int before = currentIndex();
  {
    const QScopedValueRollback browsing(m_browsing, true);
    BoundedComboBox::wheelEvent(event);
  }
  if (isNewEntry(currentIndex())) {
    const QSignalBlocker block(this);
    setCurrentIndex(before);
  }
}

void ReferenceComboBox::focusOutEvent(QFocusEvent *event) {
  BoundedComboBox::focusOutEvent(event);
  if (event->reason() != Qt::PopupFocusReason && isNewEntry(currentIndex())) emit leftOnNewEntry();
}

std::vector<ReferenceEntry> referenceEntries(const RecordStore &store, const FieldDefinition &field) {
  std::vector<ReferenceEntry> records;
  for (const Record &r : store.data().allRecords(field.refTable))
    records.push_back(ReferenceEntry{oneLine(store.recordTitle(&r)), r.id});
  // The lower-cased keys are made once, not in every comparison, and indices are sorted in place
  // of the entries so that keys and records stay aligned.
  std::vector<QString> keys;
  keys.reserve(records.size());
  for (const auto &e : records) keys.push_back(e.title.toLower());
  std::vector<std::size_t> order(records.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Stable, so records with equal titles keep the order in which the table lists them.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });

  std::vector<ReferenceEntry> entries;
  entries.reserve(records.size() + 1);
  if (!field.required) entries.push_back(ReferenceEntry{translate(QStringLiteral("None")), std::string()});
  // Each index occurs once in the order, so each record is moved from only once.
  for (std::size_t i : order) entries.push_back(std::move(records[i]));
  return entries;
}

QString initialText(const Json *value) {
  if (!value || value->is_null()) return {};
  if (value->is_number_integer()) return QString::number(value->get<qint64>());
  if (value->is_number_unsigned()) return QString::number(value->get<quint64>());
  if (value->is_number_float()) {
    // A stored 5.0 starts as "5" and 0.1 as "0.1", the fewest digits that give the same double
    // back; infinity and NaN start as empty text.
    const double d = value->get<double>();
    // Never in exponent form: the number reader could not read it back.
    return std::isfinite(d) ? QString::number(d, 'f', QLocale::FloatingPointShortest) : QString();
  }
  return QString::fromStdString(jsonAsText(*value));
}

FieldInput::FieldInput(RecordStore &store, FieldDefinition field, const Json *initial, QWidget *parent)
    : QWidget(parent), m_store(store), m_field(std::move(field)) {
  setObjectName(QString::fromStdString(m_field.key));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  if (!isTextLike(m_field.type) && initial) m_working = *initial;

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  if (m_field.type != FieldType::Toggle) {
    m_label = new QLabel(this);
    m_label->setFont(Theme::sizedFont(font(), 13, QFont::DemiBold));
    layout->addWidget(m_label);
  }

  switch (m_field.type) {
  case FieldType::Text:
  case FieldType::Phone:
  case FieldType::Email:
  case FieldType::Number:
  case FieldType::Money:
  case FieldType::Percent: buildLineInput(initial); break;
  case FieldType::Multiline: {
    m_area = new QPlainTextEdit(this);
    m_area->setTabChangesFocus(true);
    m_area->setPlainText(initialText(initial));
    const QMargins frame = m_area->contentsMargins();
    const int margin = 2 * qCeil(m_area->document()->documentMargin());
    m_area->setFixedHeight(4 * m_area->fontMetrics().lineSpacing() + margin + frame.top() + frame.bottom());
    m_control = m_area;
    layout->addWidget(m_area);
    break;
  }
  case FieldType::Date: {
    m_date = new DateInput(this);
    m_date->setDate(m_working ? parseStoredDate(*m_working) : std::nullopt);
    m_date->setClearable(!m_field.required);
    connect(m_date, &DateInput::picked, this, [this](const QDate &date) { m_working = Json(isoDate(date).toStdString()); });
    // Nothing, rather than no entry, so an edited record loses the date it had.
    connect(m_date, &DateInput::cleared, this, [this] { m_working = Json(nullptr); });
    connect(m_date->box(), &QLineEdit::returnPressed, this, &FieldInput::submitRequested);
    m_control = m_date->box();
    layout->addWidget(m_date);
    break;
  }
  case FieldType::Choice:
  case FieldType::Ref: {
    if (m_field.type == FieldType::Ref) {
      m_references = new ReferenceComboBox(this);
      connect(m_references, &ReferenceComboBox::newRecordRequested, this, [this] {
        showWorkingReference();
        emit newRecordRequested();
      });
      connect(m_references, &ReferenceComboBox::leftOnNewEntry, this, &FieldInput::showWorkingReference);
      m_combo = m_references;
    } else {
      m_combo = new QComboBox(this);
    }
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_combo->setMinimumContentsLength(8);
    connect(m_combo, &QComboBox::currentIndexChanged, this, [this](int index) {
      if (index < 0 || (m_references && m_references->isNewEntry(index))) return;
      const QString value = m_combo->itemData(index).toString();
      // The "None" entry of an optional reference clears the value.
      m_working = m_field.type == FieldType::Ref && value.isEmpty() ? Json(nullptr) : Json(value.toStdString());
    });
    m_control = m_combo;
    layout->addWidget(m_combo);
    if (m_field.type == FieldType::Ref) {
      m_hint = new QLabel(this);
      m_hint->setWordWrap(true);
      layout->addWidget(m_hint);
    }
    break;
  }
  case FieldType::Toggle: {
    m_toggle = new QCheckBox(this);
    m_toggle->setChecked(m_working && m_working->is_boolean() && m_working->get<bool>());
    connect(m_toggle, &QCheckBox::toggled, this, [this](bool on) { m_working = Json(on); });
    m_control = m_toggle;
    layout->addWidget(m_toggle);
    break;
  }
  }

  m_error = new QLabel(this);
  m_error->setObjectName(QStringLiteral("refusal"));
  m_error->setFont(Theme::sizedFont(font(), 12));
  m_error->hide();
  layout->addWidget(m_error);
  if (m_label) m_label->setBuddy(m_control);
  retranslate();
  restyle();
}

void FieldInput::changeEvent(QEvent *event) {
  if (event->type() == QEvent::PaletteChange) {
    restyle();
    // The new-record entry's icon takes the palette's colour.
    if (m_references && m_combo->count() > 0) m_combo->setItemIcon(m_combo->count() - 1, tintedIcon(QStringLiteral("plus"), palette()));
  }
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

void FieldInput::buildLineInput(const Json *initial) {
  // The constructor must have installed the vertical layout before this runs, since the line or
  // its row is added to it here.
  m_line = new QLineEdit(this);
  m_line->setText(initialText(initial));
  m_control = m_line;
  connect(m_line, &QLineEdit::returnPressed, this, &FieldInput::submitRequested);
  switch (m_field.type) {
  case FieldType::Phone: m_line->setInputMethodHints(Qt::ImhDialableCharactersOnly); break;
  case FieldType::Email: m_line->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase); break;
  default:
    if (isNumeric(m_field.type)) m_line->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    break;
  }
  if (m_field.type != FieldType::Money && m_field.type != FieldType::Percent) {
    layout()->addWidget(m_line);
    return;
  }
  // The currency before the amount, "%" after the rate; the row turns in a right-to-left layout.
  auto *row = new QHBoxLayout;
  row->setSpacing(6);
  m_prefix = new QLabel(this);
  m_prefix->setObjectName(QStringLiteral("affix"));
  if (m_field.type == FieldType::Money) {
    row->addWidget(m_prefix);
    row->addWidget(m_line, 1);
  } else {
    row->addWidget(m_line, 1);
    row->addWidget(m_prefix);
  }
  static_cast<QVBoxLayout *>(layout())->addLayout(row);
}

void FieldInput::fillChoices() {
  // Adding the first item to an empty combo box selects it; without the blocker that would
  // overwrite m_working with the first option.
  const QSignalBlocker block(m_combo);
  m_combo->clear();
  for (const QString &option : m_field.options) m_combo->addItem(translate(option), option);
  const QString current =
      m_working && m_working->is_string() ? QString::fromStdString(m_working->get<std::string>()) : QString();
  // An option that is no longer in the list gives -1, so the box shows no selection while
  // m_working still holds the old text.
  m_combo->setCurrentIndex(m_working && m_working->is_string() ? int(m_field.options.indexOf(current)) : -1);
}

void FieldInput::fillReferences() {
  const QSignalBlocker block(m_combo);
  m_combo->clear();
  for (const ReferenceEntry &entry : referenceEntries(m_store, m_field))
    m_combo->addItem(entry.title, QString::fromStdString(entry.id));
  const TableDefinition *target = m_store.product().findTable(m_field.refTable);
  const QString what = target ? labelInSentence(target->singularLabel) : QString();
  m_combo->addItem(tintedIcon(QStringLiteral("plus"), palette()),
                   translate(QStringLiteral("New {what}…"), {{QStringLiteral("what"), what}}));
  m_combo->setItemData(m_combo->count() - 1, true, ReferenceComboBox::newEntryRole);
  showWorkingReference();
  const int row = m_combo->view()->sizeHintForRow(0);
  if (row > 0) m_combo->setMaxVisibleItems(qMax(1, (BoundedComboBox::maxPopupHeight - 8) / row));
}

void FieldInput::showWorkingReference() {
  const QSignalBlocker block(m_combo);
  const std::string current = m_working && m_working->is_string() ? m_working->get<std::string>() : std::string();
  // Only an id the table holds is shown; an id whose record has gone shows nothing selected.
  int selected = -1;
  if (!current.empty()) selected = m_combo->findData(QString::fromStdString(current));
  if (m_references && m_references->isNewEntry(selected)) selected = -1;
  m_combo->setCurrentIndex(selected);
}

void FieldInput::chooseReference(const std::string &id) {
  if (m_field.type != FieldType::Ref) return;
  m_working = Json(id);
  refresh();
}

QString FieldInput::translatedLabel() const { return translate(m_field.label); }

QString FieldInput::labelText() const {
  return m_field.required ? translatedLabel() + QStringLiteral(" *") : translatedLabel();
}

// Asks isHidden() and not isVisible(), which would be false for a hint whose form has not been
// shown yet.
QString FieldInput::hintText() const { return m_hint && !m_hint->isHidden() ? m_hint->text() : QString(); }

void FieldInput::retranslate() {
  const QString label = labelText();
  if (m_label) m_label->setText(label);
  if (m_toggle) m_toggle->setText(label);
  if (m_control) m_control->setAccessibleName(label);
  if (m_date) m_date->setLabel(label);
  // Options are translated when they are added, so the list is rebuilt; references are refilled by
  // refresh() below.
  if (m_field.type == FieldType::Choice) fillChoices();
  refresh();
  showRefusal(m_refusal);
}

void FieldInput::restyle() {
  // Both palettes start from the widget's current one, so a later switch between light and dark
  // leaves no old colours behind.
  QPalette muted = palette();
  muted.setColor(QPalette::WindowText, Theme::mutedText(palette()));
  if (m_hint) m_hint->setPalette(muted);
  if (m_prefix) m_prefix->setPalette(muted);
  QPalette error = palette();
  error.setColor(QPalette::WindowText, errorColour(palette()));
  m_error->setPalette(error);
}

void FieldInput::refresh() {
  if (m_field.type == FieldType::Money) m_prefix->setText(m_store.moneyFormat().currency);
  if (m_field.type == FieldType::Percent) m_prefix->setText(QStringLiteral("%"));
  if (m_field.type != FieldType::Ref) return;
  fillReferences();
  const bool empty = m_store.data().allRecords(m_field.refTable).empty();
  const TableDefinition *target = m_store.product().findTable(m_field.refTable);
  m_hint->setText(translate(QStringLiteral("No {what} yet."),
                            {{QStringLiteral("what"), target ? labelInSentence(target->pluralLabel) : QString()}}));
  m_hint->setVisible(empty);
}

QString FieldInput::check() {
  Refusal refusal = Refusal::None;
  if (m_field.type == FieldType::Toggle) {
    // A toggle is always one or the other.
  } else if (isTextLike(m_field.type)) {
    // Trimmed in the same way as in value(), so an entry of spaces alone counts as empty in both.
    const QString text = (m_area ? m_area->toPlainText() : m_line->text()).trimmed();
    // An empty number is refused only when required; an optional one passes and value() reads it
    // as 0.
    if (m_field.required && text.isEmpty()) refusal = Refusal::Required;
    else if (isNumeric(m_field.type) && !text.isEmpty() && !readNumber(text)) refusal = Refusal::NotANumber;
  } else if (m_field.required) {
    // Without a working value the field is empty, and so is one that holds a string of spaces
    // alone.
    const bool empty = !m_working || isEmptyValue(&*m_working) ||
                       (m_working->is_string() && QString::fromStdString(m_working->get<std::string>()).trimmed().isEmpty());
    if (empty) refusal = Refusal::Required;
  }
  showRefusal(refusal);
  return refusalText(refusal);
}

void FieldInput::showRefusal(Refusal refusal) {
  // Kept as the reason and not as text, so retranslate() can word it again in the new language.
  m_refusal = refusal;
  const QString text = refusalText(refusal);
  m_error->setText(text);
  m_error->setVisible(!text.isEmpty());
  // Repeats the refusal on the control itself, so a screen reader gives it with the input; an
  // accepted entry clears it.
  if (m_control) m_control->setAccessibleDescription(text);
}

QString FieldInput::refusal() const { return m_error->text(); }

std::optional<Json> FieldInput::value() const {
  // Returned as it is, so an untouched field gives back its initial value, which may be a JSON
  // null, or none if it had no initial value.
  if (!isTextLike(m_field.type)) return m_working;
  const QString text = (m_area ? m_area->toPlainText() : m_line->text()).trimmed();
  if (!isNumeric(m_field.type)) return Json(text.toStdString());
  if (text.isEmpty()) return Json(0.0);
  const std::optional<double> number = readNumber(text);
  // Text that is not a number also gives none, the same case for which check() answers "Enter a
  // number".
  if (!number) return std::nullopt;
  return Json(*number);
}
