#pragma once
#include <QColor>
#include <QString>
#include <QWidget>

#include <string>

class QLabel;

namespace tarnwick::views {

// A titled paragraph of an inspector: the symbol and the upper-cased title in
// `tint`, then the text, selectable and wrapping. Texts are shown as given.
// Main thread only.
class InfoSection : public QWidget {
    Q_OBJECT
public:
    InfoSection(const QString& title, const std::string& icon, const QString& text, const QColor& tint,
                QWidget* parent = nullptr);

    QString titleText() const;
    QString bodyText() const;

private:
    QLabel* title_ = nullptr;
    QLabel* text_ = nullptr;
};

} // namespace tarnwick::views
