/*
 * Collects the details of a new script-based case inside a rounded white panel. The panel holds a
 * script combo box with a reload button and three required fields: case name, examiner name and
 * case number. Each field has a red asterisk, an information line and a bordered edit. Init
 * reloads the scripts, clears the fields back to the silver border and sets the language texts.
 * testUserInput marks empty fields dark red and reports whether the form is complete. The dialog
 * filters key presses of the three edits so that Tab moves around a ring of them.
 */
#include "dialogs/form_userscript_selection.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "dialogs/dialog_helpers.h"
#include "dialogs/dialog_widgets.h"

namespace kvr {

namespace {

// clearTextfield and testUserInput switch between these two colours, always with a width of 1.
const QColor NormalBorder(0xc0, 0xc0, 0xc0);  // silver
const QColor ErrorBorder(139, 0, 0);          // dark red

// Each call makes a new label, because one widget can sit in only one place in a layout.
QLabel* RequiredMark(QWidget* parent) {
  auto* mark = new QLabel(QStringLiteral("*"), parent);
  QPalette palette = mark->palette();
  palette.setColor(QPalette::WindowText, Qt::red);
  mark->setPalette(palette);
  return mark;
}

// The object name lets the label be found by name; bold changes only the font weight.
QLabel* NamedLabel(const char* name, const QString& text, bool bold, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  if (bold) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
  }
  return label;
}

// One required field: a red mark and a title in a row, an information line and the edit.
TBorderedEdit* AddRequiredField(QVBoxLayout* layout, QWidget* parent, QLabel* title, QLabel* info,
                                const char* editName) {
  auto* titleRow = new QHBoxLayout;
  titleRow->addWidget(title);
  titleRow->addWidget(RequiredMark(parent));
  titleRow->addStretch(1);
  // Eight pixels separate each field from the part above it, the same spacing used before the
  // script row.
  layout->addSpacing(8);
  layout->addLayout(titleRow);
  // The information lines are dark grey so they stand apart from the bold titles.
  QPalette infoPalette = info->palette();
  infoPalette.setColor(QPalette::WindowText, Qt::darkGray);
  info->setPalette(infoPalette);
  layout->addWidget(info);
  auto* edit = new TBorderedEdit(parent);
  edit->setObjectName(QString::fromLatin1(editName));
  layout->addWidget(edit);
  return edit;
}

}  // namespace

TFormUserscriptSelection::TFormUserscriptSelection(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormUserscriptSelection"));
  setWindowTitle(QStringLiteral("FormUserscriptSelection"));
  setFixedSize(712, 502);

  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("RoundedPanel"));
  // The style sheet selects by object name, so the border, radius and background apply to the
  // panel and not to the widgets inside it.
  panel->setStyleSheet(QStringLiteral(
      "#RoundedPanel { border: 1px solid #c0c0c0; border-radius: 10px; background: white; }"));
  auto* fields = new QVBoxLayout(panel);
  fields->setContentsMargins(24, 16, 24, 16);

  lblTitleNewCase =
      NamedLabel("lblTitleNewCase", QStringLiteral("New script based case"), true, panel);
  QFont titleFont = lblTitleNewCase->font();
  // The title is made 1.4 times the default point size; for example, 9 pt becomes 12.6 pt.
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
  lblTitleNewCase->setFont(titleFont);
  fields->addWidget(lblTitleNewCase);

  auto* scriptRow = new QHBoxLayout;
  scriptRow->addWidget(NamedLabel("lblTitleScript", QStringLiteral("Script"), true, panel));
  scriptRow->addWidget(RequiredMark(panel));
  scriptRow->addStretch(1);
  imgReloadButton = new QToolButton(panel);
  imgReloadButton->setObjectName(QStringLiteral("imgReloadButton"));
  // The icon comes from the current style, so it matches the platform's look.
  imgReloadButton->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  imgReloadButton->setToolTip(QStringLiteral("Reload"));
  imgReloadButton->setAutoRaise(true);
  connect(imgReloadButton, &QToolButton::clicked, this,
          &TFormUserscriptSelection::imgReloadButtonClick);
  scriptRow->addWidget(imgReloadButton);
  fields->addSpacing(8);
  fields->addLayout(scriptRow);
  ScriptSelector = new THtmlComboBox(panel);
  ScriptSelector->setObjectName(QStringLiteral("ScriptSelector"));
  fields->addWidget(ScriptSelector);

  lblTitleCaseName = NamedLabel("lblTitleCaseName", QStringLiteral("Case Name"), true, panel);
  // The information lines start empty; initLanguage fills them.
  lblInfoCaseName = NamedLabel("lblInfoCaseName", QString(), false, panel);
  editCasename = AddRequiredField(fields, panel, lblTitleCaseName, lblInfoCaseName, "editCasename");
  lblTitleExaminerName =
      NamedLabel("lblTitleExaminerName", QStringLiteral("Examiner Name"), true, panel);
  lblInfoExaminerName = NamedLabel("lblInfoExaminerName", QString(), false, panel);
  editExaminerName = AddRequiredField(fields, panel, lblTitleExaminerName, lblInfoExaminerName,
                                      "editExaminerName");
  lblTitleCaseNo = NamedLabel("lblTitleCaseNo", QStringLiteral("Case Number"), true, panel);
  lblInfoCaseNo = NamedLabel("lblInfoCaseNo", QString(), false, panel);
  editCaseNo = AddRequiredField(fields, panel, lblTitleCaseNo, lblInfoCaseNo, "editCaseNo");
  fields->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addWidget(panel);

  // The form sees key strokes before its edits, so Tab can cycle through the three fields.
  for (TBorderedEdit* edit : {editCasename, editExaminerName, editCaseNo}) {
    // Only these three edits get the filter, so eventFilter sees key presses from nowhere else.
    edit->installEventFilter(this);
  }
  // FormCreate turns on double buffering of the panel; Qt always paints double-buffered.
}

void TFormUserscriptSelection::Init() {
  // Scripts are reloaded first, then the fields are cleared and the captions set.
  ReloadScripts();
  clearTextfield();
  initLanguage();
}

void TFormUserscriptSelection::initLanguage() {
  lblTitleNewCase->setText(LanguageText("NewCaseFormTitleNewCase"));
  lblTitleCaseName->setText(LanguageText("NewCaseFormTitleCaseName"));
  lblInfoCaseName->setText(LanguageText("NewCaseFormInfoCaseName"));
  lblTitleExaminerName->setText(LanguageText("NewCaseFormTitleExaminerName1"));
  lblInfoExaminerName->setText(LanguageText("NewCaseFormInfoExaminerName"));
  lblTitleCaseNo->setText(LanguageText("NewCaseFormTitleCaseNo"));
  lblInfoCaseNo->setText(LanguageText("NewCaseFormInfoCaseNo"));
}

void TFormUserscriptSelection::clearTextfield() {
  // Clearing also resets the border to silver, removing marks left by an earlier testUserInput.
  for (TBorderedEdit* edit : {editCasename, editExaminerName, editCaseNo}) {
    edit->clear();
    edit->SetBorder(NormalBorder, 1);
  }
}

QString TFormUserscriptSelection::CaseName() const { return editCasename->text(); }
QString TFormUserscriptSelection::ExaminerName() const { return editExaminerName->text(); }
QString TFormUserscriptSelection::CaseNo() const { return editCaseNo->text(); }

bool TFormUserscriptSelection::testUserInput() {
  bool allFilled = true;
  // The loop checks every edit without stopping at the first empty one, so all missing entries are
  // marked at once. For example, with only the case number filled, the case-name and examiner
  // edits turn dark red and the result is false.
  for (TBorderedEdit* edit : {editCaseNo, editCasename, editExaminerName}) {
    const bool filled = !edit->text().isEmpty();
    edit->SetBorder(filled ? NormalBorder : ErrorBorder, 1);
    allFilled = allFilled && filled;
  }
  // Even with all three fields filled, the result is false while the combo box has no entries.
  return allFilled && ScriptSelector->count() > 0;
}

tUserscript TFormUserscriptSelection::getSelectedScript() const { return {}; }

void TFormUserscriptSelection::ReloadScripts() {
  // The script list belongs to the collection engine; there is nothing to load here.
}

void TFormUserscriptSelection::imgReloadButtonClick() { ReloadScripts(); }

// The ring is keyed on the object names set in the constructor, so renaming an edit takes it out
// of the ring. Tab in editCaseNo wraps round to editCasename.
TBorderedEdit* TFormUserscriptSelection::NextInTabRing(const QString& name) const {
  if (name == QLatin1String("editCasename")) return editExaminerName;
  if (name == QLatin1String("editExaminerName")) return editCaseNo;
  if (name == QLatin1String("editCaseNo")) return editCasename;
  return nullptr;
}

bool TFormUserscriptSelection::eventFilter(QObject* watched, QEvent* event) {
  // Only a plain Tab is caught; Shift+Tab arrives as Key_Backtab and passes through unchanged.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab) {
    if (TBorderedEdit* next = NextInTabRing(watched->objectName())) {
      next->setFocus(Qt::TabFocusReason);
      // Returning true consumes the key, so neither the edit nor the dialog's normal focus chain
      // sees it.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace kvr
