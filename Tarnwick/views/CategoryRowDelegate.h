#pragma once
#include <QColor>
#include <QHash>
#include <QPixmap>
#include <QListView>
#include <QStyledItemDelegate>

#include <string>

namespace tarnwick::views {

// Draws the rows of a category list (CategoryListModel): a checkbox, the
// file's icon, the name (cut at its end) with the kind capsule, the path
// (cut in the middle), the safety badge and the size over its bar. A row is
// exactly as wide as the list: the name and path give way, the badge and the
// size always show. A set's title row is one line of caption text. The
// selected row is a faint wash of the highlight, so the capsule and the bar
// keep their colours. Main thread only.
class CategoryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CategoryRowDelegate(QObject* parent = nullptr);

    // The category's colour: kind capsules and size bars.
    void setTint(const QColor& tint) { tint_ = tint; }

    // Where each part of an item row lies in `row`, and the texts as cut.
    struct Layout {
        QRect check, icon, name, kind, detail, badge, size, bar;
        QString nameText, kindText, detailText;
    };
    Layout layout(const QRect& row, const QModelIndex& index) const;
    // A set's title row as drawn in `row`: cut in the middle of the name, the
    // count and the "— N reclaimable" figure always whole.
    QString sectionText(const QRect& row, const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Row heights: item rows and set title rows.
    static int itemHeight();
    static int sectionHeight();

private:
    static QRect sectionRect(const QRect& row);
    QPixmap icon(const QModelIndex& index, int size, qreal ratio) const;

    QColor tint_;
};

// The list that shows the rows: never wider than itself (no horizontal
// scroll bar), single selection, and a click on a row's checkbox, or Space
// on the current row, announces `checkToggled` with the item's id instead of
// selecting the row (a set's title row has no checkbox: Space leaves it).
class CategoryList : public QListView {
    Q_OBJECT
public:
    CategoryList(CategoryRowDelegate* delegate, QWidget* parent = nullptr);
    CategoryRowDelegate* rowDelegate() const { return delegate_; }

Q_SIGNALS:
    void checkToggled(const std::string& id);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QByteArray checkAt(const QPoint& at) const;

    CategoryRowDelegate* delegate_;
    QByteArray pressedCheck_;
};

} // namespace tarnwick::views
