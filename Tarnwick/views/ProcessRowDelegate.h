#pragma once
#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTreeView>

namespace tarnwick::views {

class ProcessListModel;

// Draws the rows of the processes list (ProcessListModel). A group row: its
// checkbox, the expand chevron (turned a quarter while expanded, hidden with
// its space kept for a group of one), the group's icon, its name over the
// subtitle, the lock when nothing in it may be quit, the processor share and
// the memory over its bar. A process row: its checkbox, the name indented
// under the group's, "PID n", the share and the memory. Names are cut with an
// ellipsis so a row is never wider than the list. Main thread only.
class ProcessRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ProcessRowDelegate(QObject* parent = nullptr);

    // Where each part of a row lies in `row`.
    struct Layout {
        QRect check, chevron, icon, name, subtitle, lock, cpu, memory, bar;
    };
    static Layout layout(const QRect& row, bool group, bool locked);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The lock's hover help, over the lock only.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    static int groupHeight();
    static int processHeight();

    // Pictures are kept for the list's life, one per icon path and symbol.

private:
    QPixmap icon(const QModelIndex& index, qreal ratio) const;
    mutable QHash<QString, QPixmap> icons_;
};

// The tree that shows the rows: one column, no branch decoration of its own
// (the delegate draws the chevron), never wider than itself. A click on a
// row's checkbox, or Space on the current row, asks the model to flip it
// where the row can be marked (any other row is left alone); a click on a
// chevron expands or collapses the group; neither selects the row.
class ProcessTree : public QTreeView {
    Q_OBJECT
public:
    explicit ProcessTree(QWidget* parent = nullptr);
    ProcessRowDelegate* rowDelegate() const { return delegate_; }

    // The checkbox and chevron of a row, in viewport coordinates (empty when the row isn't laid out).
    QRect checkRect(const QModelIndex& index) const;
    QRect chevronRect(const QModelIndex& index) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void toggleCheck(const QModelIndex& index);
    enum class Part { none, check, chevron };
    Part partAt(const QPoint& at, QModelIndex* index) const;

    ProcessRowDelegate* delegate_;
    QPersistentModelIndex pressed_;
    Part pressedPart_ = Part::none;
};

} // namespace tarnwick::views
