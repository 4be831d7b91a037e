/*
 * Builds the modal warning shown after a failed save and turns the button that ended it into a
 * SaveFailureChoice.
 */
#include <keepwise/qt/save_failure.h>

#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

namespace keepwise::qt::detail {

QString saveFailureTitle() { return QMessageBox::tr("Settings Not Saved"); }

SaveFailureChoice askAboutFailedSave(QWidget* window, const QString& errorString, bool mayStay) {
  QMessageBox box(QMessageBox::Warning, saveFailureTitle(), QString(), QMessageBox::NoButton, window);
  // A null window and an untitled one both end in the wording without a name.
  const QString title = window ? window->windowTitle() : QString();
  box.setText(title.isEmpty() ? QMessageBox::tr("The settings of this window could not be saved.")
                              : QMessageBox::tr("The settings of \"%1\" could not be saved.").arg(title));
  box.setInformativeText(errorString);
  QPushButton* retry = box.addButton(QMessageBox::tr("&Retry"), QMessageBox::AcceptRole);
  QPushButton* go = box.addButton(QMessageBox::tr("Close &Without Saving"), QMessageBox::DestructiveRole);
  QPushButton* stay = mayStay ? box.addButton(QMessageBox::tr("&Keep Open"), QMessageBox::RejectRole) : nullptr;
  box.setDefaultButton(retry);
  // Without Keep Open no button has the reject role, so Qt would find no escape button by itself.
  box.setEscapeButton(stay ? stay : go);
  box.exec();
  if (box.clickedButton() == retry) return SaveFailureChoice::retry;
  // Tests for "not go" rather than "is stay", so a dialog ended with no button clicked also keeps
  // the window open.
  if (stay && box.clickedButton() != go) return SaveFailureChoice::stay;
  return SaveFailureChoice::goWithoutSaving;
}

}  // namespace keepwise::qt::detail
