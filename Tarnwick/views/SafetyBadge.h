#pragma once
#include "Tarnwick/engine/Safety.h"

#include <QWidget>

class QLabel;

namespace tarnwick::views {

// The rating capsule: the safety's symbol and title in its colour on a faint
// capsule of the same colour, with the advice as hover help. `compact` changes
// nothing in the drawing. Main thread only.
class SafetyBadge : public QWidget {
    Q_OBJECT
public:
    SafetyBadge(engine::Safety safety, bool compact = false, QWidget* parent = nullptr);

    void setSafety(engine::Safety safety);
    engine::Safety safety() const { return safety_; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    engine::Safety safety_;
    QLabel* symbol_ = nullptr;
    QLabel* title_ = nullptr;
};

} // namespace tarnwick::views
