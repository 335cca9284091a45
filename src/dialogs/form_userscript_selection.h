#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QToolButton;

namespace kvr {

class TBorderedEdit;
class THtmlComboBox;

// The description of a collection script.
struct tUserscript {
  std::string name;
  std::string owner;
  std::string unique_id;
  std::string copyright;
  std::string version;
  std::string entrypoint;
  std::string path;
};

// The details of a new script-based case: the script, case name, examiner and case number.
class TFormUserscriptSelection : public QDialog {
  Q_OBJECT

 public:
  explicit TFormUserscriptSelection(QWidget* parent = nullptr);

  void Init();
  void initLanguage();
  void clearTextfield();

  QString CaseName() const;
  QString ExaminerName() const;
  QString CaseNo() const;

  // Marks each empty required field with the error border (every field is checked); true when
  // all three are filled and there is a script to choose.
  bool testUserInput();

  // Scripts come from the collection engine, which this program does not contain: always empty.
  tUserscript getSelectedScript() const;

  QLabel* lblTitleNewCase = nullptr;
  QLabel* lblTitleCaseName = nullptr;
  QLabel* lblInfoCaseName = nullptr;
  QLabel* lblTitleExaminerName = nullptr;
  QLabel* lblInfoExaminerName = nullptr;
  QLabel* lblTitleCaseNo = nullptr;
  QLabel* lblInfoCaseNo = nullptr;
  QToolButton* imgReloadButton = nullptr;
  THtmlComboBox* ScriptSelector = nullptr;
  TBorderedEdit* editCasename = nullptr;
  TBorderedEdit* editExaminerName = nullptr;
  TBorderedEdit* editCaseNo = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void imgReloadButtonClick();

 private:
  void ReloadScripts();
  // The next edit of the Tab ring after the edit named `name`, or null for other controls.
  TBorderedEdit* NextInTabRing(const QString& name) const;
};

}  // namespace kvr
