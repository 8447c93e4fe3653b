// What labels and buttons really draw, read back from their pixels: a
// one-line label shows the whole height of its text (an underscore below the
// baseline included), so does the last line of every overview card's
// two-line description, and the Quit buttons' label and symbol stand out from
// their fill at a contrast of at least 4.5:1.
#include "DiskViewFakes.h"
#include "ProcessesViewFakes.h"

#include "Tarnwick/MainView.h"
#include "Tarnwick/views/ElidedLabel.h"
#include "Tarnwick/views/ProcessInspector.h"
#include "Tarnwick/views/ProcessesView.h"
#include "Tarnwick/views/Style.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

using namespace tarnwick;
using namespace tarnwick::views;
using namespace tarnwick::test;

namespace {

// Whether `pixel` differs clearly from `background` (a drawn stroke, not the fill).
bool isInk(QRgb pixel, QRgb background)
{
    return std::abs(qRed(pixel) - qRed(background)) + std::abs(qGreen(pixel) - qGreen(background))
        + std::abs(qBlue(pixel) - qBlue(background)) > 120;
}

// The pixels of `image` that differ clearly from its bottom-right corner (its background).
int inkOnBackground(const QImage& image)
{
    const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += isInk(image.pixel(x, y), background) ? 1 : 0;
    return count;
}

// Columns [from, to) of a picture.
struct Columns {
    int from = 0, to = 0;
};

// The ink pixels (on white) of `image` in `columns`, from row `top` down.
int inkIn(const QImage& image, Columns columns, int top)
{
    int count = 0;
    for (int y = std::max(0, top); y < image.height(); ++y)
        for (int x = std::max(0, columns.from); x < std::min(image.width(), columns.to); ++x)
            count += isInk(image.pixel(x, y), qRgb(255, 255, 255)) ? 1 : 0;
    return count;
}

// The middle of the underscore at `at` in `text`, clear of its neighbours.
Columns underscoreColumns(const QFont& font, const QString& text, int at)
{
    const QFontMetrics metrics(font);
    const int left = metrics.horizontalAdvance(text.left(at));
    const int width = metrics.horizontalAdvance(QLatin1Char('_'));
    return {left + width / 4, left + width - width / 4};
}

// The ink of `text` in `columns` when drawn with room to spare all round.
int freeInk(const QFont& font, const QString& text, Columns columns)
{
    const QFontMetrics metrics(font);
    QImage free(metrics.horizontalAdvance(text) + 10, 4 * metrics.height(), QImage::Format_ARGB32_Premultiplied);
    free.fill(Qt::white);
    {
        QPainter painter(&free);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(0, 2 * metrics.height()), text);
    }
    return inkIn(free, columns, 0);
}

// Black text on white, so ink is easy to tell from the fill.
void paintPlainly(QWidget& widget)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

} // namespace

TEST(ElidedLabel, AOneLineLabelDrawsTheUnderscoresOfItsText)
{
    struct Case {
        const char* text;
        int underscoreAt; // the index of an underscore in it
    };
    const Case cases[] = {{"under_score_name", 5}, {"/usr/lib/gcc/x86_64-linux-gnu", 16}, {"__init__.py", 1}};
    const TextStyle styles[] = {TextStyle::headline, TextStyle::body, TextStyle::callout, TextStyle::caption,
                                TextStyle::caption2};
    for (const TextStyle style : styles) {
        for (const Case& c : cases) {
            const QString text = QString::fromUtf8(c.text);
            SCOPED_TRACE(c.text);
            SCOPED_TRACE(static_cast<int>(style));
            ASSERT_EQ(text.at(c.underscoreAt), QLatin1Char('_'));
            ElidedLabel label(text);
            label.setFont(textFont(style));
            paintPlainly(label);
            // The height its layout gives it: what it asks for.
            label.resize(label.sizeHint());
            label.show();
            ASSERT_EQ(label.fullText(), label.text()) << "not cut";
            const QImage shown = label.grab().toImage();

            // The same text drawn with room to spare, on the same baseline offset.
            const Columns columns = underscoreColumns(label.font(), text, c.underscoreAt);
            const int expected = freeInk(label.font(), text, columns);
            ASSERT_GT(expected, 0);
            EXPECT_GE(inkIn(shown, columns, 0), expected * 9 / 10)
                << "the underscore is cut off: label " << label.height() << " px, font height "
                << QFontMetrics(label.font()).height();
        }
    }
}

// The last line of a label of two lines is drawn whole too.
TEST(ElidedLabel, TheLastOfTwoLinesDrawsItsUnderscores)
{
    for (const TextStyle style : {TextStyle::headline, TextStyle::caption}) {
        SCOPED_TRACE(static_cast<int>(style));
        const QFont font = textFont(style);
        const QFontMetrics metrics(font);
        ElidedLabel label(QStringLiteral("Mail under_score"));
        label.setFont(font);
        label.setMaximumLines(2);
        paintPlainly(label);
        // Wide enough for the first word only.
        const int width = metrics.horizontalAdvance(QStringLiteral("under_score")) + 4;
        label.resize(width, label.heightForWidth(width));
        label.show();
        ASSERT_EQ(label.text(), QStringLiteral("Mail\nunder_score"));
        const QImage shown = label.grab().toImage();
        const Columns columns = underscoreColumns(font, QStringLiteral("under_score"), 5);
        const int expected = freeInk(font, QStringLiteral("under_score"), columns);
        ASSERT_GT(expected, 0);
        EXPECT_GE(inkIn(shown, columns, label.height() / 2), expected * 9 / 10)
            << "the underscore is cut off: label " << label.height() << " px, line spacing " << metrics.lineSpacing();
    }
}

// Every overview card's description, wrapped onto two lines, draws its last
// line whole: the tails of g, p and y below the font's descent included.
TEST(ElidedLabel, EveryCardsDescriptionDrawsItsLastLineWhole)
{
    DiskViewHarness h;
    MainView::Options options;
    options.launchArguments = std::vector<std::string> {"tarnwick"};
    MainView window(h.state(), *h.processes, std::move(options));
    for (QSize size : {QSize(1000, 640), QSize(1240, 800)}) {
        SCOPED_TRACE(size.width());
        window.resize(size);
        window.show();
        QCoreApplication::processEvents();
        const QList<ElidedLabel*> summaries = window.findChildren<ElidedLabel*>(QStringLiteral("summary"));
        ASSERT_EQ(summaries.size(), 4);
        int wrapped = 0;
        for (ElidedLabel* summary : summaries) {
            SCOPED_TRACE(summary->fullText().toStdString());
            wrapped += summary->text().contains(QLatin1Char('\n')) ? 1 : 0;
            // The same lines drawn by a label of the same look with room below them.
            QLabel roomy;
            roomy.setFont(summary->font());
            roomy.setPalette(summary->palette());
            roomy.setAlignment(summary->alignment());
            roomy.setText(summary->text());
            roomy.resize(summary->width(), 3 * summary->height());
            const int expected = inkOnBackground(roomy.grab().toImage());
            ASSERT_GT(expected, 0);
            EXPECT_EQ(inkOnBackground(summary->grab().toImage()), expected) << "ink cut off: label " << summary->height() << " px";
        }
        EXPECT_GT(wrapped, 0) << "no description wraps: nothing was tested";
    }
}

namespace {

// The relative luminance of a colour (sRGB), and the contrast of two.
double luminance(const QColor& c)
{
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of `image` have: a button's fill.
QColor mostCommon(const QImage& image)
{
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    return QColor(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                      return a.second < b.second;
                  })->first);
}

// The best contrast any pixel of `image` has against `fill`: the core of a
// stroke, where the label or symbol is drawn in its own colour.
double strongestContrast(const QImage& image, const QColor& fill)
{
    double best = 1.0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, contrast(QColor(image.pixel(x, y)), fill));
    return best;
}

struct QuitButtons {
    DiskViewHarness h;
    FakeProcessMachine machine;
    std::unique_ptr<ProcessesView> view;
    ProcessInspector inspector{[](bool) {}, [](const std::string&) {}};

    QuitButtons()
    {
        machine.processes = {process(400, "editor", 100)};
        machine.make(false);
        machine.refresh();
        view = std::make_unique<ProcessesView>(h.state(), *machine.monitor);
        view->setMarked({machine.monitor->byPID().at(400).key()});
        view->redrawNow();
        inspector.setContent({machine.processes[0], std::nullopt, {"", "", "", engine::Safety::safe, true}}, myUid);
    }
};

} // namespace

// The destructive look stays (a red fill, a light label and symbol), but
// readable: at least 4.5:1 for the label and for the symbol, read from the
// colours the button is given and from what it draws.
TEST(QuitButton, LabelAndSymbolStandOutFromTheRedFill)
{
    QuitButtons b;
    const std::pair<const char*, QPushButton*> buttons[] = {
        {"quit bar", b.view->quitButton()},
        {"inspector", b.inspector.quitButton()},
    };
    for (const auto& [what, button] : buttons) {
        SCOPED_TRACE(what);
        button->ensurePolished();
        button->resize(button->sizeHint());
        const QString text = button->text();
        const QIcon icon = button->icon();
        ASSERT_FALSE(icon.isNull());
        ASSERT_TRUE(text.startsWith(QStringLiteral("Quit")));

        // The colours given: the fill and the label's colour.
        const QColor fill = views::fillForWhite(views::color(views::Tint::red));
        EXPECT_GE(contrast(fill, Qt::white), 4.5);
        EXPECT_TRUE(fill.hsvHue() <= 10 || fill.hsvHue() >= 350) << fill.name().toStdString();
        EXPECT_GE(fill.hsvSaturation(), 160) << fill.name().toStdString();

        // What it draws: the fill, then the label alone and the symbol alone on it.
        const QImage whole = button->grab().toImage();
        const QColor drawnFill = mostCommon(whole);
        EXPECT_EQ(drawnFill.rgb(), fill.rgb()) << drawnFill.name().toStdString();
        button->setIcon(QIcon());
        const double label = strongestContrast(button->grab().toImage(), drawnFill);
        button->setIcon(icon);
        button->setText(QString());
        const double symbol = strongestContrast(button->grab().toImage(), drawnFill);
        button->setText(text);
        EXPECT_GE(label, 4.5) << "label";
        EXPECT_GE(symbol, 4.5) << "symbol";
    }
}
