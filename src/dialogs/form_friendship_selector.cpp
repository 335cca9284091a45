/*
 * Shows a tool window with five rich-text check boxes, one per connection kind, and a Select
 * button that accepts the dialog. Each show started by the program centres the dialog on its
 * parent and runs FormShow, which ticks the boxes from the preset flags and reloads their captions
 * from the language texts. GetFriendshiptypes reads the ticks back into flags. A caller therefore
 * sets the preset before showing the dialog and reads the result after it closes.
 */
#include "dialogs/form_friendship_selector.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <utility>

#include "dialogs/dialog_helpers.h"
#include "dialogs/dialog_widgets.h"

namespace kvr {

namespace {

// Adds one check box to `layout`, with a sunken horizontal line above it when `separatorAbove` is
// set. Both widgets are parented to `parent`, so the dialog owns them, and `caption` is only the
// starting text until FormShow replaces it.
THtmlCheckBox* AddBox(const char* name, const char* caption, QWidget* parent, QVBoxLayout* layout,
                      bool separatorAbove) {
  if (separatorAbove) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
  }
  auto* box = new THtmlCheckBox(QString::fromLatin1(caption), parent);
  box->setObjectName(QString::fromLatin1(name));
  layout->addWidget(box);
  return box;
}

}  // namespace

TFormFriendshipSelector::TFormFriendshipSelector(QWidget* parent)
    : QDialog(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("FormFriendshipSelector"));
  setWindowTitle(QStringLiteral("Kavrane"));
  setFixedSize(321, 296);

  QWidget* header = CreateHeaderPanel(this, QStringLiteral("lblSelect"), QStringLiteral("Select"),
                                      Qt::white, Qt::black, 60, nullptr);
  auto* boxes = new QVBoxLayout;
  boxes->setContentsMargins(16, 8, 16, 0);
  // The first box gets no separator and each later one gets a line above it, so four lines divide
  // the five boxes.
  CBFriendship = AddBox("CBFriendship", "Friendship", this, boxes, false);
  CBComment = AddBox("CBComment", "Comment", this, boxes, true);
  CBAbo = AddBox("CBAbo", "Abonnement", this, boxes, true);
  CBManual = AddBox("CBManual", "Manual", this, boxes, true);
  CBReaction = AddBox("CBReaction", "Reaction", this, boxes, true);

  btnExportPDF = new QPushButton(QStringLiteral("Select"), this);
  btnExportPDF->setObjectName(QStringLiteral("btnExportPDF"));
  connect(btnExportPDF, &QPushButton::clicked, this, &TFormFriendshipSelector::btnExportPDFClick);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->setContentsMargins(16, 0, 16, 0);
  buttonRow->addStretch(1);
  buttonRow->addWidget(btnExportPDF);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 10);
  layout->addWidget(header);
  layout->addLayout(boxes);
  layout->addStretch(1);
  layout->addLayout(buttonRow);
}

void TFormFriendshipSelector::showEvent(QShowEvent* event) {
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored. Only shows started by the program move the dialog and reset the boxes, so ticks the
  // user has made survive a restore.
  if (!event->spontaneous()) {
    CenterOnWidget(this, parentWidget());
    FormShow();
  }
  QDialog::showEvent(event);
}

void TFormFriendshipSelector::FormShow() {
  // The ticks follow the preset on every show, so ticks left over from an earlier showing are
  // discarded.
  CBFriendship->setChecked(FPresetFlags.Contains(TFriendshipType::FTFriend));
  CBAbo->setChecked(FPresetFlags.Contains(TFriendshipType::FTFollower));
  CBReaction->setChecked(FPresetFlags.Contains(TFriendshipType::FTReaction));
  CBComment->setChecked(FPresetFlags.Contains(TFriendshipType::FTComment));
  CBManual->setChecked(FPresetFlags.Contains(TFriendshipType::FTUserentry));
  CBReaction->setText(LanguageText("GeneralConnectionReaction"));
  CBFriendship->setText(LanguageText("GeneralConnectionFriendship"));
  CBComment->setText(LanguageText("GeneralConnectionComment"));
  CBManual->setText(LanguageText("GeneralConnectionManually"));
  CBAbo->setText(LanguageText("GeneralConnectionAbo"));
}

TFriendshipTypeFlags TFormFriendshipSelector::GetFriendshiptypes() const {
  // Pairs each box with its kind. Kinds are only ever included, so the order of the table does not
  // matter: with Friendship and Manual ticked, the result holds FTFriend and FTUserentry and
  // nothing else.
  const std::pair<const THtmlCheckBox*, TFriendshipType> boxes[] = {
      {CBFriendship, TFriendshipType::FTFriend},
      {CBAbo, TFriendshipType::FTFollower},
      {CBReaction, TFriendshipType::FTReaction},
      {CBComment, TFriendshipType::FTComment},
      {CBManual, TFriendshipType::FTUserentry}};
  TFriendshipTypeFlags flags;
  for (const auto& [box, kind] : boxes) {
    if (box->isChecked()) flags.Include(kind);
  }
  return flags;
}

// Accepting makes exec return QDialog::Accepted; the chosen kinds are then read with
// GetFriendshiptypes.
void TFormFriendshipSelector::btnExportPDFClick() { accept(); }

}  // namespace kvr
