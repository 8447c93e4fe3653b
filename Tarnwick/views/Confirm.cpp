/*
 * Builds and runs the confirmation dialog. ConfirmDialog puts the icon in a grid column spanning
 * two rows, then the bold title and the message as wrapping labels 380 pixels wide, then a row of
 * buttons in the order requested. Clicking a button records its index through choose and closes
 * the dialog. reject turns Escape, closing the window or a Return with no default button into the
 * first reject-role button. WrappingLabel lays out its text itself, so its reported height and its
 * painting use the same line breaks. confirmWithMessageBox runs the dialog modally and returns its
 * chosen index.
 */
#include "Tarnwick/views/Confirm.h"

#include "Tarnwick/views/Style.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <QPushButton>
#include <QStyle>

namespace tarnwick::views {

namespace {

// The width of the text column: long texts wrap rather than widen the dialog.
constexpr int textWidth = 380;

// A plain-text label that wraps at word boundaries, and inside a word that is
// wider than the line (a long file name), so nothing is cut off.
class WrappingLabel : public QLabel {
public:
    using QLabel::QLabel;

    bool hasHeightForWidth() const override { return true; }
    // The width passed in includes the label's margins: the horizontal ones are removed before
    // layout and the vertical ones added back to the height.
    int heightForWidth(int width) const override
    {
        QTextLayout layout;
        return lay(layout, width - contentsMargins().left() - contentsMargins().right())
            + contentsMargins().top() + contentsMargins().bottom();
    }
    // The labels have a fixed width, so the hint's height is the exact wrapped height at that
    // width.
    QSize sizeHint() const override { return {width(), heightForWidth(width())}; }
    // The minimum equals the hint, so the layout can never squeeze lines out of view.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Paints with lay() rather than QLabel's own drawing, so the lines shown are the ones
    // heightForWidth measured.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        QTextLayout layout;
        lay(layout, contentsRect().width());
        layout.draw(&painter, contentsRect().topLeft());
    }

private:
    // Lays the text out in lines of `width`; returns the height.
    int lay(QTextLayout& layout, int width) const
    {
        QString shown = text();
        // The text layout breaks lines at line separators, so each newline, including the blank
        // line before the risky warning, starts a new line.
        shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
        layout.setText(shown);
        layout.setFont(font());
        QTextOption option(alignment());
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        const qreal leading = QFontMetricsF(font()).leading();
        qreal height = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // At least 1 wide, so a zero or negative width still lays out one character at a time
            // instead of producing no lines.
            line.setLineWidth(std::max(1, width));
            height += leading;
            line.setPosition(QPointF(0, height));
            height += line.height();
        }
        layout.endLayout();
        // Rounded up so a fractional last pixel is not cut off.
        return int(std::ceil(height));
    }
};

QLabel* plainLabel(const QString& text, const char* name, QWidget* parent)
{
    auto* label = new WrappingLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    // Plain text only: any markup in a file name is shown as written. Without text interaction,
    // nothing in the label can be selected or clicked.
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setWordWrap(true);
    label->setFixedWidth(textWidth);
    label->setText(text);
    return label;
}

} // namespace

ConfirmDialog::ConfirmDialog(const ConfirmRequest& request, QWidget* parent) : QDialog(parent), request_(request)
{
    setWindowTitle(request.title);
    setModal(true);

    auto* grid = new QGridLayout(this);
    // The dialog takes the layout's size and cannot be resized, so the text column keeps its fixed
    // width.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    // Any icon not listed, including no icon, falls back to the warning picture.
    const QStyle::StandardPixmap picture = request.icon == QMessageBox::Information ? QStyle::SP_MessageBoxInformation
                                           : request.icon == QMessageBox::Critical  ? QStyle::SP_MessageBoxCritical
                                           : request.icon == QMessageBox::Question  ? QStyle::SP_MessageBoxQuestion
                                                                                    : QStyle::SP_MessageBoxWarning;
    icon->setPixmap(style()->standardIcon(picture, nullptr, this).pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);

    title_ = plainLabel(request.title, "title", this);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    grid->addWidget(title_, 0, 1);
    message_ = plainLabel(request.message, "message", this);
    // Hidden when empty, so no blank gap is left under the title.
    message_->setVisible(!request.message.isEmpty());
    grid->addWidget(message_, 1, 1);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    QPushButton* cancel = nullptr;
    for (size_t i = 0; i < request.buttons.size(); ++i) {
        const ConfirmButton& b = request.buttons[i];
        auto* button = new QPushButton(b.text, this);
        const bool destructive = b.role == QMessageBox::DestructiveRole;
        // Only a button that is safe to take on a bare Return may become the
        // default while it has the focus.
        button->setAutoDefault(!destructive);
        if (destructive) {
            QPalette palette = button->palette();
            palette.setColor(QPalette::ButtonText, color(Tint::red));
            button->setPalette(palette);
        }
        // Only the first reject-role button becomes the cancel button; later ones just close the
        // dialog.
        if (b.role == QMessageBox::RejectRole && !cancel_) {
            cancel_ = i;
            cancel = button;
        }
        // Each button's lambda captures its own index.
        connect(button, &QPushButton::clicked, this, [this, i] { choose(i); });
        row->addWidget(button);
        buttons_.push_back(button);
    }
    grid->addLayout(row, 2, 0, 1, 2);

    if (cancel) {
        cancel->setDefault(true);
        cancel->setFocus();
    } else {
        // Nothing safe to take: Return must find no default button at all.
        for (QAbstractButton* b : buttons_)
            static_cast<QPushButton*>(b)->setDefault(false);
        // The focus goes to the dialog itself, so no auto-default button is focused and none
        // becomes the default.
        setFocus();
    }
}

QString ConfirmDialog::text() const
{
    return title_->text();
}

QString ConfirmDialog::informativeText() const
{
    return message_->text();
}

QList<QAbstractButton*> ConfirmDialog::buttons() const
{
    return buttons_;
}

QMessageBox::ButtonRole ConfirmDialog::buttonRole(QAbstractButton* button) const
{
    const qsizetype i = buttons_.indexOf(button);
    // A button from outside this dialog gets InvalidRole rather than an out-of-range index.
    return i < 0 ? QMessageBox::InvalidRole : request_.buttons[static_cast<size_t>(i)].role;
}

void ConfirmDialog::choose(size_t index)
{
    chosen_ = index;
    // The index is stored before done, so it survives; reject-role buttons end as Rejected, all
    // others as Accepted.
    done(request_.buttons[index].role == QMessageBox::RejectRole ? QDialog::Rejected : QDialog::Accepted);
}

void ConfirmDialog::reject()
{
    // Escape, the window's close button and a bare Return without a default
    // button all end here.
    if (!chosen_)
        chosen_ = cancel_;
    // A choice made earlier is kept; otherwise the cancel index is used, and that is empty when
    // there is no cancel button.
    QDialog::reject();
}

std::optional<size_t> confirmWithMessageBox(QWidget* parent, const ConfirmRequest& request)
{
    ConfirmDialog dialog(request, parent);
    // exec's result is ignored; the answer is the stored index, which tells apart buttons that
    // share a role.
    dialog.exec();
    return dialog.chosen();
}

} // namespace tarnwick::views
