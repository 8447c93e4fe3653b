/*
 * Builds the settings form: a threshold picker filled from the `thresholds` table, an alerts check
 * box, the updates section, and a permissions group that is shown only when an
 * `openFullDiskAccess` callback is given. Each user choice is written at once through a fresh
 * settings object from `options_.settings`. `reload` reads both values back into the controls with
 * their signals blocked, so loading never writes. The constructor fills in missing options first,
 * wires the controls, and calls `reload` last so the form opens on the stored values.
 */
#include "Tarnwick/SettingsView.h"

#include "Tarnwick/platform/UserSettings.h"
#include "Tarnwick/state/Settings.h"
#include "Tarnwick/views/Updater.h"
#include "Tarnwick/views/UpdatesSection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tarnwick {

namespace {
using state::Settings::alertsEnabledKey;
using state::Settings::largeFileMinMBKey;
// Width in pixels, fixed by `setFixedWidth` so the form never resizes with its content.
constexpr int formWidth = 520;
} // namespace

// `QT_TRANSLATE_NOOP` marks the labels under the "SettingsView" context, so `tr(choice.label)` in
// the constructor can find them. The megabytes, not the labels, are stored; "1 GB" stores 1000.
const SettingsView::Threshold SettingsView::thresholds[4] = {
    {QT_TRANSLATE_NOOP("SettingsView", "100 MB"), 100},
    {QT_TRANSLATE_NOOP("SettingsView", "200 MB"), 200},
    {QT_TRANSLATE_NOOP("SettingsView", "500 MB"), 500},
    {QT_TRANSLATE_NOOP("SettingsView", "1 GB"), 1000},
};

// Delegates with empty `Options`, so both defaults below apply.
SettingsView::SettingsView(QWidget* parent) : SettingsView(Options{}, parent) {}

SettingsView::SettingsView(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options))
{
    // Filled before anything else because the connected lambdas and `reload` call
    // `options_.settings()` without checking it.
    if (!options_.settings)
        options_.settings = [] { return platform::openUserSettings(); };
    // Chosen once; the updates section keeps this reference.
    views::Updater& updater = options_.updater ? *options_.updater : views::Updater::shared();

    setFixedWidth(formWidth);
    auto* column = new QVBoxLayout(this);

    auto* general = new QGroupBox(this);
    auto* form = new QFormLayout(general);
    threshold_ = new QComboBox(general);
    for (const Threshold& choice : thresholds)
        threshold_->addItem(tr(choice.label), choice.megabytes);
    form->addRow(tr("Large file threshold"), threshold_);
    alerts_ = new QCheckBox(tr("Notify me when disk space or memory runs low"), general);
    form->addRow(alerts_);
    column->addWidget(general);

    updates_ = new views::UpdatesSection(updater, this);
    column->addWidget(updates_);

    permissions_ = new QGroupBox(tr("Permissions"), this);
    auto* permissionsColumn = new QVBoxLayout(permissions_);
    auto* note = new QLabel(tr("To measure Mail, Messages, Safari and Trash data, give Tarnwick Full Disk Access."),
                            permissions_);
    note->setWordWrap(true);
    note->setForegroundRole(QPalette::PlaceholderText);
    fullDiskAccess_ = new QPushButton(tr("Open Full Disk Access Settings"), permissions_);
    permissionsColumn->addWidget(note);
    permissionsColumn->addWidget(fullDiskAccess_, 0, Qt::AlignLeft);
    column->addWidget(permissions_);
    // The group still exists when hidden, so `permissionsSection()` never returns null.
    permissions_->setVisible(bool(options_.openFullDiskAccess));
    column->addStretch(1);

    // Only the user's choices write: reload() blocks the controls' signals.
    connect(threshold_, &QComboBox::activated, this, [this](int index) {
        // Stores the item data at `index`, not the label: picking "500 MB" writes 500 under the
        // threshold key.
        options_.settings()->setValue(QString::fromLatin1(largeFileMinMBKey), threshold_->itemData(index).toInt());
    });
    // `toggled` also fires on `setChecked`, which is why `reload` must block signals before
    // setting the box.
    connect(alerts_, &QCheckBox::toggled, this,
            [this](bool on) { options_.settings()->setValue(QString::fromLatin1(alertsEnabledKey), on); });
    connect(fullDiskAccess_, &QPushButton::clicked, this, [this] {
        // Checked again because the button exists even while its section is hidden.
        if (options_.openFullDiskAccess)
            options_.openFullDiskAccess();
    });
    // Runs after the connections; its signal blockers keep this first fill from writing the values
    // back.
    reload();
}

void SettingsView::reload()
{
    // One settings object serves both reads, so both values come from the same load.
    const auto settings = options_.settings();
    // The blockers last until the function returns, then restore both controls' signals.
    const QSignalBlocker a(threshold_), b(alerts_);
    // The values the model will use. A stored threshold that is none of the
    // choices (written by other means) stays stored and shows no choice.
    const int64_t threshold = state::Settings::largeFileMinMB(*settings);
    // -1 clears the selection. A stored 300 matches no item, so the picker shows blank while 300
    // stays stored.
    int index = -1;
    for (int i = 0; i < threshold_->count(); ++i)
        if (threshold_->itemData(i).toLongLong() == threshold)
            index = i;
    threshold_->setCurrentIndex(index);
    alerts_->setChecked(state::Settings::alertsEnabled(*settings));
}

} // namespace tarnwick
