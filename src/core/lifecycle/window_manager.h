#pragma once

#include <QObject>
#include <QSize>
#include <QString>

namespace lumivane {

// What the main window is prepared with before the first frame.
struct WindowOptions
{
    QSize size;
    QSize minimumSize;
    bool center = true;
    quint32 backgroundColor = 0; // ARGB
    QString title;
};

// The program's view of its main window. Operations may throw when the platform refuses;
// callers that must keep going swallow that.
class WindowManager : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void prepare(const WindowOptions& options) = 0;
    virtual bool isVisible() const = 0;
    // Shows the window, restoring it when minimised or hidden.
    virtual void show() = 0;
    virtual void hide() = 0;
    // To the task bar: the window stays reachable without a tray icon.
    virtual void minimize() = 0;
    virtual void focus() = 0;
    // Resizes without moving the window.
    virtual void setSize(QSize size) = 0;
    virtual void setAlwaysOnTop(bool onTop) = 0;
    // While set, a close request (the close button) is reported by closeRequested() instead
    // of closing the window.
    virtual void setPreventClose(bool prevent) = 0;
    // Closes the window for good; the program ends.
    virtual void destroy() = 0;

Q_SIGNALS:
    void closeRequested();
};

} // namespace lumivane
