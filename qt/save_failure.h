// What a window asks its user when its settings could not be saved as it
// goes: a failure the user never hears of loses what they set up, and a
// window that will not close until the save works traps them.
#pragma once

#include <QtCore/QString>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace keepwise::qt::detail {

enum class SaveFailureChoice { retry, goWithoutSaving, stay };

// The title of the question's window, by which a test finds it.
QString saveFailureTitle();

// Asks, in a modal dialog over `window` (null for none), what to do about a
// failed save, saying what failed and why (`errorString`): retry, close
// without saving, or, when `mayStay`, keep the window open. Closing the
// dialog keeps the window open where it may stay, and otherwise goes on
// without saving.
SaveFailureChoice askAboutFailedSave(QWidget* window, const QString& errorString, bool mayStay);

}  // namespace keepwise::qt::detail
