#include "Tarnwick/views/Confirm.h"

#include "Tarnwick/views/Style.h"

#include <QAbstractButton>
#include <QPushButton>

namespace tarnwick::views {

std::optional<size_t> confirmWithMessageBox(QWidget* parent, const ConfirmRequest& request)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(request.title);
    box.setText(request.title);
    box.setInformativeText(request.message);
    box.setTextFormat(Qt::PlainText);
    std::vector<QAbstractButton*> buttons;
    for (const ConfirmButton& b : request.buttons) {
        QPushButton* button = box.addButton(b.text, b.role);
        buttons.push_back(button);
        if (b.role == QMessageBox::RejectRole)
            box.setEscapeButton(button);
        if (b.role == QMessageBox::DestructiveRole) {
            QPalette palette = button->palette();
            palette.setColor(QPalette::ButtonText, color(Tint::red));
            button->setPalette(palette);
        }
    }
    // Nothing destructive happens on a bare Return: the safe choice is the default.
    for (size_t i = 0; i < request.buttons.size(); ++i)
        if (request.buttons[i].role == QMessageBox::RejectRole)
            box.setDefaultButton(static_cast<QPushButton*>(buttons[i]));
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] == clicked)
            return i;
    return std::nullopt;
}

} // namespace tarnwick::views
