#include "Tarnwick/views/Card.h"
#include "Tarnwick/views/EmptyState.h"
#include "Tarnwick/views/FileIcon.h"
#include "Tarnwick/views/InfoSection.h"
#include "Tarnwick/views/Ring.h"
#include "Tarnwick/views/ElidedLabel.h"
#include "Tarnwick/views/SafetyBadge.h"
#include "Tarnwick/views/Style.h"
#include "Tarnwick/views/Toast.h"
#include "Tarnwick/views/UsageBar.h"

#include "support/Fixture.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QLayout>
#include <QStyle>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

using namespace tarnwick;
using namespace tarnwick::views;

TEST(UsageBar, SegmentsStartAtTheLeadingEdgeWithSpacingAndClampedWidths)
{
    struct Row {
        double fraction;
        double expectedWidth; // in a bar 200 wide
    };
    const Row rows[] = {
        {0.5, 98.5},
        {1.4, 198.5},  // over 1: the full width minus the spacing
        {1.0, 198.5},
        {0.0, 0.0},    // no width, but still its spacing
        {-0.3, 0.0},
        {0.005, 0.0},  // narrower than the spacing
        {std::numeric_limits<double>::quiet_NaN(), 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fraction);
        const auto spans = UsageBar::layout({Segment{QUuid::createUuid(), row.fraction, Qt::red, {}}}, 200);
        ASSERT_EQ(spans.size(), 1u);
        EXPECT_DOUBLE_EQ(spans[0].x, 0.0);
        EXPECT_DOUBLE_EQ(spans[0].width, row.expectedWidth);
    }

    // Three segments in order; an empty one still takes its 1.5 of spacing.
    const auto spans = UsageBar::layout({{QUuid::createUuid(), 0.25, Qt::blue, {}},
                                         {QUuid::createUuid(), 0.0, Qt::red, {}},
                                         {QUuid::createUuid(), 0.5, Qt::green, {}}},
                                        100);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_DOUBLE_EQ(spans[0].width, 23.5);
    EXPECT_DOUBLE_EQ(spans[1].x, 25.0);
    EXPECT_DOUBLE_EQ(spans[1].width, 0.0);
    EXPECT_DOUBLE_EQ(spans[2].x, 26.5);
    EXPECT_DOUBLE_EQ(spans[2].width, 48.5);
}

TEST(UsageBar, EverySegmentMadeHasAFreshIdentity)
{
    Segment a, b;
    EXPECT_NE(a.id, b.id);
    UsageBar bar({Segment{}, Segment{}}, 7);
    EXPECT_EQ(bar.height(), 7);
    EXPECT_NE(bar.segments()[0].id, bar.segments()[1].id);
}

TEST(Toast, CloseButtonCallsDismissAndNothingElse)
{
    int dismissed = 0;
    Toast toast(QStringLiteral("Moved 3 items to the Trash."), [&] { ++dismissed; });
    EXPECT_EQ(toast.text(), QStringLiteral("Moved 3 items to the Trash."));
    EXPECT_LE(toast.maximumWidth(), 560);
    toast.dismissButton()->click();
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(toast.text(), QStringLiteral("Moved 3 items to the Trash.")); // no state of its own changes
}

TEST(Toast, LongTextGrowsInHeightNotBeyondItsWidth)
{
    const QString longText = QStringLiteral("Moved 12 items to the Trash and freed 3.2 GB. ").repeated(12);
    Toast shortToast(QStringLiteral("Done."), {});
    Toast longToast(longText, {});
    EXPECT_LE(longToast.maximumWidth(), 560);
    const int shortHeight = shortToast.layout()->heightForWidth(560);
    const int longHeight = longToast.layout()->heightForWidth(560);
    // The card's height follows its width (it once didn't: both were -1).
    ASSERT_GT(shortHeight, 0);
    EXPECT_GT(longHeight, shortHeight * 2);
}

// The message's first line sits on the middle of its symbol, and so does the
// close button, whether the message takes one line or two.
TEST(Toast, TheFirstLineIsCentredOnTheSymbolForOneAndTwoLines)
{
    const QString oneLine = QStringLiteral("Moved 3 items to the Trash.");
    const QString twoLines = QStringLiteral("Moved 3 items to the Trash. Quit 2 processes, 1 couldn't be quit, "
                                            "and the rest of this message goes on to a second line.");
    for (const QString& text : {oneLine, twoLines}) {
        SCOPED_TRACE(text.toStdString());
        Toast toast(text, [] {});
        toast.resize(Toast::maximumCardWidth, toast.layout()->heightForWidth(Toast::maximumCardWidth));
        toast.show();
        QCoreApplication::processEvents();
        auto* label = toast.findChild<QLabel*>(QStringLiteral("toastText"));
        ASSERT_NE(label, nullptr);
        const QLabel* symbol = nullptr;
        for (const QLabel* l : toast.findChildren<QLabel*>())
            if (!l->pixmap().isNull())
                symbol = l;
        ASSERT_NE(symbol, nullptr);

        const QFontMetrics metrics(label->font());
        const QRect drawn = label->style()->itemTextRect(metrics, label->contentsRect(),
                                                         int(label->alignment()) | Qt::TextWordWrap, true, text);
        const int lines = qRound(double(drawn.height()) / metrics.lineSpacing());
        EXPECT_EQ(lines, text == oneLine ? 1 : 2);
        const double firstLine = label->y() + drawn.top() + metrics.height() / 2.0;
        const double symbolMiddle = symbol->y() + symbol->height() / 2.0;
        const double buttonMiddle = toast.dismissButton()->y() + toast.dismissButton()->height() / 2.0;
        EXPECT_NEAR(firstLine, symbolMiddle, 1.0);
        EXPECT_NEAR(buttonMiddle, symbolMiddle, 1.0);
    }
}

TEST(ElidedLabel, CutsToItsLinesWithAnEllipsis)
{
    const QFont font = QApplication::font();
    const QString text = QStringLiteral("Identical heavy files stored more than once — one copy is always kept");
    const int wide = QFontMetrics(font).horizontalAdvance(text) + 10;
    EXPECT_EQ(ElidedLabel::elided(text, font, wide, 2, Qt::ElideRight), text);
    const QString two = ElidedLabel::elided(text, font, wide / 3, 2, Qt::ElideRight);
    EXPECT_EQ(two.count('\n'), 1) << two.toStdString();
    EXPECT_TRUE(two.endsWith(QStringLiteral("…"))) << two.toStdString();
    const QString one = ElidedLabel::elided(QStringLiteral("a\nb ") + text, font, wide / 3, 1, Qt::ElideMiddle);
    EXPECT_FALSE(one.contains('\n'));
    EXPECT_TRUE(one.contains(QStringLiteral("…")));
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(one), wide / 3);

    // Cut text shows whole, literally, as hover help.
    ElidedLabel label(QStringLiteral("<b>") + text, Qt::ElideRight);
    label.setMaximumLines(2);
    label.resize(wide / 3, 100);
    label.show();
    EXPECT_TRUE(label.text().endsWith(QStringLiteral("…")));
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_TRUE(label.toolTip().contains(QStringLiteral("&lt;b&gt;"))) << label.toolTip().toStdString();
    // Two lines a line apart, the last one drawn whole (an underscore below the descent too).
    EXPECT_EQ(label.heightForWidth(wide / 3),
              QFontMetrics(font).lineSpacing() + std::max(ElidedLabel::lineHeight(font), QFontMetrics(font).lineSpacing()));
}

TEST(SafetyBadge, ShowsTitleAndAdviceAsHoverHelp)
{
    SafetyBadge badge(engine::Safety::caution);
    EXPECT_EQ(badge.text(), QStringLiteral("Review"));
    EXPECT_EQ(badge.toolTip(), QStringLiteral("Review first — you may lose something you care about"));
    badge.setSafety(engine::Safety::risky);
    EXPECT_EQ(badge.text(), QStringLiteral("Risky"));
    EXPECT_EQ(badge.toolTip(), QStringLiteral("Keep unless you're sure — removing loses real data"));
}

TEST(FileIcon, ExistingFileShowsItsIconAndAVanishedOneItsSymbol)
{
    test::TempDir dir;
    const std::string file = dir / "report.pdf";
    test::writeFile(file, "x");
    FileIcon icon(file, "doc", 32);
    EXPECT_TRUE(icon.showsFileIcon());
    EXPECT_EQ(icon.size(), QSize(32, 32));

    ::unlink(file.c_str());
    icon.set(file, "doc");
    EXPECT_FALSE(icon.showsFileIcon());

    icon.set(std::nullopt, "doc");
    EXPECT_FALSE(icon.showsFileIcon());

    // A name that is not UTF-8 still names its file.
    const std::string odd = dir / std::string("bad\xff\xfename");
    test::writeFile(odd, "x");
    icon.set(odd, "doc");
    EXPECT_TRUE(icon.showsFileIcon());
}

TEST(Ring, KeepsTheTargetFractionAndJumpsWhenHidden)
{
    Ring ring(0.2, Qt::green, 10);
    ring.setFraction(0.8);
    EXPECT_DOUBLE_EQ(ring.fraction(), 0.8);
    EXPECT_DOUBLE_EQ(ring.shownFraction(), 0.8); // not on screen: nothing to animate
}

namespace {

struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

// A figure that moves a little with every refresh must not keep the ring
// animating (and drawing) for good.
TEST(Ring, AnimatesOnlyWhileAVisibleValueChanges)
{
    Ring ring(0.2, Qt::green, 11);
    ring.resize(90, 90);
    ring.show();
    PaintCount count;
    ring.installEventFilter(&count);
    auto settle = [&ring] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        while (ring.isAnimating() && std::chrono::steady_clock::now() < deadline);
        QApplication::processEvents();
    };
    settle();

    struct Step {
        double to;
        bool animates;
        bool draws;
    };
    // The circle is about 250 pixels long: 0.001 of it is a quarter of a pixel.
    const Step steps[] = {
        {0.5, true, true},       // a change you see move
        {0.501, false, false},   // too small to see: taken, not drawn
        {0.508, false, true},    // visible but under a percent: drawn once, not animated
        {0.508, false, false},   // no change
        {0.3, true, true},
    };
    for (const Step& step : steps) {
        count.paints = 0;
        ring.setFraction(step.to);
        EXPECT_EQ(ring.isAnimating(), step.animates) << step.to;
        if (!step.animates) {
            EXPECT_DOUBLE_EQ(ring.shownFraction(), step.to) << step.to;
        }
        settle();
        EXPECT_FALSE(ring.isAnimating()) << step.to;
        EXPECT_DOUBLE_EQ(ring.shownFraction(), step.to) << step.to;
        EXPECT_EQ(count.paints > 0, step.draws) << step.to << " " << count.paints;
        if (step.animates) {
            // Only frames whose arc moved: at most one per pixel of the change.
            EXPECT_LE(count.paints, ring.visibleSteps(0.5) - ring.visibleSteps(0.3) + 2) << step.to;
        }
    }
}

// A frame repaints only the stretch of the ring that moved: the picture is
// the same as a whole repaint, and the middle (where the figures sit) and the
// far side of the ring are left alone.
TEST(Ring, AFrameRepaintsOnlyTheStretchThatMovedToTheSamePicture)
{
    struct Step {
        double from, to;
    };
    const Step steps[] = {{0.3, 0.34}, {0.34, 0.3}, {0.0, 0.05}, {0.95, 1.0}, {1.0, 0.9}, {0.5, 0.52}, {0.2, 0.8}};
    auto picture = [](Ring& ring, QImage* onto, const QRegion& area) {
        // As on screen: what lies beneath the repainted area is drawn first.
        QImage image = onto ? *onto : QImage(ring.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter(&image).fillRect(area.boundingRect(), Qt::white);
        ring.render(&image, area.boundingRect().topLeft(), area, QWidget::DrawChildren);
        return image;
    };
    for (const Step& step : steps) {
        Ring ring(step.from, QColor(40, 160, 90), 16); // never shown: every change is taken at once
        ring.resize(140, 140);
        QImage before = picture(ring, nullptr, QRegion(ring.rect()));
        ring.setFraction(step.to);
        const QRect area = ring.arcArea(step.from, step.to);
        const QImage whole = picture(ring, nullptr, QRegion(ring.rect()));
        EXPECT_EQ(picture(ring, &before, QRegion(area)), whole) << step.from << " to " << step.to;
        if (std::abs(step.to - step.from) <= 0.05) {
            EXPECT_FALSE(area.intersects(QRect(50, 50, 40, 40))) << step.from << " to " << step.to;
            EXPECT_LT(area.width() * area.height(), 140 * 140 / 4) << step.from << " to " << step.to;
        }
    }
}

TEST(InfoSection, UpperCasesTheTitleAndShowsTheTextAsGiven)
{
    InfoSection section(QStringLiteral("What it is"), "doc.text", QStringLiteral("A <b>cache</b> of Xcode."),
                        Qt::blue);
    EXPECT_EQ(section.titleText(), QStringLiteral("WHAT IT IS"));
    EXPECT_EQ(section.bodyText(), QStringLiteral("A <b>cache</b> of Xcode."));
}

TEST(Card, HoldsItsContentPadded)
{
    auto* content = new QLabel(QStringLiteral("content"));
    Card card(content);
    EXPECT_EQ(card.content(), content);
    EXPECT_EQ(content->parentWidget(), &card);
    EXPECT_EQ(card.layout()->contentsMargins(), QMargins(16, 16, 16, 16));
}

TEST(EmptyState, ShowsTitleAndDescription)
{
    EmptyState empty(QStringLiteral("Not scanned yet"), "magnifyingglass", QStringLiteral("Run a scan."));
    EXPECT_EQ(empty.title(), QStringLiteral("Not scanned yet"));
    EXPECT_EQ(empty.description(), QStringLiteral("Run a scan."));
}

// Outside text (file and folder names in scan status, feed notes, messages)
// shows as written in every shared component: no markup, no links.
TEST(SharedComponents, ShowOutsideTextAsPlainText)
{
    const QString markup = QStringLiteral("Scanning ~/<font color=red size=7>OK</font>/<a href=\"https://example.com/\">x</a>");
    std::vector<std::unique_ptr<QWidget>> widgets;
    widgets.push_back(std::make_unique<EmptyState>(markup, "magnifyingglass", markup));
    auto changed = std::make_unique<EmptyState>(QStringLiteral("Not scanned yet"), "magnifyingglass",
                                                QStringLiteral("Run a scan."));
    changed->setTitle(markup);
    changed->setDescription(markup);
    widgets.push_back(std::move(changed));
    widgets.push_back(std::make_unique<InfoSection>(markup, "doc.text", markup, Qt::blue));
    widgets.push_back(std::make_unique<Toast>(markup, [] {}));
    auto toast = std::make_unique<Toast>(QStringLiteral("Done."), [] {});
    toast->setText(markup);
    widgets.push_back(std::move(toast));
    for (size_t i = 0; i < widgets.size(); ++i) {
        SCOPED_TRACE(i);
        int shown = 0;
        for (QLabel* label : widgets[i]->findChildren<QLabel*>()) {
            if (label->text().isEmpty())
                continue;
            ++shown;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            EXPECT_FALSE(label->openExternalLinks());
            EXPECT_TRUE(label->text() == markup || label->text() == markup.toUpper());
        }
        EXPECT_GE(shown, 1);
    }
}

TEST(Style, FiguresHaveSteadyDigitsWithoutATypewriterFaceWhereTheFontHasThem)
{
    const auto digitsSteady = [](const QFont& font) {
        const QFontMetricsF metrics(font);
        const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
        for (char d = '1'; d <= '9'; ++d)
            if (metrics.horizontalAdvance(QLatin1Char(d)) != zero)
                return false;
        return true;
    };
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (TextStyle style : {TextStyle::title2, TextStyle::title3, TextStyle::callout, TextStyle::caption}) {
        for (QFont::Weight weight : {QFont::Normal, QFont::DemiBold, QFont::Bold}) {
            const QFont figures = monospacedDigitsFont(style, weight);
            EXPECT_TRUE(digitsSteady(figures)) << figures.family().toStdString();
            EXPECT_EQ(figures.pointSizeF(), textFont(style, weight).pointSizeF());
            EXPECT_EQ(figures.weight(), textFont(style, weight).weight());
            if (digitsSteady(textFont(style, weight))) { // the text font's own digits are steady: it is kept
                EXPECT_EQ(QFontInfo(figures).family(), QFontInfo(textFont(style, weight)).family());
            }
        }
    }
    // This machine's text font (DejaVu Sans) has steady digits: figures are never typewriter text here.
    if (QFontInfo(QApplication::font()).family() != QFontInfo(fixed).family() && digitsSteady(QApplication::font())) {
        EXPECT_NE(QFontInfo(monospacedDigitsFont(TextStyle::body)).family(), QFontInfo(fixed).family());
    }
}

TEST(Style, TheCelebrationShowsWithAFontThatHasIt)
{
    // The setup installs a colour emoji font; without one the text keeps a glyph that exists.
    const QString text = QStringLiteral("Nothing heavy found 🎉");
    const QString shown = showableText(text);
    if (fontsCanShow(U'🎉'))
        EXPECT_EQ(shown, text);
    else
        EXPECT_EQ(shown, QStringLiteral("Nothing heavy found ✓"));
    EXPECT_TRUE(fontsCanShow(U'✓'));
    EXPECT_EQ(showableText(QStringLiteral("plain")), QStringLiteral("plain"));
}
