/*
 * Builds the Updates group box and keeps it in step with the Updater both ways. Toggling a box
 * writes its setting through the updater. Every changed signal from the updater triggers redraw,
 * which reloads all four controls from it. The check button is enabled only when updates run and
 * no check is under way.
 */
#include "Tarnwick/views/UpdatesSection.h"

#include "Tarnwick/views/Updater.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tarnwick::views {

UpdatesSection::UpdatesSection(Updater& updater, QWidget* parent)
    : QGroupBox(tr("Updates"), parent), updater_(updater)
{
    auto* column = new QVBoxLayout(this);
    checkOnLaunch_ = new QCheckBox(tr("Check for updates when Tarnwick opens"), this);
    automaticDownloads_ = new QCheckBox(tr("Download updates automatically"), this);
    column->addWidget(checkOnLaunch_);
    column->addWidget(automaticDownloads_);

    auto* row = new QHBoxLayout;
    version_ = new QLabel(this);
    version_->setTextFormat(Qt::PlainText); // the key file's text, as written
    version_->setForegroundRole(QPalette::PlaceholderText);
    check_ = new QPushButton(tr("Check for Updates…"), this);
    row->addWidget(version_);
    row->addStretch(1);
    row->addWidget(check_);
    column->addLayout(row);

    // `toggled` fires only for the user's changes: redraws block the signals.
    connect(checkOnLaunch_, &QCheckBox::toggled, this, [this](bool on) { updater_.setChecksOnLaunch(on); });
    connect(automaticDownloads_, &QCheckBox::toggled, this,
            [this](bool on) { updater_.setAutomaticallyDownloadsUpdates(on); });
    connect(check_, &QPushButton::clicked, this, [this] {
        // Tested again at click time, besides the button's enabled state.
        if (updater_.runsUpdates())
            updater_.checkForUpdates();
    });
    // Connected before the first redraw; that redraw fills the controls from the stored settings.
    connect(&updater_, &Updater::changed, this, &UpdatesSection::redraw);
    redraw();
}

void UpdatesSection::redraw()
{
    // Blocking both boxes keeps setChecked from firing toggled and writing the values straight
    // back to the settings.
    const QSignalBlocker a(checkOnLaunch_), b(automaticDownloads_);
    checkOnLaunch_->setChecked(updater_.checksOnLaunch());
    automaticDownloads_->setChecked(updater_.automaticallyDownloadsUpdates());
    version_->setText(tr("Version ") + updater_.version());
    check_->setEnabled(updater_.runsUpdates() && updater_.canCheck());
}

} // namespace tarnwick::views
