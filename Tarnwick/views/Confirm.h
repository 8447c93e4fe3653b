#pragma once
#include <QMessageBox>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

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
};

// Presents `request` over `parent` and returns the index of the chosen
// button, or nothing when the dialog was dismissed. Main thread only.
using Confirm = std::function<std::optional<size_t>(QWidget* parent, const ConfirmRequest& request)>;

// A modal QMessageBox: the title as its window title and main text, the
// message as its informative text, the buttons with their roles (a
// destructive one is marked so); Escape or closing the window dismisses.
std::optional<size_t> confirmWithMessageBox(QWidget* parent, const ConfirmRequest& request);

} // namespace tarnwick::views
