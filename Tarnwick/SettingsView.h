#pragma once
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QSettings;

namespace tarnwick::views {
class Updater;
class UpdatesSection;
} // namespace tarnwick::views

namespace tarnwick {

// The settings form: the large-file threshold ("largeFileMinMB"), the alerts
// switch ("alertsEnabled"), the "Updates" section and the permissions note.
// Reads and writes the user settings through `settings` (a fresh QSettings per
// use, so values written elsewhere show at the next redraw). Main thread only.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::function<std::unique_ptr<QSettings>()> settings; // a default-constructed QSettings
        views::Updater* updater = nullptr;                    // Updater::shared()
        // Opens the system's full-disk-access settings. Linux has no such
        // setting, so by default it is absent and the "Permissions" section hidden.
        std::function<void()> openFullDiskAccess;
    };

    // The threshold choices: label and stored megabytes, in picker order.
    struct Threshold {
        const char* label;
        int megabytes;
    };
    static const Threshold thresholds[4];

    explicit SettingsView(QWidget* parent = nullptr);
    explicit SettingsView(Options options, QWidget* parent = nullptr);

    // Re-reads both settings into the controls (the settings window calls it when shown).
    void reload();

    QComboBox* thresholdPicker() const { return threshold_; }
    QCheckBox* alertsToggle() const { return alerts_; }
    views::UpdatesSection* updatesSection() const { return updates_; }
    QGroupBox* permissionsSection() const { return permissions_; }
    QPushButton* fullDiskAccessButton() const { return fullDiskAccess_; }

private:
    Options options_;
    QComboBox* threshold_;
    QCheckBox* alerts_;
    views::UpdatesSection* updates_;
    QGroupBox* permissions_;
    QPushButton* fullDiskAccess_;
};

} // namespace tarnwick
