#pragma once
#include "Tarnwick/platform/SingleInstance.h"

class QWidget;

namespace tarnwick {

// Ends a launch's startup notification with the window it brought forward:
// on X11 the window carries the launch's startup id (window managers read the
// launch's time from it, so focus-stealing prevention lets it through), is
// asked to be activated with that time, and the "remove" message ends the
// launcher's busy cursor; on Wayland the activation token goes with the
// window's activation request. Call it once the window is shown. Nothing
// happens on other platforms or for an empty notice. Main thread only.
void endStartupNotice(QWidget& window, const platform::StartupNotice& notice);

// The X server time in a startup id ("…_TIME<n>"), or 0 where it has none.
unsigned long startupIdTime(const QString& startupId);

// The X11 startup-notification message that ends the launch `startupId`
// ("remove: ID=<id>", the value quoted where it has spaces or quotes).
QByteArray startupRemoveMessage(const QString& startupId);

} // namespace tarnwick
