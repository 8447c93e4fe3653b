#pragma once
#include <QString>
#include <QWidget>

#include <string>

class QLabel;
class QVBoxLayout;

namespace tarnwick::views {

// A centred placeholder for a view with nothing to show: a large symbol in
// the secondary colour, a title and a description, both plain text (they can
// show folder names). Callers may add actions
// (buttons) under it with addAction. Main thread only.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(const QString& title, const std::string& symbol, const QString& description,
               QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setDescription(const QString& description);
    // Adds a widget (typically a button) centred under the description.
    void addAction(QWidget* action);

    QString title() const;
    QString description() const;

private:
    QVBoxLayout* column_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
};

// A small indeterminate progress indicator (a running bar), in two sizes.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    enum class Size { mini, small };
    explicit BusyIndicator(Size size = Size::small, QWidget* parent = nullptr);
};

} // namespace tarnwick::views
