#pragma once

#include <QObject>
#include <QSize>
#include <QString>

#include <functional>

class QWidget;

namespace FONDA {
class FSettings;
}

namespace FUI {

// Keeps a window's size, position and maximized state in the settings under prefix + ".width", ".height",
// ".x", ".y", ".maximized", restores them and, as it opens, fits the window into its screen (FWindowPlace). The object lives as long as the window (its child); the settings must outlive both.
class FWindowMemory : public QObject {
    Q_OBJECT
public:
    // Restores the window now and keeps its state in the settings from then on.
    static FWindowMemory* Remember(FONDA::FSettings& settings, QWidget* window, const QString& prefix);

    bool PositionRestored() const { return positionRestored_; }
    // Whether the window's size is one the screen forced on it (FWindowPlace::Fit at its opening or a
    // Fitting change), smaller than the stored one; the stored size then stays as it was.
    bool SizeFitted() const { return sizeFitted_; }
    // Runs a change of place or size that the program makes to keep the window on screen: it is not
    // recorded, and a stored size it shrinks counts as fitted.
    void Fitting(const std::function<void()>& change);

    // Whether a window whose top-left corner is there can be reached: some screen's working area holds the
    // corner and a 100 × 30 strip from it over its full width.
    static bool Visible(const QPoint& topLeft);
    // The top-left corner that centres a window of that size in the primary screen's working area.
    static QPoint Centred(const QSize& size);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FWindowMemory(FONDA::FSettings& settings, QWidget* window, const QString& prefix);
    void Restore();
    bool Normal() const;
    bool Shrunk() const; // smaller than the stored size it was given

    FONDA::FSettings& settings_;
    QWidget* window_;
    QString prefix_;
    bool positionRestored_ = false;
    bool opened_ = false;
    bool closing_ = false;
    bool closingMaximized_ = false;
    QSize restored_; // the stored size given to the window, when there was one
    bool sizeFitted_ = false;
    bool fitting_ = false;
};

} // namespace FUI
