#pragma once
#include "Tarnwick/engine/CleanItem.h"
#include "Tarnwick/views/Confirm.h"

#include <QScrollArea>

class QLabel;
class QLayout;
class QPushButton;
class QVBoxLayout;

namespace tarnwick::platform { class FileManager; }
namespace tarnwick::state { class AppState; }

namespace tarnwick::views {

class WrappingText;

// Explains one item in full — icon, name, kind, size, rating and advice, the
// three explanations, where it lies and how it is removed — and cleans that
// one item after a confirmation. The category list hands it a copy of the
// item at each redraw. The model and the file manager must outlive the
// inspector. Main thread only.
class ItemInspector : public QScrollArea {
    Q_OBJECT
public:
    ItemInspector(state::AppState& state, platform::FileManager& fileManager, engine::CleanItem item,
                  QWidget* parent = nullptr);

    void setItem(engine::CleanItem item);
    const engine::CleanItem& item() const { return item_; }

    void setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }

    // The fact rows shown, label and value, in order.
    struct Fact {
        QString label;
        QString value;
        friend bool operator==(const Fact&, const Fact&) = default;
    };
    // The facts of `item`: "Location" (when the home-relative path of its
    // file is not empty), "Modified", "Last opened" (when present; relative
    // to `now`), "Removed by" (always). `home` is the home folder for the
    // location text.
    static std::vector<Fact> facts(const engine::CleanItem& item, const std::string& home,
                                   std::chrono::system_clock::time_point now);
    // The "Removed by" text of an action.
    static QString removalText(const engine::CleanAction& action);

    // One fact row: the label 80 wide in the secondary colour, the value
    // selectable (mouse and keyboard) and wrapping onto as many lines as it
    // needs, at word boundaries or, in a long path, anywhere; copying it gives
    // the whole text. The process inspector's rows are made here too, and it
    // refills their values in place.
    struct FactRow {
        QLayout* layout = nullptr;
        QLabel* label = nullptr;
        WrappingText* value = nullptr;
    };
    static FactRow meta(const QString& label, const QString& value, QWidget* parent);

private:
    void redraw();
    void updateEnabled();
    void askToClean();

    state::AppState& state_;
    platform::FileManager& fileManager_;
    engine::CleanItem item_;
    Confirm confirm_ = confirmWithMessageBox;
    QWidget* page_ = nullptr;
    QPushButton* clean_ = nullptr;
};

} // namespace tarnwick::views
