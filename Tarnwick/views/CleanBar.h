#pragma once
#include "Tarnwick/engine/CleanItem.h"
#include "Tarnwick/views/Confirm.h"

#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;

namespace tarnwick::state { class AppState; }

namespace tarnwick::views {

// The bar under the overview and the category lists: what is selected (of
// every category), how much of it needs a second look, "Deselect All", and
// the clean button that asks whether to move the selection to the Trash or
// delete it at once. Hidden (taking no space) while the selection names no
// existing item. Reads and writes the model on the main thread; the model
// must outlive the bar.
class CleanBar : public QWidget {
    Q_OBJECT
public:
    explicit CleanBar(state::AppState& state, QWidget* parent = nullptr);

    // How the confirmation is asked; a message box unless replaced.
    void setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }

    // The dialog's message for `items`: the Trash text when any of them is
    // moved by the `trash` action, else the owning-tool text; a warning line
    // follows when `riskyCount` ≥ 1.
    static QString confirmMessage(const std::vector<engine::CleanItem>& items, int riskyCount);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void redraw();
    void askToClean();

    state::AppState& state_;
    Confirm confirm_ = confirmWithMessageBox;
    std::vector<engine::CleanItem> reading_; // the selected items of the last redraw
    int riskyCount_ = 0;
    QLabel* summary_ = nullptr;
    QLabel* review_ = nullptr;
    QPushButton* deselectAll_ = nullptr;
    QPushButton* clean_ = nullptr;
};

} // namespace tarnwick::views
