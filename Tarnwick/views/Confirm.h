#pragma once
#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QWidget;

namespace tarnwick::views {

// One confirmation dialog as the views describe it: a title, a message and
// the buttons in the order offered. The views ask through a `Confirm`, so
// tests can answer without a modal dialog.
struct ConfirmButton {
    QString text;
    QMessageBox::ButtonRole role = QMessageBox::AcceptRole; // AcceptRole: no special role
    friend bool operator==(const ConfirmButton&, const ConfirmButton&) = default;
};

struct ConfirmRequest {
    QString title;
    QString message;
    std::vector<ConfirmButton> buttons;
    QMessageBox::Icon icon = QMessageBox::Warning;
};

// Presents `request` over `parent` and returns the index of the chosen
// button, or nothing when the dialog was dismissed. Main thread only.
using Confirm = std::function<std::optional<size_t>(QWidget* parent, const ConfirmRequest& request)>;

// The dialog behind `confirmWithMessageBox`. Unlike a QMessageBox it lays
// its buttons out itself, left to right in the order asked: a button box
// reorders them by role after the desktop's convention (under GNOME a clean
// would read [Delete Immediately] [Cancel] [Move to Trash]).
// - The title and message are plain text: a file name such as
//   "<font color=red>x.mov" or one holding a link shows as written.
// - Return and Enter never choose a button with the destructive role: the
//   cancel button is the default, a destructive button never becomes it
//   when focused, and the dialog opens with the focus on the cancel button.
// - Escape or closing the window chooses the cancel button (or nothing when
//   there is none).
class ConfirmDialog : public QDialog {
    Q_OBJECT
public:
    ConfirmDialog(const ConfirmRequest& request, QWidget* parent = nullptr);

    QString text() const;            // the title as shown
    QString informativeText() const; // the message as shown
    QList<QAbstractButton*> buttons() const; // in the order asked, which is the order on screen
    QMessageBox::ButtonRole buttonRole(QAbstractButton* button) const;
    // The index of the chosen button; nothing until one is chosen, and after
    // a dismissal without a cancel button.
    std::optional<size_t> chosen() const { return chosen_; }

    void reject() override;

private:
    void choose(size_t index);

    ConfirmRequest request_;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QList<QAbstractButton*> buttons_;
    std::optional<size_t> cancel_;
    std::optional<size_t> chosen_;
};

// Runs a modal `ConfirmDialog` for `request` and returns its answer.
std::optional<size_t> confirmWithMessageBox(QWidget* parent, const ConfirmRequest& request);

} // namespace tarnwick::views
