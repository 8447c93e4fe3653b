#pragma once
#include <QGroupBox>

class QCheckBox;
class QLabel;
class QPushButton;

namespace tarnwick::views {

class Updater;

// The settings form's "Updates" section: the launch-check and automatic-
// download switches, the running version and the "Check for Updates…"
// button. Redraws whenever the updater announces a change. Main thread only;
// `updater` must outlive the section.
class UpdatesSection : public QGroupBox {
    Q_OBJECT
public:
    explicit UpdatesSection(Updater& updater, QWidget* parent = nullptr);

    QCheckBox* checkOnLaunchToggle() const { return checkOnLaunch_; }
    QCheckBox* automaticDownloadsToggle() const { return automaticDownloads_; }
    QLabel* versionLabel() const { return version_; }
    QPushButton* checkButton() const { return check_; }

private:
    void redraw();

    Updater& updater_;
    QCheckBox* checkOnLaunch_;
    QCheckBox* automaticDownloads_;
    QLabel* version_;
    QPushButton* check_;
};

} // namespace tarnwick::views
